// Interpreter dispatch speed: a hand-assembled scalar loop of 10^7 iterations,
//   i = 0; while i < 1e7, i = i + 1; end
// Prints the time per iteration. Run on demand (not a test).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_value.h"
#include "engine/zia_vars.h"

int main() {
  std::vector<int64_t> block(1 << 17);
  ZIAContext* ctx = nullptr;
  if (ZIA_New(block.data(), int64_t(block.size() * 8), &ctx)) return 1;
  ZIA_CreateBaseWorkspace(ctx);

  std::vector<int16_t> code;
  auto emit = [&](std::initializer_list<int> units) { for (int u : units) code.push_back(int16_t(u)); };
  // Counted in 16-bit units; the alignment below and the starting pc both depend on it.
  const int64_t first = ctx->codeUsed;
  emit({ZIA_OP_pushZero, ZIA_OP_setVar, 1});
  const int64_t loop = int64_t(code.size());
  // The test sits at the bottom, so the body runs once before the first comparison and each pass
  // takes a single jump.
  emit({ZIA_OP_getVar, 1, ZIA_OP_pushOne, ZIA_OP_plus, ZIA_OP_setVar, 1, ZIA_OP_getVar, 1});
  while ((first + int64_t(code.size()) + 1) % 4 != 0) emit({ZIA_OP_nop});
  // The padding leaves the four units after this opcode starting at a multiple of 4, which is 8
  // bytes, within the code area.
  emit({ZIA_OP_pushDouble});
  const double limit = 1e7;
  int16_t w[4];
  std::memcpy(w, &limit, 8);
  code.insert(code.end(), w, w + 4);
  emit({ZIA_OP_lt, ZIA_OP_jumpIfTrue});
  // The offset counts from the unit after this operand: with first = 0 the operand is unit 18 and
  // loop is 3, giving 3 - 19 = -16.
  code.push_back(int16_t(loop - (int64_t(code.size()) + 1)));
  emit({ZIA_OP_endCode});
  std::memcpy(ZIACodeArea(ctx) + first, code.data(), code.size() * 2);
  ctx->codeUsed += int64_t(code.size());

  if (ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false)) return 1;
  // The last field is a byte offset, hence twice the unit index.
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, 2 * first};
  const auto t0 = std::chrono::steady_clock::now();
  const int status = ZIA_Execute(ctx, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Pushes the loop variable, so its value is read from the top of the data stack.
  if (status || MS_getvar(ctx, 1)) return 1;
  const double i = ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1);
  std::printf("scalar loop: %.0f iterations in %.3f s, %.1f ns per iteration (8 instructions)\n", i, seconds,
              1e9 * seconds / i);
  return i == limit ? 0 : 1;
}
