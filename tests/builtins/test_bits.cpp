// Bit functions: the codes that the language folds together (46 and 47 share an identifier, and the
// interpreter retries a 47 on doubles), and failures for lack of room at every point, which must leave the
// arguments as they were even though the functions convert them before they work.
#include <gtest/gtest.h>
#include <functional>
#include "builtins/elementwise_run.h"
#include "builtins/zia_bits.h"

using namespace zia_test;

namespace {

using Op = std::function<int(ZIAContext*)>;
using XRow = int (*)(ZIAContext*, int64_t, int64_t, void*);

Op Call(XRow fn, int64_t nIn, char param = 0) {
  return [=](ZIAContext* c) { return fn(c, nIn, 1, reinterpret_cast<void*>(uintptr_t(uint8_t(param)))); };
}

TEST(Bits, CodesOfTheRows) {
  struct Case {
    const char* name;
    Op op;
    std::vector<Maker> args;
    int code;
  };
  const Case cases[] = {
      {"bitget of single", Call(XF_BitGet, 2), {S(1), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"bitset of single", Call(XF_BitSet, 2), {S(1), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"bitand of single and double", Call(XF_BitAnd, 2), {S(1), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"bitor of double and single", Call(XF_BitOr, 2), {R(1), S(1)}, ZIA_ERR_WRONG_TYPE},
      {"bitcmp of a double", Call(XF_BitCmp, 1), {R(5)}, ZIA_ERR_WRONG_TYPE},
      {"bitcmp of single with a width", Call(XF_BitCmp, 2), {S(5), R(8)}, ZIA_ERR_WRONG_TYPE},
      {"bitshift of single", Call(XF_BitShift, 2), {S(1), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"bitall of single", Call(XF_BitAllAny, 1, '&'), {S(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"bitany of a list", Call(XF_BitAllAny, 1, '|'), {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"bitall along 0", Call(XF_BitAllAny, 2, '&'), {Row({1, 2}), R(0)}, ZIA_ERR_BAD_DIM},
      {"graycode of single", Call(XF_GrayCode, 1, 'g'), {S(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"igraycode of a structure", Call(XF_GrayCode, 1, 'i'), {Coll(ZIA_COLL_STRUCT)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"bitget position 33 of a double", Call(XF_BitGet, 2), {R(1), R(33)}, ZIA_ERR_INDEX_RANGE},
      {"bitset position 0 of int64", Call(XF_BitSet, 2), {I64(1), R(0)}, ZIA_ERR_INDEX_RANGE},
      {"bitget of int16 at 16", Call(XF_BitGet, 2), {I16(-1), R(16)}, 0},
      {"bitxor sizes", Call(XF_BitXor, 2), {Row({1, 2}), Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOp(c.args, c.op).code, c.code) << c.name;
}

// Every amount of free room from none upwards: each failure is a memory code and leaves the used stacks as
// they were, until the call fits.
TEST(Bits, EveryShortageChangesNothing) {
  struct Case {
    const char* name;
    Op op;
    std::vector<Maker> args;
  };
  const Case cases[] = {
      {"bitget of a scalar over a row of positions", Call(XF_BitGet, 2), {R(5), Row({1, 2, 3})}},
      {"bitset of int8 with truth values", Call(XF_BitSet, 3),
       {Int(1, false, {1, 3}, {0, 1, 2}), R(2), Row({1, 0, 1})}},
      {"bitand of int8 and a double row", Call(XF_BitAnd, 2), {Int(1, false, {1, 4}, {1, 2, 3, 4}), Row({1, 1, 1, 1})}},
      {"bitcmp of logical", Call(XF_BitCmp, 1), {Logical({1, 3}, {1, 0, 1})}},
      {"bitcmp of a complex row with a width", Call(XF_BitCmp, 2), {Mat(1, 2, {1, 2}, {3, 4}), R(8)}},
      // The widths become int32 before the shifts do: there is room for the first conversion, not both.
      {"bitshift of uint16 with widths", Call(XF_BitShift, 3), {U16(3), Row({1, 2}), Row({4, 8})}},
      {"bitany along 2", Call(XF_BitAllAny, 2, '|'), {Mat(2, 2, {1, 2, 4, 8}), R(2)}},
      {"graycode of a complex row", Call(XF_GrayCode, 1, 'g'), {Mat(1, 2, {5, 6}, {1, 1})}},
  };
  for (const Case& c : cases) ExpectEveryShortageChangesNothing(c.name, c.args, c.op);
}

}  // namespace
