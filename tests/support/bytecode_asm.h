// A small assembler for hand-written bytecode in tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/zia_context.h"
#include "engine/zia_opcodes.h"

class ZIAAsm {
 public:
  // `firstUnit` is where the code will be placed in the code area (for 8-byte alignment of doubles).
  explicit ZIAAsm(int64_t firstUnit = 0) : first_(firstUnit) {}

  ZIAAsm& op(int opcode, std::initializer_list<int64_t> operands = {}) {
    units_.push_back(int16_t(opcode));
    for (int64_t v : operands) units_.push_back(int16_t(v));
    return *this;
  }
  // pushDouble-like instruction: nops until the operand starts on an 8-byte boundary.
  ZIAAsm& opDouble(int opcode, double value) {
    while ((first_ + int64_t(units_.size()) + 1) % 4 != 0) units_.push_back(ZIA_OP_nop);
    units_.push_back(int16_t(opcode));
    int16_t w[4];
    std::memcpy(w, &value, 8);
    units_.insert(units_.end(), w, w + 4);
    return *this;
  }
  ZIAAsm& text8(int opcode, const char* s) {
    const size_t n = std::strlen(s);
    units_.push_back(int16_t(opcode));
    units_.push_back(int16_t(n));
    std::vector<char> bytes(s, s + n);
    if (n % 2) bytes.push_back(0);
    for (size_t i = 0; i < bytes.size(); i += 2)
      units_.push_back(int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8));
    return *this;
  }
  // Position (in units from the start of this code) of the next instruction.
  int64_t here() const { return int64_t(units_.size()); }
  // Jump operand for a jump instruction placed at `at` (its opcode unit) to `target`.
  static int16_t offsetFrom(int64_t at, int64_t target) { return int16_t(target - (at + 2)); }
  void patch(int64_t unit, int16_t value) { units_[size_t(unit)] = value; }
  const std::vector<int16_t>& units() const { return units_; }

  // Copies the code to the end of the compiled code and returns its byte offset in the code area.
  int64_t Install(ZIAContext* ctx) const {
    const int64_t at = ctx->codeUsed;
    std::memcpy(ZIACodeArea(ctx) + at, units_.data(), units_.size() * 2);
    ctx->codeUsed += int64_t(units_.size());
    return 2 * at;
  }

 private:
  int64_t first_;
  std::vector<int16_t> units_;
};
