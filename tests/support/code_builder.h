// Hand-built compiled code for tests: a ZIACodeHeader, the input slots, the local names, the instructions;
// placed in the code area or wrapped in an inline-function value.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "engine/zia_instr.h"

struct ZIAContext;

struct ZIATestFunction {
  ZIATestFunction(int16_t flags_, int16_t nOutputs_, std::vector<int16_t> inputSlots_, std::vector<std::string> names_,
                  int16_t nLocals_ = -1)
      : flags(flags_), nOutputs(nOutputs_), inputSlots(std::move(inputSlots_)), names(std::move(names_)),
        nLocals(nLocals_) {}
  int16_t flags = 0;                  // ZIACodeFlags
  int16_t nOutputs = 0;               // outputs are variables 0 .. nOutputs-1
  std::vector<int16_t> inputSlots;    // one per input; ZIA_IGNORED_INPUT for an ignored input
  std::vector<std::string> names;     // one per local variable (at most 32 characters)
  int16_t nLocals = -1;               // -1: names.size(); needed with ZIA_CODE_NO_NAMES
  std::vector<ZIAUnit> body;          // instructions after the header
  int16_t firstLine = 1;
};

// Header, input slots, names (unless ZIA_CODE_NO_NAMES) and body, in 16-bit units.
std::vector<ZIAUnit> ZIABuildCode(const ZIATestFunction& fn);
// Appends the code after the compiled code of the code area; gives the offset of its first unit from the
// code area's start, or -1 when it does not fit.
int64_t ZIAAppendTestCode(ZIAContext* ctx, const std::vector<ZIAUnit>& code);
// Pushes an inline-function value of that code; `captured` (element form: 4-word header then payload) is
// the value the inline function was made with.
int ZIAPushTestInline(ZIAContext* ctx, const std::vector<ZIAUnit>& code, const std::vector<int64_t>& captured = {});
