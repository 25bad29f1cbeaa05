// For loops, switch case tests and short-circuit operators on hand-assembled programs.
#include <gtest/gtest.h>
#include "interp/full_engine.h"
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/zia_builtins_install.h"
#include "builtins/zia_structs.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_loops.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_value.h"
#include "engine/zia_vars.h"
#include "support/bytecode_asm.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "support/value_makers.h"
#include "textio/zia_textio_install.h"

namespace {

using namespace zia_test;
using Strings = std::vector<std::string>;

// Exercises loop, switch, short-circuit and list-prepend instructions by assembling small
// programs, running them on a real engine context and comparing the results as text. A maker
// pushes a value, SetVar moves it into a numbered variable slot, Start installs the code and
// points the program counter at it, and Run executes it to the end or to an error. Results come
// back through slots, which VarText and Collected turn into strings with Describe. Some tests skip
// the assembler and call an engine routine directly on pushed values. Rows of one test share a
// context, so each must leave the stack balanced, while slots keep their values from row to row.
constexpr int64_t kVar = 1, kList = 2, kInput = 3, kInput2 = 4, kFlag = 5;

// The closure copies items, so the maker can run long after the caller's vector is gone. PushAll
// puts the elements on the stack in order and ZIA_MakeList then gathers that many from the top;
// with no items it makes an empty list.
Maker List(std::vector<Maker> items) {
  return [=](ZIAContext* ctx) {
    if (int code = PushAll(ctx, items)) return code;
    return ZIA_MakeList(ctx, int64_t(items.size()), false, nullptr, 0);
  };
}

std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// A value in a short readable form: "2x1 1 4", "int8 3", "'ab'", "{1 'a'}", "cell 1x1", "single 1.5".
std::string Describe(const int64_t* h, const int64_t* p) {
  // The branches run from specific to general. A plain matrix has no array header, so its doubles
  // start right at p, whereas typed arrays need their header skipped first.
  if (ZIAObjIsPlainMatrix(h)) {
    const int64_t count = ZIAMatrixCount(h);
    // A scalar gets no size prefix, so s is still empty at the first element and no leading space
    // is added: 5 gives "5", a 1x2 matrix "1x2 1 2". An empty matrix skips the loop and shows its
    // size alone, "0x0".
    std::string s = count == 1 ? "" : std::to_string(ZIAMatrixRows(h)) + "x" + std::to_string(ZIAMatrixCols(h));
    for (int64_t k = 0; k < count; ++k) {
      s += (s.empty() ? "" : " ") + Num(ZIALoadDouble(p + k));
      // Imaginary parts lie in a block after all the real parts, hence the extra count in the
      // offset. For {1, 2} with {3, 4}, element 0 reads words 0 and 2 and gives "1+3i".
      if (ZIAObjIsComplex(h)) s += "+" + Num(ZIALoadDouble(p + count + k)) + "i";
    }
    return s;
  }
  if (ZIAObjIsTypedArray(h)) {
    const int64_t type = ZIAArrElementType(p), count = ZIAArrCount(p);
    const void* data = p + ZIAArrHeaderWords(p);
    // Characters are tested before the element type because a char array is also a typed array and
    // would otherwise print as numbers.
    if (ZIAObjIsBinaryTag(h, ZIA_TAG_CHAR_ARRAY)) {
      std::string s = "'";
      // Each 16-bit unit is narrowed to one char, so only plain ASCII text reads back correctly.
      for (int64_t k = 0; k < count; ++k) s += char(static_cast<const uint16_t*>(data)[k]);
      return s + "'";
    }
    if (type == ZIA_ELEM_DOUBLE) {
      std::string s = "double";
      for (int64_t k = 0; k < count; ++k) s += " " + Num(static_cast<const double*>(data)[k]);
      return s;
    }
    // The low four bits of the type are the element size in bytes, so eight times that gives the
    // bit width in the name: size 1 gives "int8", and size 2 with the unsigned flag "uint16".
    std::string s = type == ZIA_ELEM_SINGLE ? "single"
                    : (type & ZIA_ELEM_UNSIGNED) ? "uint" + std::to_string(8 * (type & 15))
                                                 : "int" + std::to_string(8 * (type & 15));
    for (int64_t k = 0; k < count; ++k) {
      if (type == ZIA_ELEM_SINGLE)
        s += " " + Num(static_cast<const float*>(data)[k]);
      else
        s += " " + std::to_string(ZIALoadIntElement(data, k, type & 15, (type & ZIA_ELEM_UNSIGNED) != 0));
    }
    return s;
  }
  // This test must stay ahead of the general collection branch, since a cell array is a collection
  // too and would be printed as a list of its elements.
  if (ZIAObjIsCollection(h) && ZIAObjKindWord(h) == ZIA_COLL_CELL_ARRAY) {
    // The first element of a cell array is itself an array holding the dimensions; skipping its
    // header words leads to them. Only the first two dimensions are shown.
    const int64_t* dims = ZIAElemPayload(p) + ZIAArrHeaderWords(ZIAElemPayload(p));
    return "cell " + std::to_string(dims[0]) + "x" + std::to_string(dims[1]);
  }
  if (ZIAObjIsCollection(h)) {
    std::string s = "{";
    // Elements vary in length, so the walk goes from one to the next until the payload's words are
    // used up. The size test keeps a space from following the opening brace, and an empty list
    // gives "{}".
    for (const int64_t* e = p; e < p + ZIAObjPayloadWords(h); e = ZIAElemNext(e))
      s += (s.size() > 1 ? " " : "") + Describe(e, ZIAElemPayload(e));
    return s + "}";
  }
  return "?";
}

struct Loops : ZIAFullEngine {

  // The maker leaves the value on top of the stack and MS_setvar stores that top value. A failing
  // ASSERT returns only from this helper, so the calling test goes on after recording the failure.
  void SetVar(int64_t slot, const Maker& make) {
    ASSERT_EQ(make(ctx), 0);
    ASSERT_EQ(MS_setvar(ctx, slot), 0);
  }

  void Start(const ZIAAsm& code) {
    // Install gives the offset at which the code landed, and that offset becomes the program
    // counter. The frame must exist before ZIA_Execute is called, since the program runs in it.
    const int64_t offset = code.Install(ctx);
    ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, offset};
  }

  // Calls ZIA_Execute again for as long as it asks to come back, and counts those returns in
  // slices. The final return, 0 or an error code, is not counted.
  int Run(uint8_t slice = 0, int* slices = nullptr) {
    int code, n = 0;
    while ((code = ZIA_Execute(ctx, slice)) == ZIA_COME_BACK) ++n;
    if (slices) *slices = n;
    return code;
  }

  std::string VarText(int64_t slot) {
    if (MS_getvar(ctx, slot) != 0) return "undefined";
    // The text has to be built before the pushed value is removed, because the descriptor and
    // payload pointers refer to the stack.
    std::string s = Describe(ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 0));
    ZIA_RemoveObjects(ctx, 0, 1);
    return s;
  }

  // The elements of the list in slot kList.
  Strings Collected() {
    Strings out;
    EXPECT_EQ(MS_getvar(ctx, kList), 0);
    const int64_t* h = ZIADescAt(ctx, 0);
    const int64_t* p = ZIAPayloadAt(ctx, 0);
    for (const int64_t* el = p; el < p + ZIAObjPayloadWords(h); el = ZIAElemNext(el))
      out.push_back(Describe(el, ZIAElemPayload(el)));
    // Removes only the value pushed by MS_getvar, so callers can compare stack use before and
    // after a run.
    ZIA_RemoveObjects(ctx, 0, 1);
    return out;
  }

  // list = {}; for x = <pushed value>, list{end+1} = x; end — with forNextRange when `range`.
  static ZIAAsm LoopProgram(const std::function<void(ZIAAsm&)>& push, bool range) {
    ZIAAsm a(0);
    a.op(ZIA_OP_makeList, {0}).op(ZIA_OP_setVar, {kList});
    push(a);
    // head marks the loop instruction, which is both the target of the backward jump and the base
    // of the exit offset. The value pushed before it stays on the stack for the whole loop.
    const int64_t head = a.here();
    // The offset is 0 for now because the exit's position is not known yet. Each pass leaves its
    // element on top, where setVar picks it up.
    a.op(range ? ZIA_OP_forNextRange : ZIA_OP_forNext, {0}).op(ZIA_OP_setVar, {kVar});
    a.op(ZIA_OP_getVar, {kList}).op(ZIA_OP_getVar, {kVar}).op(ZIA_OP_appendToList).op(ZIA_OP_setVar, {kList});
    const int64_t back = a.here();
    a.op(ZIA_OP_jump, {ZIAAsm::offsetFrom(back, head)});
    // The operand sits one word after the opcode, and its offset counts from the start of the
    // instruction. The exit lands on the drop below, which removes the loop value that stayed on
    // the stack.
    a.patch(head + 1, ZIAAsm::offsetFrom(head, a.here()));
    a.op(ZIA_OP_drop).op(ZIA_OP_endCode);
    return a;
  }
};

// --- Ranges --------------------------------------------------------------------------------------------------

struct RangeCase {
  const char* name;
  // Bounds are pushed as start, optional step, stop, and the operand of makeRange says whether
  // there are two or three.
  std::function<void(ZIAAsm&)> push;  // the bounds, then makeRange
  Strings expected;
};

void Small(ZIAAsm& a, int v) { a.op(ZIA_OP_pushSmallInt, {v}); }

TEST_F(Loops, ForOverRangesOfEveryNumericClass) {
  const std::vector<RangeCase> cases = {
      {"1:3", [](ZIAAsm& a) { Small(a, 1), Small(a, 3), a.op(ZIA_OP_makeRange, {2}); }, {"1", "2", "3"}},
      {"1:0.5:2",
       [](ZIAAsm& a) { Small(a, 1), a.opDouble(ZIA_OP_pushDouble, 0.5), Small(a, 2), a.op(ZIA_OP_makeRange, {3}); },
       {"1", "1.5", "2"}},
      {"3:-1:1",
       [](ZIAAsm& a) { Small(a, 3), Small(a, -1), Small(a, 1), a.op(ZIA_OP_makeRange, {3}); },
       {"3", "2", "1"}},
      {"5:1 (empty)", [](ZIAAsm& a) { Small(a, 5), Small(a, 1), a.op(ZIA_OP_makeRange, {2}); }, {}},
      {"1:-1:3 (empty)", [](ZIAAsm& a) { Small(a, 1), Small(a, -1), Small(a, 3), a.op(ZIA_OP_makeRange, {3}); }, {}},
      {"1:NaN ends at once",
       [](ZIAAsm& a) { Small(a, 1), a.opDouble(ZIA_OP_pushDouble, std::nan("")), a.op(ZIA_OP_makeRange, {2}); },
       {}},
      {"uint8 250:255 stops at the type's end",
       [](ZIAAsm& a) { a.op(ZIA_OP_pushUint8, {250}).op(ZIA_OP_pushUint8, {255}), a.op(ZIA_OP_makeRange, {2}); },
       {"uint8 250", "uint8 251", "uint8 252", "uint8 253", "uint8 254", "uint8 255"}},
      {"int8 125:127",
       [](ZIAAsm& a) { a.op(ZIA_OP_pushInt8, {125}).op(ZIA_OP_pushInt8, {127}), a.op(ZIA_OP_makeRange, {2}); },
       {"int8 125", "int8 126", "int8 127"}},
      {"int8 -126:-1:-128 stops at the lowest value",
       [](ZIAAsm& a) {
         // The range ends exactly at the lowest int8. Three passes are expected, -126, -127 and
         // -128; a fourth value of -129 would not fit, so the loop must end without computing a
         // wrapped one.
         a.op(ZIA_OP_pushInt8, {-126}).op(ZIA_OP_pushInt8, {-1}).op(ZIA_OP_pushInt8, {-128}),
             a.op(ZIA_OP_makeRange, {3});
       },
       {"int8 -126", "int8 -127", "int8 -128"}},
      {"int16 1:2:6",
       [](ZIAAsm& a) {
         // The stop value need not be hit: 1, 3 and 5 are within 6, the next value 7 is past it.
         a.op(ZIA_OP_pushInt16, {1}).op(ZIA_OP_pushInt16, {2}).op(ZIA_OP_pushInt16, {6}), a.op(ZIA_OP_makeRange, {3});
       },
       {"int16 1", "int16 3", "int16 5"}},
      {"single 1:0.5:2",
       [](ZIAAsm& a) {
         a.opDouble(ZIA_OP_pushSingle, 1.0), a.opDouble(ZIA_OP_pushSingle, 0.5), a.opDouble(ZIA_OP_pushSingle, 2.0);
         a.op(ZIA_OP_makeRange, {3});
       },
       {"single 1", "single 1.5", "single 2"}},
      {"(1+2i):3 steps the real part",
       [](ZIAAsm& a) {
         // The complex start is built on the stack as 1 plus 2i before the stop 3 is pushed, so
         // makeRange still sees two bounds.
         Small(a, 1), a.op(ZIA_OP_pushSmallImag, {2}).op(ZIA_OP_plus), Small(a, 3);
         a.op(ZIA_OP_makeRange, {2});
       },
       {"1+2i", "2+2i", "3+2i"}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before Start, so the comparison after the run covers the frame and the loop value as
    // well. A range left behind by one case would show up here.
    const int64_t descBefore = ctx->descUsed, dataBefore = ctx->dataUsed;
    Start(LoopProgram(c.push, true));
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Collected(), c.expected);
    EXPECT_EQ(ctx->descUsed, descBefore);
    EXPECT_EQ(ctx->dataUsed, dataBefore);
  }
}

TEST_F(Loops, MakeRangeRefusesNonScalarBoundsAndNonNumbers) {
  struct Row {
    std::vector<Maker> values;
    int code;
  } rows[] = {
      {{R(1), Mat(1, 2, {2, 3})}, ZIA_ERR_NON_SCALAR_ARG},
      {{R(1), Empty()}, ZIA_ERR_NON_SCALAR_ARG},
      {{R(1), List({R(2)})}, ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(PushAll(ctx, r.values), 0);
    EXPECT_EQ(ZIAMakeRange(ctx, 2), r.code);
    // A refused range leaves both bounds on the stack, so they are removed here before the next
    // row.
    ZIA_RemoveObjects(ctx, 0, 2);
  }
}

// --- Loops over values ---------------------------------------------------------------------------------------

TEST_F(Loops, ForOverValuesOfEveryKind) {
  // One pass takes one index of the last dimension, and elements are given in row order. The 2x3
  // matrix 1 to 6 therefore yields 1 4, 2 5 and 3 6, and the 1x2x2 array yields 1 3 and 2 4.
  const struct Row {
    const char* name;
    Maker value;
    Strings expected;
  } rows[] = {
      {"empty", Empty(), {}},
      {"scalar", R(5), {"5"}},
      {"2x3 matrix gives columns", Mat(2, 3, {1, 2, 3, 4, 5, 6}), {"2x1 1 4", "2x1 2 5", "2x1 3 6"}},
      {"complex row", Mat(1, 2, {1, 2}, {3, 4}), {"1+3i", "2+4i"}},
      {"list", List({R(1), Str("a")}), {"1", "'a'"}},
      {"empty list", List({}), {}},
      {"char row", Str("abc"), {"'a'", "'b'", "'c'"}},
      {"int8 2x2", Int(1, false, {2, 2}, {1, 2, 3, 4}), {"int8 1 3", "int8 2 4"}},
      {"single row", Single({1, 2}, {1.5f, 2.5f}), {"single 1.5", "single 2.5"}},
      {"3-D double array", DoubleND({1, 2, 2}, {1, 2, 3, 4}), {"double 1 3", "double 2 4"}},
      {"cell 1x2", [](ZIAContext* c) { const int64_t d[2] = {1, 2}; return ZIA_PushNewCellArray(c, 2, d); },
       {"cell 1x1", "cell 1x1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A maker is a host function and cannot be part of the assembled code, so the value travels
    // through a slot that the program reads with getVar.
    SetVar(kInput, r.value);
    Start(LoopProgram([](ZIAAsm& a) { a.op(ZIA_OP_getVar, {kInput}); }, false));
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Collected(), r.expected);
  }
}

TEST_F(Loops, ForOverAValueWithoutColumnsIsAnError) {
  Start(LoopProgram([](ZIAAsm& a) { a.op(ZIA_OP_pushVoid); }, false));
  EXPECT_EQ(Run(), ZIA_ERR_WRONG_ARG_TYPE);
}

TEST_F(Loops, PassCounterAdvancesOnlyWhenAPassIsDecided) {
  ASSERT_EQ(Mat(1, 2, {7, 8})(ctx), 0);
  // The pass counter is kept in the first descriptor word of the loop value itself, which is why
  // that word is saved for comparison.
  const int64_t flags = ZIADescAt(ctx, 0)[0];
  const int64_t capacity = ctx->descCapacity;
  // With capacity equal to use, there is no room for the element's descriptor, so MS_getfor has to
  // fail. The snapshot then shows that the failed call did not advance the counter; otherwise the
  // retry would skip 7 and give 8.
  ctx->descCapacity = ctx->descUsed;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_getfor(ctx), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ctx->descCapacity = capacity;
  ASSERT_EQ(MS_getfor(ctx), 0);
  EXPECT_EQ(ZIALoadDouble(ZIAPayloadAt(ctx, 0)), 7.0);
  ZIA_RemoveObjects(ctx, 0, 1);
  // Once the element is removed, the loop value is on top again, and its first word has grown by
  // exactly one step.
  EXPECT_EQ(ZIADescAt(ctx, 0)[0], flags + ZIA_PASS_COUNT_STEP);
  ASSERT_EQ(MS_getfor(ctx), 0);
  EXPECT_EQ(ZIALoadDouble(ZIAPayloadAt(ctx, 0)), 8.0);
  ZIA_RemoveObjects(ctx, 0, 1);
  // The 1x2 matrix has two columns, 7 and 8, so a third request is out of range.
  EXPECT_EQ(MS_getfor(ctx), ZIA_ERR_INDEX_RANGE);
}

TEST_F(Loops, SliceModeEndsASliceAtEachBackwardJumpOfALoop) {
  Start(LoopProgram([](ZIAAsm& a) { Small(a, 1), Small(a, 4), a.op(ZIA_OP_makeRange, {2}); }, true));
  // Starts at -1 so that a count that was not written cannot pass for a valid one.
  int slices = -1;
  EXPECT_EQ(Run(1, &slices), 0);
  // Four passes end in four backward jumps, each returning ZIA_COME_BACK once. The fifth visit to
  // the loop instruction finds the range used up and leaves forward, which ends no slice.
  EXPECT_EQ(slices, 4);
  EXPECT_EQ(Collected(), (Strings{"1", "2", "3", "4"}));

  Start(LoopProgram([](ZIAAsm& a) { Small(a, 4), Small(a, 1), a.op(ZIA_OP_makeRange, {2}); }, true));
  EXPECT_EQ(Run(1, &slices), 0);
  EXPECT_EQ(slices, 0) << "the exit of the loop jumps forward";
}

// --- Switch --------------------------------------------------------------------------------------------------

TEST_F(Loops, CaseTestMatchesNumbersStringsAndCaseLists) {
  // s is pushed first and c on top of it. The rows show that integer arrays work directly as a
  // case value but not inside a case list, where int8(3) is refused as not supported, and that an
  // empty switch value matches nothing here without being an error.
  const struct Row {
    const char* name;
    Maker s, c;
    int code;  // 1 match, 0 no match, else the error
  } rows[] = {
      {"3 vs 3", R(3), R(3), 1},
      {"3 vs 5", R(3), R(5), 0},
      {"3 vs {1, 3}", R(3), List({R(1), R(3)}), 1},
      {"3 vs {1, 4}", R(3), List({R(1), R(4)}), 0},
      {"3 vs [2 3 4]", R(3), Mat(1, 3, {2, 3, 4}), 1},
      {"3 vs [1+3i 5] (imaginary parts do not count)", R(3), Mat(1, 2, {1, 5}, {3, 0}), 0},
      {"3 vs 3+1i (the real part of a scalar)", R(3), C(3, 1), 1},
      {"3 vs int8 [1 3]", R(3), Int(1, false, {1, 2}, {1, 3}), 1},
      {"NaN vs NaN", R(std::nan("")), R(std::nan("")), 0},
      {"'ab' vs 'ab'", Str("ab"), Str("ab"), 1},
      {"'ab' vs 'abc'", Str("ab"), Str("abc"), 0},
      {"'ab' vs {'x', 'ab'}", Str("ab"), List({Str("x"), Str("ab")}), 1},
      {"'ab' vs {'x', 'y'}", Str("ab"), List({Str("x"), Str("y")}), 0},
      {"[] vs 1", Empty(), R(1), 0},
      {"[] vs 'a'", Empty(), Str("a"), 0},
      {"single(3) vs 3", Single({1, 1}, {3.0f}), R(3), 1},
      {"int8(2) vs {1, 2}", Int(1, false, {1, 1}, {2}), List({R(1), R(2)}), 1},
      {"uint16(65535) vs 65535", Int(2, true, {1, 1}, {65535}), R(65535), 1},
      {"true vs 1", Logical({1, 1}, {1}), R(1), 1},
      {"3 vs 'a'", R(3), Str("a"), ZIA_ERR_WRONG_TYPE},
      {"'ab' vs {1}", Str("ab"), List({R(1)}), ZIA_ERR_WRONG_TYPE},
      {"3 vs {int8(3)}", R(3), List({Int(1, false, {1, 1}, {3})}), ZIA_ERR_NOT_SUPPORTED},
      {"3 vs {[1 2]}", R(3), List({Mat(1, 2, {1, 2})}), ZIA_ERR_BAD_SIZE},
      {"3 vs {'a'}", R(3), List({Str("a")}), ZIA_ERR_WRONG_TYPE},
      {"[1 2] as switch value", Mat(1, 2, {1, 2}), R(1), ZIA_ERR_WRONG_TYPE},
      {"complex switch value", C(1, 1), R(1), ZIA_ERR_WRONG_TYPE},
      {"int8 [1 2] as switch value", Int(1, false, {1, 2}, {1, 2}), R(1), ZIA_ERR_BAD_SIZE},
      {"list as switch value", List({R(1)}), R(1), ZIA_ERR_WRONG_TYPE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(r.s(ctx), 0);
    // This snapshot holds the switch value alone, the state expected after a successful
    // comparison; the one taken after the case value is pushed is the state expected after an
    // error.
    const ZIASnapshot withSwitch = ZIATakeSnapshot(ctx);
    ASSERT_EQ(r.c(ctx), 0);
    const ZIASnapshot withCase = ZIATakeSnapshot(ctx);
    // 7 is neither of the two valid answers, so a result that was left unwritten fails the check
    // on match.
    uint8_t match = 7;
    const int code = MS_comparecase(ctx, &match);
    // Codes 0 and 1 are taken as match results, so a row cannot expect an error whose code has
    // either value.
    if (r.code == 0 || r.code == 1) {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(match, r.code);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, withSwitch)) << "the case value goes, the switch value stays";
      ZIA_RemoveObjects(ctx, 0, 1);
    } else {
      EXPECT_EQ(code, r.code);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, withCase));
      // After an error both values are still there, against one after a successful comparison.
      ZIA_RemoveObjects(ctx, 0, 2);
    }
  }
}

// switch v; case 1 -> r = 10; case {4, 2} -> r = 20; otherwise r = 30; end (the case values come from slots)
TEST_F(Loops, SwitchProgramTakesTheMatchingBranch) {
  ZIAAsm a(0);
  a.op(ZIA_OP_getVar, {kInput});
  a.op(ZIA_OP_pushOne);
  const int64_t case1 = a.here();
  // On a match execution falls through into the branch; otherwise caseTest jumps by its offset to
  // the next case. The offset is patched once that position is known.
  a.op(ZIA_OP_caseTest, {0}).op(ZIA_OP_pushSmallInt, {10}).op(ZIA_OP_setVar, {kVar});
  const int64_t out1 = a.here();
  a.op(ZIA_OP_jump, {0});
  a.patch(case1 + 1, ZIAAsm::offsetFrom(case1, a.here()));
  a.op(ZIA_OP_getVar, {kInput2});
  const int64_t case2 = a.here();
  // The switch value is still on the stack here, now under the case list. For the value 2, the
  // first test fails against 1, the list {4, 2} matches, and 20 is stored before the jump to the
  // end.
  a.op(ZIA_OP_caseTest, {0}).op(ZIA_OP_pushSmallInt, {20}).op(ZIA_OP_setVar, {kVar});
  const int64_t out2 = a.here();
  a.op(ZIA_OP_jump, {0});
  a.patch(case2 + 1, ZIAAsm::offsetFrom(case2, a.here()));
  a.op(ZIA_OP_pushSmallInt, {30}).op(ZIA_OP_setVar, {kVar});
  // Both finished branches jump past the otherwise part to the same drop, which removes the switch
  // value. Without these jumps the 30 would overwrite their result.
  a.patch(out1 + 1, ZIAAsm::offsetFrom(out1, a.here()));
  a.patch(out2 + 1, ZIAAsm::offsetFrom(out2, a.here()));
  a.op(ZIA_OP_drop).op(ZIA_OP_endCode);
  // The code is installed once and run again for each row, so the loop below sets up only a new
  // frame and program counter instead of calling Start.
  const int64_t install = a.Install(ctx);

  SetVar(kInput2, List({R(4), R(2)}));
  const struct Row {
    Maker value;
    const char* result;
  } rows[] = {{R(1), "10"}, {R(2), "20"}, {R(3), "30"}, {Empty(), "30"}};
  for (const Row& r : rows) {
    SetVar(kInput, r.value);
    const int64_t descBefore = ctx->descUsed;
    ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, install};
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(VarText(kVar), r.result);
    EXPECT_EQ(ctx->descUsed, descBefore);
  }
  // A string switch value meets the numeric first case: the error stops the program.
  SetVar(kInput, Str("x"));
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, install};
  EXPECT_EQ(Run(), ZIA_ERR_WRONG_TYPE);
}

// --- Short-circuit -------------------------------------------------------------------------------------------

// r = a || b  /  r = a && b, where b sets the flag slot and gives 7.
TEST_F(Loops, ShortCircuitKeepsTheTestedValueAndSkipsTheSecondOperand) {
  // The rows fix what counts as true: all elements must be nonzero, so [1 0] is false; an empty
  // value is false and NaN is true.
  const struct Row {
    const char* name;
    int op;
    Maker a;
    const char* result;
    bool evaluated;
  } rows[] = {
      {"[1 2] || b", ZIA_OP_orElse, Mat(1, 2, {1, 2}), "1x2 1 2", false},
      {"0 || b", ZIA_OP_orElse, R(0), "7", true},
      {"[] || b", ZIA_OP_orElse, Empty(), "7", true},
      {"[1 0] || b", ZIA_OP_orElse, Mat(1, 2, {1, 0}), "7", true},
      {"int8(3) || b", ZIA_OP_orElse, Int(1, false, {1, 1}, {3}), "int8 3", false},
      {"0 && b", ZIA_OP_andThen, R(0), "0", false},
      {"[1 0] && b", ZIA_OP_andThen, Mat(1, 2, {1, 0}), "1x2 1 0", false},
      {"[] && b", ZIA_OP_andThen, Empty(), "0x0", false},
      {"2 && b", ZIA_OP_andThen, R(2), "7", true},
      {"NaN && b", ZIA_OP_andThen, R(std::nan("")), "7", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetVar(kInput, r.a);
    // The slot keeps its value between rows, so without this reset a 1 from an earlier row would
    // look like an evaluated second operand.
    SetVar(kFlag, R(0));
    ZIAAsm a(0);
    a.op(ZIA_OP_getVar, {kInput});
    const int64_t at = a.here();
    // The pushOne and setVar pair records that the second operand ran, and 7 is that operand's
    // value.
    a.op(r.op, {0}).op(ZIA_OP_pushOne).op(ZIA_OP_setVar, {kFlag}).op(ZIA_OP_pushSmallInt, {7});
    // The jump target is the setVar that stores the result. When the jump is taken, the tested
    // value itself is on top and becomes r, so [1 2] || b stores the whole matrix and not a truth
    // value.
    a.patch(at + 1, ZIAAsm::offsetFrom(at, a.here()));
    a.op(ZIA_OP_setVar, {kVar}).op(ZIA_OP_endCode);
    const int64_t descBefore = ctx->descUsed;
    Start(a);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(VarText(kVar), r.result);
    EXPECT_EQ(VarText(kFlag), r.evaluated ? "1" : "0");
    EXPECT_EQ(ctx->descUsed, descBefore);
  }
}

TEST_F(Loops, ShortCircuitOfAValueWithoutTruthIsAnError) {
  SetVar(kInput, List({R(1)}));
  ZIAAsm a(0);
  // The list is refused by orElse itself, so its offset of 1 is not expected to be used and needs
  // no patching.
  a.op(ZIA_OP_getVar, {kInput}).op(ZIA_OP_orElse, {1}).op(ZIA_OP_pushOne).op(ZIA_OP_setVar, {kVar});
  a.op(ZIA_OP_endCode);
  Start(a);
  EXPECT_EQ(Run(), ZIA_ERR_WRONG_BOOL_TYPE);
}

// --- Lists built from the front ----------------------------------------------------------------------------

TEST_F(Loops, PrependToListPutsTheValuesBeforeTheElements) {
  const struct {
    const char* name;
    Maker list;
    int count;  // the instruction's n: count - 1 values 1, 2, ... below the list
    std::string result;
  } cases[] = {
      {"two values", List({R(3), Str("x")}), 3, "{1 2 3 'x'}"},
      {"into an empty list", List({}), 2, "{1}"},
      {"no values", List({R(7)}), 1, "{7}"},
  };
  for (const auto& c : cases) {
    SetVar(kInput, c.list);
    ZIAAsm a(0);
    // Values are pushed in ascending order and the list last, so the deepest one becomes the first
    // element. With count 3 the stack is 1, 2, list, and {3 'x'} turns into {1 2 3 'x'}.
    for (int v = 1; v < c.count; ++v) Small(a, v);
    a.op(ZIA_OP_getVar, {kInput}).op(ZIA_OP_prependToList, {c.count}).op(ZIA_OP_setVar, {kVar}).op(ZIA_OP_endCode);
    Start(a);
    ASSERT_EQ(Run(), 0) << c.name;
    EXPECT_EQ(VarText(kVar), c.result) << c.name;
  }
}

TEST_F(Loops, PrependToListLeavesTheStackAsItWasOnFailure) {
  // A top value that is no list: wrong type. Too little room for the new list: overflow.
  ASSERT_EQ(R(1)(ctx), 0);
  ASSERT_EQ(R(2)(ctx), 0);
  const int64_t desc = ctx->descUsed;
  EXPECT_EQ(MS_PrependToList(ctx, 2), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(ctx->descUsed, desc);
  // Removes the 2 and leaves the 1 below it. The list pushed next restores the same number of
  // descriptors, so desc stays valid for the second failure as well.
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(List({R(5)})(ctx), 0);
  const int64_t dataCapacity = ctx->dataCapacity;
  ctx->dataCapacity = ctx->dataUsed + 1;  // no room for an element header
  EXPECT_EQ(MS_PrependToList(ctx, 2), ZIA_ERR_DATA_OVERFLOW);
  // Restored before the checks and the cleanup, so that only the call under test runs with the
  // tight limit.
  ctx->dataCapacity = dataCapacity;
  EXPECT_EQ(ctx->descUsed, desc);
  // The list is still on top and unchanged, with the value below it at depth 1, so the failed call
  // neither consumed nor merged its inputs.
  EXPECT_EQ(Describe(ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 0)), "{5}");
  EXPECT_EQ(Describe(ZIADescAt(ctx, 1), ZIAPayloadAt(ctx, 1)), "1");
  ZIA_RemoveObjects(ctx, 0, 2);
}

}  // namespace
