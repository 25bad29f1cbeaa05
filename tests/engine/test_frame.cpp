#include <gtest/gtest.h>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_keys.h"
#include "engine/zia_vars.h"
#include "support/code_builder.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

namespace {

using Words = std::vector<int64_t>;  // a value in element form: kind flags, payload words, kind word, key, payload
using OptWords = std::optional<Words>;

Words Scalar(double v, int64_t key = 0) { return {0, 1, 1, key, ZIADoubleBits(v)}; }
Words Collection(int64_t kind, const std::vector<Words>& elements) {
  Words w = {ZIA_KIND_COLLECTION, 0, kind, 0};
  for (const Words& e : elements) w.insert(w.end(), e.begin(), e.end());
  w[1] = int64_t(w.size()) - 4;
  return w;
}
Words List(const std::vector<double>& values) {
  std::vector<Words> e;
  for (double v : values) e.push_back(Scalar(v));
  return Collection(ZIA_COLL_LIST, e);
}
// A stack object as ZIAStackObjects gives it: descriptor words, then payload.
Words StackForm(const Words& w) {
  Words s(w.begin(), w.begin() + 3);
  s.insert(s.end(), w.begin() + 4, w.end());
  return s;
}
const Words kVoid = {ZIA_KIND_VOID, 0, 0};

class FrameTest : public ::testing::Test {
 protected:
  explicit FrameTest(int64_t sizeBytes = 1 << 18) : engine_(sizeBytes), ctx(engine_.ctx()) {
    ZIA_CreateBaseWorkspace(ctx);
  }

  int64_t Key(const char* name) {
    int64_t id = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, 32, &id), 0);
    return id;
  }
  const ZIAUnit* Install(const ZIATestFunction& fn) {
    const int64_t offset = ZIAAppendTestCode(ctx, ZIABuildCode(fn));
    EXPECT_GE(offset, 0);
    return ZIACodeArea(ctx) + offset;
  }
  int64_t* Frame() { return ZIAFrameAt(ctx, ctx->currentFrame); }
  // Words of the value block of slot i of the current frame (the block itself, not a link's target).
  OptWords Slot(int64_t i) {
    const int64_t index = ZIAFrameSlots(Frame())[i];
    if (index < 0) return std::nullopt;
    const int64_t* block = ZIAVarMem(ctx) + index;
    return Words(block, block + 4 + block[1]);
  }
  void SetSlot(int64_t i, const Words& w) {
    int64_t index = 0;
    ASSERT_EQ(ZIAStoreValueBlock(ctx, w.data(), w.data() + 4, &index), 0);
    ZIAFrameSlots(Frame())[i] = index;
  }
  void Push(const Words& w) { ASSERT_EQ(ZIA_PushObject(ctx, w.data()), 0); }

  ZIATestEngine engine_;
  ZIAContext* ctx;
  ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 1234};
};

// --- Creating frames: inputs, named arguments, varargin, namedargin ---------------------------------------------

struct Arg {
  const char* key;  // a key object when set
  double value;
};

enum FnId { kFnAB, kFnVarargin, kFnNamedargin, kFnBoth, kFnIgnored, kFnNoNames };

// y = f(a, b); y = f(a, varargin); y = f(a, opts) with named arguments gathered; y = f(a, varargin, opts);
// y = f(~, b); and f(a, b) compiled without a name table.
ZIATestFunction TestFn(FnId id) {
  switch (id) {
    case kFnAB: return {0, 1, {1, 2}, {"y", "a", "b"}};
    case kFnVarargin: return {ZIA_CODE_VARARGIN, 1, {1, 2}, {"y", "a", "varargin"}};
    case kFnNamedargin: return {ZIA_CODE_NAMEDARGIN, 1, {1, 2}, {"y", "a", "opts"}};
    case kFnBoth: return {ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN, 1, {1, 2, 3}, {"y", "a", "varargin", "opts"}};
    case kFnIgnored: return {0, 1, {ZIA_IGNORED_INPUT, 1}, {"y", "b"}};
    case kFnNoNames: return {ZIA_CODE_NO_NAMES, 1, {1, 2}, {}, 3};
  }
  return {0, 0, {}, {}};
}

struct CallCase {
  const char* name;
  FnId fn;
  std::vector<Arg> args;
  int64_t nOut;
  int code;
  std::vector<OptWords> vars;  // expected locals on success; keys of struct fields are filled in by name
  int64_t nargin;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

// Structure fields are written with key 0 in the table and given the keys of "x" and "z" in order.
class CallTable : public FrameTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallTable, StoresInputsOrFailsWithoutChange) {
  const CallCase& c = GetParam();
  const ZIAUnit* code = Install(TestFn(c.fn));
  const int64_t kx = Key("x"), kz = Key("z");
  for (const Arg& a : c.args) {
    if (a.key) ASSERT_EQ(ZIA_PushKey(ctx, Key(a.key)), 0);
    else ASSERT_EQ(ZIA_PushReal(ctx, a.value), 0);
  }
  const int64_t heapBefore = ZIAVarDataUsed(ctx);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  const int rc = ZIANewStackFrame(ctx, &caller, code, 0, 0, c.nOut, int64_t(c.args.size()), false, false, false);
  ASSERT_EQ(rc, c.code);
  if (rc) {
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    EXPECT_EQ(ZIAVarDataUsed(ctx), heapBefore);
    return;
  }
  const int64_t position = ZIA_BASE_WORKSPACE_WORDS;
  ASSERT_EQ(ctx->currentFrame, position);
  EXPECT_EQ(ctx->descUsed, position + 22 + int64_t(c.vars.size())) << "the inputs left the stacks";
  EXPECT_EQ(ctx->dataUsed, 0);
  EXPECT_EQ(Frame()[ZIA_FR_NIN_RECEIVED], c.nargin);
  for (size_t i = 0; i < c.vars.size(); ++i) {
    OptWords expected = c.vars[i];
    if (expected && (*expected)[0] == ZIA_KIND_COLLECTION && (*expected)[2] == ZIA_COLL_STRUCT) {
      int64_t keys[] = {kx, kz}, k = 0;
      for (size_t w = 4; w < expected->size(); w += 4 + (*expected)[w + 1]) (*expected)[w + 3] = keys[k++];
    }
    EXPECT_EQ(Slot(int64_t(i)), expected) << "local " << i;
  }
}

const Words kEmptyList = Collection(ZIA_COLL_LIST, {});
const Words kEmptyStruct = Collection(ZIA_COLL_STRUCT, {});

INSTANTIATE_TEST_SUITE_P(
    Frames, CallTable,
    ::testing::Values(
        CallCase{"Positional", kFnAB, {{nullptr, 1}, {nullptr, 2}}, 1, 0, {std::nullopt, Scalar(1), Scalar(2)}, 2},
        CallCase{"FewerInputsLeaveTheRestUndefined", kFnAB, {{nullptr, 1}}, 1, 0,
                 {std::nullopt, Scalar(1), std::nullopt}, 1},
        CallCase{"NamedB", kFnAB, {{"b", 0}, {nullptr, 2}}, 1, 0, {std::nullopt, std::nullopt, Scalar(2)}, 0},
        CallCase{"PositionalThenNamed", kFnAB, {{nullptr, 1}, {"b", 0}, {nullptr, 2}}, -1, 0,
                 {std::nullopt, Scalar(1), Scalar(2)}, 1},
        CallCase{"UnknownName", kFnAB, {{"c", 0}, {nullptr, 2}}, 1, ZIA_ERR_UNKNOWN_NAMED_ARG, {}, 0},
        CallCase{"NamedTwice", kFnAB, {{"b", 0}, {nullptr, 1}, {"b", 0}, {nullptr, 2}}, 1, ZIA_ERR_NAMED_ARG_TWICE, {}, 0},
        CallCase{"NamedAfterPositional", kFnAB, {{nullptr, 1}, {"a", 0}, {nullptr, 5}}, 1, ZIA_ERR_NAMED_ARG_TWICE, {}, 0},
        // Inputs are stored from the top down: the first error met there is the one reported.
        CallCase{"UnknownAboveTwiceWins", kFnVarargin, {{"a", 0}, {nullptr, 1}, {"a", 0}, {nullptr, 2}, {"c", 0}, {nullptr, 3}},
                 1, ZIA_ERR_UNKNOWN_NAMED_ARG, {}, 0},
        CallCase{"TwiceAboveUnknownWins", kFnVarargin, {{"c", 0}, {nullptr, 3}, {"a", 0}, {nullptr, 1}, {"a", 0}, {nullptr, 2}},
                 1, ZIA_ERR_NAMED_ARG_TWICE, {}, 0},
        CallCase{"TooManyInputs", kFnAB, {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}}, 1, ZIA_ERR_TOO_MANY_INPUTS, {}, 0},
        CallCase{"NamedArgumentFillsAnInput", kFnAB, {{nullptr, 1}, {nullptr, 2}, {"b", 0}, {nullptr, 3}}, 1,
                 ZIA_ERR_TOO_MANY_INPUTS, {}, 0},
        CallCase{"TooManyOutputs", kFnAB, {{nullptr, 1}}, 2, ZIA_ERR_TOO_MANY_OUTPUTS, {}, 0},
        CallCase{"VararginEmpty", kFnVarargin, {{nullptr, 1}}, 1, 0, {std::nullopt, Scalar(1), kEmptyList}, 1},
        CallCase{"VararginNoInput", kFnVarargin, {}, 1, 0, {std::nullopt, std::nullopt, kEmptyList}, 0},
        CallCase{"VararginGathers", kFnVarargin, {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}}, 1, 0,
                 {std::nullopt, Scalar(1), List({2, 3})}, 3},
        CallCase{"VararginNamedInput", kFnVarargin, {{"a", 0}, {nullptr, 1}}, 1, 0, {std::nullopt, Scalar(1), kEmptyList}, 0},
        CallCase{"VararginLeavesPairsToNames", kFnVarargin, {{nullptr, 2}, {nullptr, 3}, {"a", 0}, {nullptr, 1}}, 1,
                 ZIA_ERR_NAMED_ARG_TWICE, {}, 0},
        CallCase{"NamedarginGathersPairs", kFnNamedargin, {{nullptr, 1}, {"x", 0}, {nullptr, 5}, {"z", 0}, {nullptr, 6}},
                 1, 0, {std::nullopt, Scalar(1), Collection(ZIA_COLL_STRUCT, {Scalar(5), Scalar(6)})}, 1},
        CallCase{"NamedarginEmpty", kFnNamedargin, {{nullptr, 1}}, 1, 0, {std::nullopt, Scalar(1), kEmptyStruct}, 1},
        CallCase{"NamedarginTakesOneInput", kFnNamedargin, {{nullptr, 1}, {nullptr, 2}}, 1, ZIA_ERR_TOO_MANY_INPUTS, {}, 0},
        CallCase{"VararginAndNamedargin", kFnBoth, {{nullptr, 1}, {nullptr, 2}, {"x", 0}, {nullptr, 5}}, 1, 0,
                 {std::nullopt, Scalar(1), List({2}), Collection(ZIA_COLL_STRUCT, {Scalar(5)})}, 2},
        CallCase{"IgnoredInputDiscarded", kFnIgnored, {{nullptr, 1}, {nullptr, 2}}, 1, 0, {std::nullopt, Scalar(2)}, 2},
        CallCase{"NoNameTable", kFnNoNames, {{"b", 0}, {nullptr, 2}}, 1, ZIA_ERR_UNKNOWN_NAMED_ARG, {}, 0}),
    [](const ::testing::TestParamInfo<CallCase>& i) { return std::string(i.param.name); });

TEST_F(FrameTest, FrameWordsOfAFunctionCall) {
  const ZIAUnit* code = Install(TestFn(kFnAB));
  ZIAFrameAt(ctx, 0)[ZIA_FR_SANDBOX] = 1;
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, code, 7, -40, -1, 1, false, false, true), 0);
  const int64_t* f = Frame();
  const int64_t expected[22] = {ZIA_AREA_CODE, 1234, ZIA_BASE_WORKSPACE_WORDS, 0, 0, 0, 0, 0, 0, 7, -40,
                                3, -1, 1, 1, 0, 1, 1, -1, -1, 1, code - ZIACodeArea(ctx) + 5 + 2};
  EXPECT_EQ(Words(f, f + 22), Words(expected, expected + 22));
  EXPECT_EQ(ZIAFrameFixedWords(f), 25);

  // Called from the host: no return position, no inherited sandbox; a function without outputs says -2.
  ZIATestFunction none{0, 0, {}, {"t"}};
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, Install(none), 0, 0, -1, 0, false, false, false), 0);
  EXPECT_EQ(Frame()[ZIA_FR_RETURN_KIND], 0);
  EXPECT_EQ(Frame()[ZIA_FR_BACK_LINK], 25);
  EXPECT_EQ(Frame()[ZIA_FR_SANDBOX], 0);
  EXPECT_EQ(Frame()[ZIA_FR_NOUT_REQUESTED], ZIA_NOUT_NONE);
  EXPECT_EQ(Frame()[ZIA_FR_DEPTH], 2);
}

// A frame one deeper than the calls may go is refused with its message, the stacks as they were; one less is
// pushed.
TEST_F(FrameTest, ACallDeeperThanTheLimitIsRefusedAndChangesNothing) {
  const ZIAUnit* code = Install(TestFn(kFnAB));
  for (const int64_t below : {ZIA_MAX_CALL_DEPTH - 2, ZIA_MAX_CALL_DEPTH - 1}) {
    SCOPED_TRACE(below);
    ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_DEPTH] = below;
    ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
    const int64_t desc = ctx->descUsed, data = ctx->dataUsed, frame = ctx->currentFrame;
    const int code0 = ZIANewStackFrame(ctx, &caller, code, 7, 0, -1, 1, false, false, false);
    if (below + 1 < ZIA_MAX_CALL_DEPTH) {
      ASSERT_EQ(code0, 0);
      EXPECT_EQ(Frame()[ZIA_FR_DEPTH], ZIA_MAX_CALL_DEPTH - 1);
      continue;
    }
    EXPECT_EQ(code0, ZIA_ERR_NOT_SUPPORTED);
    EXPECT_FALSE(ZIAIsMemoryError(code0));
    EXPECT_EQ(ctx->descUsed, desc);
    EXPECT_EQ(ctx->dataUsed, data);
    EXPECT_EQ(ctx->currentFrame, frame);
    char message[128];
    int64_t length = 0;
    ZIA_GetErrorMessage(ctx, code0, true, message, sizeof message, &length);
    EXPECT_EQ(std::string(message, size_t(length)), "Recursion too deep: more than 262144 nested calls");
  }
}

TEST_F(FrameTest, CodeWithoutHeaderKeepsItsInputsAboveTheFrame) {
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 2, false, false, false), 0);
  EXPECT_EQ(Frame()[ZIA_FR_NVARS], 0);
  EXPECT_EQ(Frame()[ZIA_FR_NIN_RECEIVED], 2);
  EXPECT_EQ(Frame()[ZIA_FR_NAMES], -1);
  EXPECT_EQ(ZIAStackObjects(ctx, 2), (std::vector<Words>{StackForm(Scalar(1)), StackForm(Scalar(2))}));
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 22 + 6);
  // Its variables are those of the base workspace.
  EXPECT_EQ(ZIAVariableFramePosition(ctx), 0);
}

TEST_F(FrameTest, ListSuppliesNamedVariables) {
  const int64_t ka = Key("alpha"), kb = Key("a_name_that_is_exactly_32_chars_");
  Push(Collection(ZIA_COLL_STRUCT, {Scalar(1, ka), Scalar(2, kb)}));
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, true, false), 0);
  const int64_t* f = Frame();
  EXPECT_EQ(f[ZIA_FR_NVARS], 2);
  EXPECT_EQ(f[ZIA_FR_NAMED_SLOTS], 2);
  EXPECT_EQ(f[ZIA_FR_NAMES], 0);
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 22 + 10);
  EXPECT_EQ(ctx->dataUsed, 0);
  EXPECT_EQ(Slot(0), Scalar(1));
  EXPECT_EQ(Slot(1), Scalar(2));
  const char* names = reinterpret_cast<const char*>(f + 22 + 2);
  EXPECT_EQ(std::string(names, 32), std::string("alpha") + std::string(27, '\0'));
  EXPECT_EQ(std::string(names + 32, 32), "a_name_that_is_exactly_32_chars_");

  // The list may not come with inputs or an inline function, and must be a list or structure.
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  EXPECT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 1, false, true, false), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, true, false), ZIA_ERR_ILLEGAL);
}

TEST_F(FrameTest, InlineFunctionGetsItsCapturedValueAsFirstInput) {
  // f = @(p, x) with captured p = 7, called with x = 2.
  const std::vector<ZIAUnit> code = ZIABuildCode({0, 1, {1, 2}, {"y", "p", "x"}});
  ASSERT_EQ(ZIAPushTestInline(ctx, code, Scalar(7)), 0);
  const Words inlineValue = ZIAStackObjects(ctx, 1)[0];
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 1, 1, true, false, false), 0);
  EXPECT_EQ(Slot(1), Scalar(7));
  EXPECT_EQ(Slot(2), Scalar(2));
  EXPECT_EQ(Frame()[ZIA_FR_NIN_RECEIVED], 2);
  EXPECT_EQ(Frame()[ZIA_FR_CODE_VALUES], 1);
  EXPECT_EQ(Frame()[ZIA_FR_FUNCTION], ZIA_FN_INLINE);
  EXPECT_LT(Frame()[ZIA_FR_NAMES], -1);
  // The inline value stays just above the slots.
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 22 + 3 + 3);
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], inlineValue);
  // Its names are found from word 21.
  const char* names = reinterpret_cast<const char*>(ZIADataStack(ctx)) - Frame()[ZIA_FR_NAMES];
  EXPECT_STREQ(names + 32 * 2, "x");
}

TEST_F(FrameTest, InlineDefinitionTakesNoInputAndOneOutput) {
  const std::vector<ZIAUnit> code = ZIABuildCode({ZIA_CODE_DEFINITION, 1, {}, {"c"}});
  ASSERT_EQ(ZIAPushTestInline(ctx, code), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 1, 1, true, false, false), ZIA_ERR_TOO_MANY_INPUTS);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 1), 0);
  EXPECT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 2, 0, true, false, false), ZIA_ERR_TOO_MANY_OUTPUTS);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, -1, 0, true, false, false), 0);
  EXPECT_EQ(Frame()[ZIA_FR_NOUT_RETURNED], 1);
  EXPECT_EQ(Frame()[ZIA_FR_NOUT_REQUESTED], -1);
  EXPECT_EQ(ZIAFrameFixedWords(Frame()), 23);
}

// --- Capacity failures of frame creation ------------------------------------------------------------------------

class SmallFrameTest : public FrameTest {
 protected:
  SmallFrameTest() : FrameTest(1 << 16) {}
};

TEST_F(SmallFrameTest, NoDescriptorRoomChangesNothing) {
  const ZIAUnit* code = Install({0, 0, {1}, {"t", "a"}});
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  // Leave room for 22 + 1 words only, one too few for the frame and its input's descriptor.
  const int64_t keep = ctx->descCapacity;
  ctx->descCapacity = ctx->descUsed - 3 + 22 + 2 + 3 - 1;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIANewStackFrame(ctx, &caller, code, 0, 0, 0, 1, false, false, false), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ctx->descCapacity = keep;
}

TEST_F(FrameTest, NoHeapRoomForALaterInputChangesNothing) {
  const ZIAUnit* code = Install({0, 0, {0, 1}, {"a", "b"}});
  // Leave one free block of 200 words: a's block (104 words and a header) fits, b's (99) then does not.
  int64_t filler = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, ctx->varSize - 202, false, &filler), 0);
  double* re = nullptr;
  ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 100, &re, nullptr), 0);
  ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 95, &re, nullptr), 0);
  const int64_t heapBefore = ZIAVarDataUsed(ctx);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIANewStackFrame(ctx, &caller, code, 0, 0, 0, 2, false, false, false), ZIA_ERR_VAR_OVERFLOW);
  const ZIASnapshot after = ZIATakeSnapshot(ctx);
  EXPECT_EQ(after.desc, before.desc);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(after.context, before.context);
  EXPECT_EQ(ZIAVarDataUsed(ctx), heapBefore) << "the block taken for a is given back";
  // Once there is room the same call succeeds.
  ZIAFreeVarData(ctx, filler);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, code, 0, 0, 0, 2, false, false, false), 0);
  EXPECT_EQ((*Slot(0))[1], 100);
  EXPECT_EQ((*Slot(1))[1], 95);
}

// --- Returning -------------------------------------------------------------------------------------------------

struct ReturnCase {
  const char* name;
  int16_t flags;
  std::vector<OptWords> outs;  // the outputs' values (the last is varargout with ZIA_CODE_VARARGOUT)
  int64_t nOut;                // requested
  int code;
  std::vector<Words> pushed;   // stack objects after the return, deepest first
};

Words Cell(const std::vector<double>& values) {
  std::vector<Words> e = {{ZIA_KIND_BINARY, 6, ZIA_TAG_TYPED_ARRAY, 0, 8, 2, 1, 2, 1, int64_t(values.size())}};
  for (double v : values) e.push_back(Scalar(v));
  return Collection(ZIA_COLL_CELL_ARRAY, e);
}
std::vector<Words> Pushed(const std::vector<double>& deepestFirst) {
  std::vector<Words> r;
  for (double v : deepestFirst) r.push_back(StackForm(Scalar(v)));
  return r;
}
std::vector<double> Range(double from, double to) {
  std::vector<double> r;
  for (double v = from; v <= to; ++v) r.push_back(v);
  return r;
}
std::vector<double> Reversed(std::vector<double> v) { return {v.rbegin(), v.rend()}; }
std::vector<OptWords> Defined(const std::vector<double>& values) {
  std::vector<OptWords> r;
  for (double v : values) r.push_back(Scalar(v));
  return r;
}

void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class ReturnTable : public FrameTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnTable, PushesOutputsFirstOnTopOrFailsWithoutChange) {
  const ReturnCase& c = GetParam();
  ZIATestFunction fn{c.flags, int16_t(c.outs.size()), {}, {}};
  for (size_t i = 0; i < c.outs.size(); ++i) fn.names.push_back("o" + std::to_string(i));
  fn.names.push_back("local");
  const int64_t heapBefore = ZIAVarDataUsed(ctx);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, Install(fn), 0, 0, c.nOut, 0, false, false, false), 0);
  for (size_t i = 0; i < c.outs.size(); ++i)
    if (c.outs[i]) SetSlot(int64_t(i), *c.outs[i]);
  SetSlot(int64_t(c.outs.size()), Scalar(99));
  ASSERT_EQ(ZIA_PushReal(ctx, 42), 0);  // a leftover value above the frame

  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  const int rc = ZIAPopStackFrame(ctx);
  ASSERT_EQ(rc, c.code);
  if (rc) {
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    return;
  }
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_CODE);
  EXPECT_EQ(ctx->pc.offset, 1234);
  EXPECT_EQ(ZIAStackObjects(ctx, int64_t(c.pushed.size())), c.pushed);
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 3 * int64_t(c.pushed.size()));
  EXPECT_EQ(ZIAVarDataUsed(ctx), heapBefore) << "every local block is freed";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReturnTable,
    ::testing::Values(
        ReturnCase{"TwoOutputsFirstOnTop", 0, {Scalar(10), Scalar(20)}, 2, 0, Pushed({20, 10})},
        ReturnCase{"SecondUndefined", 0, {Scalar(10), std::nullopt}, 2, ZIA_ERR_UNDEF_VAR, {}},
        ReturnCase{"NotSaidFirstDefined", 0, {Scalar(10), std::nullopt}, -1, 0, Pushed({10})},
        ReturnCase{"NotSaidFirstUndefinedGivesVoid", 0, {std::nullopt, Scalar(20)}, -1, 0, {kVoid}},
        ReturnCase{"ExpressionStatementPushesNothing", 0, {std::nullopt, std::nullopt}, 0, 0, {}},
        ReturnCase{"NoOutputsGivesVoid", 0, {}, -1, 0, {kVoid}},
        ReturnCase{"Varargout", ZIA_CODE_VARARGOUT, {List({1, 2, 3})}, 2, 0, Pushed({2, 1})},
        ReturnCase{"VarargoutTooShort", ZIA_CODE_VARARGOUT, {List({1, 2, 3})}, 4, ZIA_ERR_VARARGOUT_SHORT, {}},
        ReturnCase{"VarargoutUndefinedCountsNone", ZIA_CODE_VARARGOUT, {std::nullopt}, 1, ZIA_ERR_VARARGOUT_SHORT, {}},
        ReturnCase{"VarargoutNotACollection", ZIA_CODE_VARARGOUT, {Scalar(1)}, 1, ZIA_ERR_BAD_VARARGOUT, {}},
        ReturnCase{"VarargoutNotSaid", ZIA_CODE_VARARGOUT, {List({1, 2})}, -1, 0, Pushed({1})},
        ReturnCase{"VarargoutNotSaidEmpty", ZIA_CODE_VARARGOUT, {List({})}, -1, 0, {kVoid}},
        ReturnCase{"VarargoutCellSkipsItsSize", ZIA_CODE_VARARGOUT, {Cell({7, 8})}, 2, 0, Pushed({8, 7})},
        ReturnCase{"FixedThenVarargout", ZIA_CODE_VARARGOUT, {Scalar(5), List({6, 7})}, 3, 0, Pushed({7, 6, 5})},
        ReturnCase{"FixedOnly", ZIA_CODE_VARARGOUT, {Scalar(5), std::nullopt}, 1, 0, Pushed({5})},
        // More values than the frame's fixed words: the slots must survive the descriptors written over them.
        ReturnCase{"ManyVarargoutElements", ZIA_CODE_VARARGOUT, {Scalar(1), Scalar(2), List(Range(3, 14))}, 14, 0,
                   Pushed(Reversed(Range(1, 14)))},
        ReturnCase{"ManyOutputs", 0, Defined(Range(1, 12)), 12, 0, Pushed(Reversed(Range(1, 12)))}),
    [](const ::testing::TestParamInfo<ReturnCase>& i) { return std::string(i.param.name); });

TEST_F(FrameTest, ReturnFromTheHostFrameStopsTheCode) {
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, Install({0, 1, {}, {"y"}}), 0, 0, 1, 0, false, false, false), 0);
  SetSlot(0, Scalar(3));
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 1, {}, 88};
  ASSERT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ctx->pc.simple, 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1), Pushed({3}));
  // Nothing to return from: the program counter stops.
  ctx->currentFrame = -1;
  ctx->pc.areaKind = ZIA_AREA_CODE;
  EXPECT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
}

TEST_F(FrameTest, OutputLinkedToAGlobalReturnsTheSharedValue) {
  // Function-table entry 1 holds a shared variable whose value block is made here.
  int64_t shared = 0;
  const Words v = Scalar(8);
  ASSERT_EQ(ZIAStoreValueBlock(ctx, v.data(), v.data() + 4, &shared), 0);
  int64_t* entry = ZIAFunctionTable(ctx) + ZIA_FN_ENTRY_WORDS;
  entry[0] = ZIA_FN_KIND_SHARED_VAR;
  entry[2] = shared;
  ctx->fnTableUsed = 2;
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, Install({0, 1, {}, {"g"}}), 0, 0, 1, 0, false, false, false), 0);
  SetSlot(0, {ZIA_KIND_VARREF, 7, 0, 0, 0, ZIA_REF_KIND_LINK, 1, 0, 0, 0, 0});
  ASSERT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1), Pushed({8}));
  EXPECT_EQ(entry[2], shared);
  EXPECT_TRUE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[shared - 1])) << "the shared value outlives the function";
}

// A function frame in an engine of `size` bytes (the block has `room` to grow into) whose first slot holds a
// column of `extra` values more than the data stack can take.
struct BigOutputFrame {
  std::vector<int64_t> block;
  ZIAContext* ctx = nullptr;
  Words big;
  int64_t n = 0;
  void Start(int64_t size, int64_t room, const ZIATestFunction& fn, int64_t extra) {
    block.assign(size_t(room / 8), 0);
    ASSERT_EQ(ZIA_New(block.data(), size, &ctx), 0);
    ZIA_CreateBaseWorkspace(ctx);
    const int64_t offset = ZIAAppendTestCode(ctx, ZIABuildCode(fn));
    const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 50};
    ASSERT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + offset, 0, 0, fn.nOutputs, 0, false, false, false), 0);
    n = ctx->dataCapacity + extra;
    ASSERT_LT(n + 20, ctx->varSize);
    big = {0, n, n, 0};
    for (int64_t i = 0; i < n; ++i) big.push_back(ZIADoubleBits(double(i)));
    int64_t* slots = ZIAFrameSlots(ZIAFrameAt(ctx, ctx->currentFrame));
    ASSERT_EQ(ZIAStoreValueBlock(ctx, big.data(), big.data() + 4, &slots[0]), 0);
  }
};

// The decision on returning: a return that lacks room changes nothing and succeeds once the block has grown.
TEST(FrameReturnRoom, FailedReturnChangesNothingAndSucceedsAfterGrowth) {
  constexpr int64_t kSize = 1 << 16, kRoom = 1 << 18;
  // The first output is larger than the whole data stack; it lives in the heap.
  BigOutputFrame f;
  ASSERT_NO_FATAL_FAILURE(f.Start(kSize, kRoom, {0, 2, {}, {"big", "small", "tmp"}}, 1));
  ZIAContext* ctx = f.ctx;
  const Words& big = f.big;
  const int64_t n = f.n;
  int64_t* slots = ZIAFrameSlots(ZIAFrameAt(ctx, ctx->currentFrame));
  const Words small = Scalar(5);
  ASSERT_EQ(ZIAStoreValueBlock(ctx, small.data(), small.data() + 4, &slots[1]), 0);
  ASSERT_EQ(ZIAStoreValueBlock(ctx, small.data(), small.data() + 4, &slots[2]), 0);

  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(ZIAPopStackFrame(ctx), ZIA_ERR_DATA_OVERFLOW_VAR);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << "stacks, heap, frame and program counter untouched";

  // The host grows the block in place for the data stack and retries.
  ASSERT_EQ(ZIA_Flatten(ctx), 0);
  ASSERT_EQ(ZIA_Unflatten(ctx, kRoom, ZIA_ERR_DATA_OVERFLOW_VAR), 0);
  ASSERT_GT(ctx->dataCapacity, n);
  ASSERT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->pc.offset, 50);
  const auto objects = ZIAStackObjects(ctx, 2);
  EXPECT_EQ(objects[0], StackForm(small)) << "the second output is deeper";
  EXPECT_EQ(objects[1], StackForm(big)) << "the first output is on top";
  EXPECT_EQ(ZIAVarDataUsed(ctx), 0);
}

// A single output returned by the short path: the failed check says what it lacked, and one growth sized by
// it is enough.
TEST(FrameReturnRoom, OneOutputShortOfRoomAsksForWhatItLacks) {
  constexpr int64_t kSize = 1 << 16, kRoom = 1 << 20;
  BigOutputFrame f;
  ASSERT_NO_FATAL_FAILURE(f.Start(kSize, kRoom, {0, 1, {}, {"big"}}, 100));
  ZIAContext* ctx = f.ctx;
  const Words& big = f.big;
  const int64_t n = f.n;

  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  ctx->shortfallBytes = 0;
  EXPECT_EQ(ZIAPopStackFrame(ctx), ZIA_ERR_DATA_OVERFLOW_VAR);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_GE(ctx->shortfallBytes, 8 * (n - (ctx->dataCapacity - ctx->dataUsed)));
  const int64_t grown = ZIA_GrowthRequest(ctx, kSize);
  ASSERT_GT(grown, kSize);
  ASSERT_LE(grown, kRoom);
  ASSERT_EQ(ZIA_Flatten(ctx), 0);
  ASSERT_EQ(ZIA_Unflatten(ctx, grown, ZIA_ERR_DATA_OVERFLOW_VAR), 0);
  ASSERT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], StackForm(big));
}

TEST_F(SmallFrameTest, ReturnWithoutDescriptorRoomChangesNothing) {
  ZIATestFunction fn{ZIA_CODE_VARARGOUT, 1, {}, {"varargout"}};
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, Install(fn), 0, 0, 0, 0, false, false, false), 0);
  const int64_t count = (ctx->descCapacity - ctx->currentFrame) / 7 + 1;
  std::vector<Words> empties(size_t(count), Words{0, 0, 0, 0});
  SetSlot(0, Collection(ZIA_COLL_LIST, empties));
  Frame()[ZIA_FR_NOUT_REQUESTED] = count;
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(ZIAPopStackFrame(ctx), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // One value fewer fits.
  Frame()[ZIA_FR_NOUT_REQUESTED] = count - 1;
  EXPECT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 3 * (count - 1));
}

TEST_F(FrameTest, BaseWorkspaceNeverReturns) {
  EXPECT_EQ(ZIAPopStackFrame(ctx), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(ZIARemoveStackFrame(ctx), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(ctx->currentFrame, 0);
}

// --- Resumable extension rows -----------------------------------------------------------------------------------

struct Reentry {
  static inline int64_t opcode, nIn, nOut, calls;
  static int Fn(ZIAContext*, int64_t op, int64_t in, int64_t out) {
    opcode = op, nIn = in, nOut = out, ++calls;
    return 77;
  }
};

TEST_F(FrameTest, FrameAskingForReentryCallsTheExtensionRowAgain) {
  // The caller's code: an extension call [360 + 5, nargin 2, nargout 1]; the frame returns after it.
  const int64_t at = ZIAAppendTestCode(ctx, {ZIAUnit(ZIA_OP_FIRST_EXTENSION + 5), 2, 1});
  const ZIAProgramCounter after{ZIA_AREA_CODE, 0, {}, ZIAUnitsToBytes(at + 3)};
  const ZIAUnit* code = Install({0, 1, {}, {"y"}});
  const ZIAReentryFn saved = ZIAFrameReentry;
  ZIAFrameReentry = &Reentry::Fn;
  Reentry::calls = 0;

  ASSERT_EQ(ZIANewStackFrame(ctx, &after, code, 0, 0, 1, 0, false, false, true), 0);
  SetSlot(0, Scalar(1));
  EXPECT_EQ(ZIAPopStackFrame(ctx), 77);
  EXPECT_EQ(Reentry::calls, 1);
  EXPECT_EQ(Reentry::opcode, ZIA_OP_FIRST_EXTENSION + 5);
  EXPECT_EQ(Reentry::nIn, -2) << "-1 - one returned value";
  EXPECT_EQ(Reentry::nOut, 1);
  EXPECT_EQ(ZIAStackObjects(ctx, 1), Pushed({1}));

  // Expression code ending with endCode re-enters with the kept values.
  ASSERT_EQ(ZIANewStackFrame(ctx, &after, nullptr, 0, 0, 2, 0, false, false, true), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 4), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 5), 0);
  EXPECT_EQ(ZIARemoveStackFrame(ctx), 77);
  EXPECT_EQ(Reentry::nIn, -3);

  // Entered from the host there is nothing to re-enter; without the interpreter's entry it is 12.
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, code, 0, 0, 0, 0, false, false, true), 0);
  EXPECT_EQ(ZIAPopStackFrame(ctx), 0);
  ZIAFrameReentry = nullptr;
  ASSERT_EQ(ZIANewStackFrame(ctx, &after, code, 0, 0, 0, 0, false, false, true), 0);
  EXPECT_EQ(ZIAPopStackFrame(ctx), ZIA_ERR_ILLEGAL);
  ZIAFrameReentry = saved;
  EXPECT_EQ(Reentry::calls, 2);
}

// --- Ending expression code and unwinding -----------------------------------------------------------------------

TEST_F(FrameTest, EndCodeKeepsTheRequestedTopValuesAndNoDeadWords) {
  // Code held in an inline value stays above the frame; the code leaves three values, one is kept.
  const std::vector<ZIAUnit> code = ZIABuildCode({ZIA_CODE_DEFINITION, 1, {}, {"c"}});
  ASSERT_EQ(ZIA_PushReal(ctx, 100), 0);  // below the call, stays
  ASSERT_EQ(ZIAPushTestInline(ctx, code), 0);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 1, 0, true, false, false), 0);
  const int64_t frameData = ctx->dataUsed;
  SetSlot(0, Scalar(9));
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  ASSERT_EQ(ZIA_PushComplex(ctx, 3, 4), 0);
  ASSERT_EQ(ZIARemoveStackFrame(ctx), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->pc.offset, 1234);
  EXPECT_EQ(ZIAStackObjects(ctx, 2), (std::vector<Words>{StackForm(Scalar(100)), Words{1, 2, 1, ZIADoubleBits(3), ZIADoubleBits(4)}}));
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 6);
  EXPECT_EQ(ctx->dataUsed, 1 + 2) << "the inline value's words were given back";
  EXPECT_GT(frameData, 3);
  EXPECT_EQ(ZIAVarDataUsed(ctx), 0);

  // With fewer values than asked for, only the frame's own values are never kept.
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 5, 0, false, false, false), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 6), 0);
  ASSERT_EQ(ZIARemoveStackFrame(ctx), 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1), Pushed({6}));
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + 9);
}

class CleanStackTest : public FrameTest {
 protected:
  // base workspace, then three nested frames each with a local and a value above it.
  void Nest() {
    const ZIAUnit* code = Install({0, 0, {}, {"t"}});
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(ZIANewStackFrame(ctx, &caller, code, 0, 0, 0, 0, false, false, false), 0);
      positions.push_back(ctx->currentFrame);
      SetSlot(0, Scalar(i));
      ASSERT_EQ(ZIA_PushReal(ctx, i), 0);
    }
  }
  std::vector<int64_t> positions;
};

TEST_F(CleanStackTest, MarkZeroKeepsTheBaseWorkspace) {
  ZIAFrameSlots(ZIAFrameAt(ctx, 0))[0] = 7;  // the base workspace's slots are left alone
  Nest();
  ctx->pc.areaKind = ZIA_AREA_CODE;
  EXPECT_EQ(ZIA_CleanStack(ctx, 0), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS);
  EXPECT_EQ(ctx->dataUsed, 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ZIAVarDataUsed(ctx), 0);
  EXPECT_EQ(ZIAFrameSlots(ZIAFrameAt(ctx, 0))[0], 7);
  EXPECT_EQ(ZIA_CleanStack(ctx, 0), 0) << "again: nothing to do";
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS);
}

TEST_F(CleanStackTest, PositiveMarkStopsBelowIt) {
  Nest();
  ctx->pc.areaKind = ZIA_AREA_CODE;
  EXPECT_EQ(ZIA_CleanStack(ctx, positions[1]), 0);
  EXPECT_EQ(ctx->currentFrame, positions[0]);
  EXPECT_EQ(ctx->descUsed, positions[1]);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_CODE) << "only mark 0 stops the code";
  EXPECT_EQ(ZIAStackObjects(ctx, 1), Pushed({0})) << "the value above the kept frame stays";
}

TEST_F(CleanStackTest, MarkMinusOneStopsAtASuspendedFrame) {
  Nest();
  ZIAFrameAt(ctx, positions[0])[ZIA_FR_SUSPEND_KIND] = ZIA_AREA_CODE;
  EXPECT_EQ(ZIA_CleanStack(ctx, -1), 0);
  EXPECT_EQ(ctx->currentFrame, positions[0]);
  ZIAFrameAt(ctx, positions[0])[ZIA_FR_SUSPEND_KIND] = 0;
  EXPECT_EQ(ZIA_CleanStack(ctx, -1), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ZIA_GetContext(ctx, nullptr), ZIA_BASE_WORKSPACE_WORDS);
}

// The base workspace grows under the three frames and their values: its slots and names stay, the new slots
// are undefined and unnamed, the frames above move up whole and the chain from the current frame still
// reaches it; the last free descriptor words are never taken.
TEST_F(CleanStackTest, TheBaseWorkspaceGrowsUnderRunningFrames) {
  int64_t* slots = ZIAFrameSlots(ZIAFrameAt(ctx, 0));
  slots[0] = 7;
  const int64_t capacity = ZIAFrameAt(ctx, 0)[ZIA_FR_NAMED_SLOTS];
  Nest();
  const std::vector<Words> values = ZIAStackObjects(ctx, 1);
  const int64_t used = ctx->descUsed, extra = 3, moved = 5 * extra;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_FALSE(ZIAGrowNamedSlots(ctx, 0, extra, ctx->descCapacity - used - moved + 1));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));

  ASSERT_TRUE(ZIAGrowNamedSlots(ctx, 0, extra, ctx->descCapacity - used - moved));
  const int64_t* base = ZIAFrameAt(ctx, 0);
  EXPECT_EQ(base[ZIA_FR_NAMED_SLOTS], capacity + extra);
  EXPECT_EQ(ctx->descUsed, used + moved);
  EXPECT_EQ(ctx->currentFrame, positions[2] + moved);
  slots = ZIAFrameSlots(ZIAFrameAt(ctx, 0));
  EXPECT_EQ(slots[0], 7);
  const char* names = reinterpret_cast<const char*>(slots + capacity + extra);
  EXPECT_STREQ(names, "ans");
  for (int64_t i = capacity; i < capacity + extra; ++i) {
    EXPECT_EQ(slots[i], -1);
    EXPECT_EQ(names[ZIA_VAR_NAME_BYTES * i], 0);
  }
  std::vector<int64_t> chain;
  for (int64_t f = ctx->currentFrame; f >= 0; f = ZIAPreviousFrame(ZIAFrameAt(ctx, f), f)) chain.push_back(f);
  EXPECT_EQ(chain, (std::vector<int64_t>{positions[2] + moved, positions[1] + moved, positions[0] + moved, 0}));
  EXPECT_TRUE(ZIAFrameChainHolds(ctx, ctx->currentFrame));
  EXPECT_EQ(ZIAStackObjects(ctx, 1), values);
  for (int i = 0; i < 3; ++i) {
    const int64_t index = ZIAFrameSlots(ZIAFrameAt(ctx, positions[size_t(i)] + moved))[0];
    EXPECT_EQ(ZIALoadDouble(ZIAVarMem(ctx) + index + 4), double(i)) << "the local of frame " << i;
  }
  EXPECT_EQ(ZIA_CleanStack(ctx, 0), 0);
  EXPECT_EQ(ctx->descUsed, ZIA_BASE_WORKSPACE_WORDS + moved);
  EXPECT_EQ(ZIAVarDataUsed(ctx), 0) << "every frame's variable was found and freed";
}

TEST(FrameCleanStack, WithoutBaseWorkspaceRemovesEveryFrame) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  EXPECT_EQ(ZIA_CleanStack(ctx, 0), 0);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->descUsed, 0);
}

// --- Queries ---------------------------------------------------------------------------------------------------

TEST_F(FrameTest, NarginNargout) {
  const ZIAUnit* code = Install(TestFn(kFnAB));
  auto pushed = [&](int64_t selector) {
    EXPECT_EQ(MS_pushnarginout(ctx, selector), 0);
    const double v = ZIALoadDouble(ZIAPayloadAt(ctx, 0));
    ZIA_RemoveObjects(ctx, 0, 1);
    return v;
  };
  // f(1, b=2) as an expression statement: one input received, no output asked for.
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushKey(ctx, Key("b")), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, code, 0, 0, 0, 3, false, false, false), 0);
  EXPECT_EQ(pushed(0), 1);
  EXPECT_EQ(pushed(1), 0);
  ASSERT_EQ(ZIAPopStackFrame(ctx), 0);
  // Not said: -1 counts as 0.
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, code, 0, 0, -1, 0, false, false, false), 0);
  EXPECT_EQ(pushed(1), 0);
  ZIA_CleanStack(ctx, 0);
  ctx->currentFrame = -1;
  EXPECT_EQ(pushed(0), 0);

  // Counts of another function need the function manager: a clear error, the stack unchanged.
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_pushnarginout1(ctx, 0, 0), ZIA_ERR_UNDEF_FUN);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

TEST_F(FrameTest, InFunctionAndSandbox) {
  EXPECT_FALSE(ZIA_IsInFunction(ctx));
  // Code without variables run from the base workspace is not in a function.
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  EXPECT_FALSE(ZIA_IsInFunction(ctx));
  ZIA_EnableSandbox(ctx);
  EXPECT_EQ(Frame()[ZIA_FR_SANDBOX], 1);
  // A function called from that code is, and inherits the sandbox.
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, Install({0, 0, {}, {"t"}}), 0, 0, 0, 0, false, false, false), 0);
  EXPECT_TRUE(ZIA_IsInFunction(ctx));
  EXPECT_EQ(Frame()[ZIA_FR_SANDBOX], 1);

  ZIATestEngine bare;
  EXPECT_FALSE(ZIA_IsInFunction(bare.ctx()));
  ZIA_EnableSandbox(bare.ctx());  // no frame: nothing happens
  ASSERT_EQ(ZIANewStackFrame(bare.ctx(), nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
  EXPECT_TRUE(ZIA_IsInFunction(bare.ctx())) << "the bottom frame is not a base workspace";
}

// The variable frame seen from code without variables (eval, a call stub) running above each kind of frame: the
// walk passes frames of code that is no function, and ends at a function call's frame, with or without
// variables. A handler fragment (inline code without a name table) is no call; a code frame keeps passing when a
// failed compile left a function index in it.
TEST_F(FrameTest, TheVariableFrameNeverLiesPastAFunctionCall) {
  struct Case {
    const char* name;
    bool hasVariable;
    int64_t function, codeValues, names;
    bool stops;
  } cases[] = {
      {"user function with a variable", true, 3, 0, 0, true},
      {"user function without variables", false, 3, 0, 0, true},
      {"inline function without variables", false, ZIA_FN_INLINE, 1, -8, true},
      {"handler fragment", false, ZIA_FN_INLINE, 1, -1, false},
      {"eval code", false, ZIA_FN_NONE, 1, -1, false},
      {"code frame a failed compile marked", false, 3, 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZIA_CleanStack(ctx, 0), 0);
    const ZIATestFunction fn = c.hasVariable ? ZIATestFunction{0, 0, {}, {"t"}} : ZIATestFunction{0, 0, {}, {}};
    ASSERT_EQ(ZIANewStackFrame(ctx, &caller, Install(fn), 0, 0, 0, 0, false, false, false), 0);
    const int64_t middle = ctx->currentFrame;
    Frame()[ZIA_FR_FUNCTION] = c.function;
    Frame()[ZIA_FR_CODE_VALUES] = c.codeValues;
    if (c.codeValues == 1) Frame()[ZIA_FR_NAMES] = c.names;  // code on the stack; a function keeps its table
    ASSERT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 0, 0, false, false, false), 0);
    const int64_t expected = c.hasVariable ? middle : c.stops ? -1 : 0;
    EXPECT_EQ(ZIAVariableFramePosition(ctx), expected);
    EXPECT_EQ(ZIAInFunctionWithoutVariables(ctx), c.stops && !c.hasVariable);
    EXPECT_EQ(ZIA_IsInFunction(ctx), c.stops);
    EXPECT_EQ(ZIAVarSlot(ctx, 0) != nullptr, expected >= 0);
    // Names come from the same frame: the function's own, the base workspace's "ans", or none.
    const char* name = ZIAGetName(ctx, 0);
    EXPECT_STREQ(name ? name : "(none)", c.hasVariable ? "t" : c.stops ? "(none)" : "ans");
  }
}

TEST_F(FrameTest, ProgramCounterFollowsItsArea) {
  struct Case {
    int32_t kind;
    const void* base;
  };
  const Case cases[] = {{ZIA_AREA_CODE, ZIACodeArea(ctx)},
                        {ZIA_AREA_DATA_STACK, ZIADataStack(ctx)},
                        {ZIA_AREA_VARIABLES, ZIAVarMem(ctx)},
                        {ZIA_AREA_STATIC, sZIABaseStaticBase}};
  for (const Case& c : cases) {
    ctx->pc = ZIAProgramCounter{c.kind, 1, {}, 40};
    EXPECT_EQ(static_cast<const void*>(ZIAGetProgramCounter(ctx)), static_cast<const char*>(c.base) + 40) << c.kind;
    ZIAChangeProgramCounterOffset(ctx, static_cast<const char*>(c.base) + 64);
    EXPECT_EQ(ctx->pc.offset, 64);
  }
  for (int32_t kind : {ZIA_AREA_NONE, ZIA_AREA_UNUSED}) {
    ctx->pc = ZIAProgramCounter{kind, 0, {}, 40};
    EXPECT_EQ(ZIAGetProgramCounter(ctx), nullptr);
    ZIAChangeProgramCounterOffset(ctx, ZIACodeArea(ctx));
    EXPECT_EQ(ctx->pc.offset, 40);
  }
  ctx->pc = ZIAProgramCounter{ZIA_AREA_DATA_STACK, 1, {}, 24};
  int64_t saved[2];
  ZIA_GetPC(ctx, saved);
  EXPECT_EQ(saved[0], ZIA_AREA_DATA_STACK);
  EXPECT_EQ(saved[1], 24);
  ctx->pc = ZIAProgramCounter{};
  ctx->pc.simple = 1;
  ZIA_RestorePC(ctx, saved);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_DATA_STACK);
  EXPECT_EQ(ctx->pc.offset, 24);
  EXPECT_EQ(ctx->pc.simple, 0);
}

// --- Abort tests -----------------------------------------------------------------------------------------------

struct AbortLog {
  std::string calls;
  static int Row(ZIAContext*, void* param) {
    auto* tag = static_cast<std::pair<AbortLog*, char>*>(param);
    tag->first->calls += tag->second;
    return 0;
  }
};

TEST_F(FrameTest, AbortTestsCallTheOnAbortRowsInLookupOrder) {
  EXPECT_FALSE(ZIA_CheckAbort(ctx)) << "no callback installed";
  EXPECT_EQ(ZIACheckDebugInterrupt(ctx), ZIA_COME_BACK);

  AbortLog log;
  std::pair<AbortLog*, char> a{&log, 'a'}, b{&log, 'b'}, c{&log, 'c'};
  auto row = [](const char* name, void* param) {
    ZIAXFnStruct r{};
    r.function = ZIAHookFn(&AbortLog::Row);
    r.parameter = param;
    std::strcpy(r.name, name);
    return r;
  };
  ZIAXFnStruct older[] = {row("+onabort", &c), ZIAXFnStruct{}};
  ZIAXFnStruct newer[] = {row("+onabort", &a), row("+other", &log), row("+onabort", &b), ZIAXFnStruct{}};
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, older, true), 0);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, newer, true), 0);
  ZIATestHost host;
  ASSERT_EQ(host.Install(ctx), 0);

  host.abortAfterPolls = 1;  // the first poll says go on, every later one says stop
  EXPECT_FALSE(ZIA_CheckAbort(ctx));
  EXPECT_EQ(log.calls, "");
  EXPECT_TRUE(ZIA_CheckAbort(ctx));
  EXPECT_EQ(log.calls, "abc");
  EXPECT_EQ(ZIACheckDebugInterrupt(ctx), ZIA_HALTED);
  EXPECT_EQ(log.calls, "abcabc");
  host.abortAfterPolls = -1;
  EXPECT_EQ(ZIACheckDebugInterrupt(ctx), ZIA_COME_BACK);
  EXPECT_EQ(host.abortPolls, 4);
}

}  // namespace

// --- The direct push of a call by name ----------------------------------------------------------------------------
// ZIAPushUserCall (and its form that reads some inputs from variables) must leave exactly what the general push
// leaves with the frame words a call of a function-table entry sets: stacks, heap and context alike.

struct DirectCase {
  const char* name;
  ZIATestFunction fn;
  std::vector<Words> args;  // element form; the last nVars of them are read from variables in the second form
  int64_t nOut;
  int64_t nVars;
  bool direct;  // false: the direct push declines and leaves the call to the general path
  bool directFromVariables = false;  // the form reading variables makes it even where the stack form declines
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

class DirectCallTable : public ::testing::TestWithParam<DirectCase> {
 protected:
  // An engine with the case's function as table entry 1 and the arguments pushed (those read from variables
  // kept in the slots of a caller frame instead); gives the callee's header.
  struct Engine {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    const ZIAUnit* header = nullptr;
    std::vector<const int64_t*> vars;
  };
  void Prepare(Engine& e, const DirectCase& c, int64_t nVars) {
    ZIAContext* ctx = e.ctx;
    ZIA_CreateBaseWorkspace(ctx);
    const int64_t offset = ZIAAppendTestCode(ctx, ZIABuildCode(c.fn));
    ASSERT_GT(offset, 0);
    e.header = ZIACodeArea(ctx) + offset;
    int64_t key = 0;
    ASSERT_EQ(ZIA_AddKey(ctx, "callee", -1, 32, &key), 0);
    ZIAFunctionEntry* entry = ZIAFnEntry(ctx, 1);
    *entry = ZIAFunctionEntry{key, 3, offset, 0};
    ctx->fnTableUsed = 2;
    const int64_t nStack = int64_t(c.args.size()) - nVars;
    // The variables: value blocks made in the same order in both engines, so that their heaps agree.
    for (int64_t k = 0; k < int64_t(c.args.size()); ++k) {
      const Words& w = c.args[size_t(k)];
      if (k >= nStack) {
        int64_t index = 0;
        ASSERT_EQ(ZIAStoreValueBlock(ctx, w.data(), w.data() + 4, &index), 0);
        e.vars.push_back(ZIAVarMem(ctx) + index);
      }
    }
    for (int64_t k = 0; k < nStack; ++k) ASSERT_EQ(ZIA_PushObject(ctx, c.args[size_t(k)].data()), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, 4242};
  }
  // Pushes the variables' values too and makes the call through the general push as a call of entry 1 does.
  int GeneralCall(Engine& e, const DirectCase& c) {
    ZIAContext* ctx = e.ctx;
    for (const int64_t* v : e.vars) EXPECT_EQ(ZIA_PushObject(ctx, v), 0);
    const ZIAProgramCounter caller = ctx->pc;
    const ZIACodeHeader h = ZIAReadCodeHeader(e.header);
    const int code = ZIANewStackFrame(ctx, &caller, e.header, 3, 0, c.nOut, int64_t(c.args.size()), false, false, false);
    if (code) return code;
    int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
    frame[ZIA_FR_FUNCTION] = 1;
    if (h.flags & ZIA_CODE_TRUSTED) frame[ZIA_FR_SANDBOX] = 0;
    if (h.flags & ZIA_CODE_SANDBOXED) frame[ZIA_FR_SANDBOX] = 1;
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, ZIAUnitsToBytes((e.header - ZIACodeArea(ctx)) + ZIACodeEntryUnits(h))};
    return ZIA_OK;
  }
  static void ExpectSameEngines(ZIAContext* a, ZIAContext* b) {
    const ZIASnapshot sa = ZIATakeSnapshot(a), sb = ZIATakeSnapshot(b);
    EXPECT_EQ(sa.context, sb.context) << "context words";
    EXPECT_EQ(sa.desc, sb.desc) << "descriptor stack";
    EXPECT_EQ(sa.data, sb.data) << "data stack";
    EXPECT_EQ(sa.vars, sb.vars) << "heap";
    EXPECT_EQ(a->pc.offset, b->pc.offset);
    EXPECT_EQ(a->interp.heapFirstFree, b->interp.heapFirstFree);
  }
};

TEST_P(DirectCallTable, LeavesWhatTheGeneralPushLeaves) {
  const DirectCase& c = GetParam();
  for (int64_t nVars : {int64_t(0), c.nVars}) {
    SCOPED_TRACE(nVars ? "inputs read from variables" : "inputs on the stack");
    Engine general, direct;
    Prepare(general, c, nVars);
    Prepare(direct, c, nVars);
    const ZIASnapshot before = ZIATakeSnapshot(direct.ctx);
    int code = -1;
    const int64_t nIn = int64_t(c.args.size());
    const bool done = nVars ? ZIAPushUserCallWithVars(direct.ctx, 1, nIn, c.nOut, nIn - nVars, direct.vars.data())
                            : ZIAPushUserCall(direct.ctx, 1, nIn, c.nOut, &code);
    ASSERT_EQ(done, c.direct || (nVars > 0 && c.directFromVariables));
    if (!done) {
      EXPECT_TRUE(ZIAUnchangedSince(direct.ctx, before)) << "a declined call changes nothing";
      continue;
    }
    if (!nVars) {
      EXPECT_EQ(code, ZIA_OK);
    }
    ASSERT_EQ(GeneralCall(general, c), ZIA_OK);
    ExpectSameEngines(direct.ctx, general.ctx);
  }
}

const Words kMatrix = {0, 6, 3, 0, ZIADoubleBits(1), ZIADoubleBits(2), ZIADoubleBits(3), ZIADoubleBits(4),
                       ZIADoubleBits(5), ZIADoubleBits(6)};  // 2 x 3

INSTANTIATE_TEST_SUITE_P(
    Frames, DirectCallTable,
    ::testing::Values(
        DirectCase{"TwoInputs", {0, 1, {1, 2}, {"y", "a", "b"}}, {Scalar(1), kMatrix}, 1, 1, true},
        DirectCase{"OutputNotSaid", {0, 1, {1, 2}, {"y", "a", "b"}}, {kMatrix, Scalar(2)}, -1, 2, true},
        DirectCase{"NoOutputs", {0, 0, {0, 1}, {"a", "b"}}, {Scalar(1), Scalar(2)}, -1, 1, true},
        DirectCase{"FewerInputs", {0, 1, {1, 2, 3}, {"y", "a", "b", "c"}}, {kMatrix}, 0, 1, true},
        DirectCase{"InputsInAnyOrderOfSlots", {0, 1, {3, 1, 2}, {"y", "p", "q", "r"}}, {Scalar(1), Scalar(2), kMatrix}, 1, 2,
                   true},
        DirectCase{"IgnoredInput", {0, 1, {ZIA_IGNORED_INPUT, 1}, {"y", "b"}}, {kMatrix, Scalar(2)}, 1, 2, true},
        DirectCase{"NoNameTable", {ZIA_CODE_NO_NAMES, 1, {1}, {}, 2}, {kMatrix}, 1, 1, true},
        DirectCase{"Sandboxed", {ZIA_CODE_SANDBOXED, 1, {1}, {"y", "a"}}, {Scalar(1)}, 1, 1, true},
        DirectCase{"TooManyInputs", {0, 1, {1}, {"y", "a"}}, {Scalar(1), Scalar(2)}, 1, 1, false},
        DirectCase{"TooManyOutputs", {0, 1, {1}, {"y", "a"}}, {Scalar(1)}, 2, 1, false},
        DirectCase{"Varargin", {ZIA_CODE_VARARGIN, 1, {1, 2}, {"y", "a", "varargin"}}, {Scalar(1)}, 1, 1, false, true},
        DirectCase{"VararginGathersVariables", {ZIA_CODE_VARARGIN, 1, {1, 2}, {"y", "a", "varargin"}},
                   {Scalar(1), kMatrix, Scalar(3)}, 1, 2, false, true},
        DirectCase{"VararginOnly", {ZIA_CODE_VARARGIN, 1, {1}, {"y", "varargin"}}, {kMatrix, Scalar(2)}, -1, 2, false,
                   true},
        DirectCase{"VararginTooManyOutputs", {ZIA_CODE_VARARGIN, 1, {1, 2}, {"y", "a", "varargin"}}, {Scalar(1)}, 2, 1,
                   false},
        DirectCase{"KeyInput", {0, 1, {1}, {"y", "a"}}, {{ZIA_KIND_KEY, 0, -1, 0}}, 1, 0, false}),
    [](const ::testing::TestParamInfo<DirectCase>& i) { return std::string(i.param.name); });

// A heap without room for an input: the stack form fails with 5 and nothing changed; the form reading variables
// declines, so that the general path runs the instructions and reports the failure itself.
TEST(DirectCallRoom, NoHeapRoomForAnInput) {
  for (bool fromVars : {false, true}) {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    ZIA_CreateBaseWorkspace(ctx);
    const int64_t offset = ZIAAppendTestCode(ctx, ZIABuildCode({0, 1, {1, 2}, {"y", "a", "b"}}));
    *ZIAFnEntry(ctx, 1) = ZIAFunctionEntry{-1, 0, offset, 0};
    ctx->fnTableUsed = 2;
    int64_t var = 0;
    ASSERT_EQ(ZIAStoreValueBlock(ctx, kMatrix.data(), kMatrix.data() + 4, &var), 0);
    ASSERT_EQ(ZIA_PushObject(ctx, kMatrix.data()), 0);
    if (!fromVars) {
      ASSERT_EQ(ZIA_PushObject(ctx, kMatrix.data()), 0);
    }
    // One free block of 12 words: the last input's block (10 words and a header) fits, the first's then does not.
    int64_t filler = 0;
    ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr) - 13, false, &filler), 0);
    const int64_t heapBefore = ZIAVarDataUsed(ctx);
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    const int64_t* vars[] = {ZIAVarMem(ctx) + var};
    int code = ZIA_OK;
    if (fromVars) {
      EXPECT_FALSE(ZIAPushUserCallWithVars(ctx, 1, 2, 1, 1, vars));
    } else {
      EXPECT_TRUE(ZIAPushUserCall(ctx, 1, 2, 1, &code));
      EXPECT_EQ(code, ZIA_ERR_VAR_OVERFLOW);
    }
    // Free blocks may be split or merged differently; everything else is as it was.
    const ZIASnapshot after = ZIATakeSnapshot(ctx);
    EXPECT_EQ(after.desc, before.desc);
    EXPECT_EQ(after.data, before.data);
    EXPECT_EQ(after.context, before.context);
    EXPECT_EQ(ZIAVarDataUsed(ctx), heapBefore) << "the block taken for the last input is given back";
  }
}

// A frame is left only while the frame chain holds, in every build: a return past a broken chain fails with 12
// and changes nothing; unwinding it goes back to the base workspace.
TEST(FrameChain, ABrokenChainIsNeverLeft) {
  struct Case {
    const char* what;
    void (*breakChain)(ZIAContext* ctx, int64_t position);
  };
  const Case cases[] = {
      {"values taken below the frame",
       [](ZIAContext* ctx, int64_t position) { ctx->descUsed = position + ZIA_FRAME_FIXED_WORDS - 3; }},
      {"a back link before the stack's start",
       [](ZIAContext* ctx, int64_t position) { ZIAFrameAt(ctx, position)[ZIA_FR_BACK_LINK] = position + 5; }},
      {"more slots than the stack holds",
       [](ZIAContext* ctx, int64_t position) { ZIAFrameAt(ctx, position)[ZIA_FR_NVARS] = 1 << 20; }},
      {"a stack past its capacity", [](ZIAContext* ctx, int64_t) { ctx->dataUsed = ctx->dataCapacity + 1; }},
  };
  for (const Case& c : cases) {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    ZIA_CreateBaseWorkspace(ctx);
    ZIATestFunction fn{0, 1, {}, {"y"}};
    fn.body = {ZIA_OP_returnFunction};
    const int64_t offset = ZIAAppendTestCode(ctx, ZIABuildCode(fn));
    ASSERT_GE(offset, 0);
    const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 1234};
    ASSERT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + offset, 0, 0, 1, 0, false, false, false), 0);
    const int64_t position = ctx->currentFrame;
    ASSERT_EQ(ZIA_PushReal(ctx, 7), 0);
    ASSERT_EQ(MS_setvar(ctx, 0), 0) << c.what;
    c.breakChain(ctx, position);
    const int64_t brokenDesc = ctx->descUsed, brokenData = ctx->dataUsed;
    EXPECT_EQ(ZIAPopStackFrame(ctx), ZIA_ERR_ILLEGAL) << c.what;
    EXPECT_EQ(ZIAPopStackFrameIntoAssignedVariable(ctx), ZIA_ERR_ILLEGAL) << c.what;
    EXPECT_EQ(ZIARemoveStackFrame(ctx), ZIA_ERR_ILLEGAL) << c.what;
    EXPECT_EQ(ctx->currentFrame, position) << c.what;
    EXPECT_EQ(ctx->descUsed, brokenDesc) << c.what;
    EXPECT_EQ(ctx->dataUsed, brokenData) << c.what;
    EXPECT_EQ(ZIA_CleanStack(ctx, 0), ZIA_ERR_ILLEGAL) << c.what;
    EXPECT_EQ(ctx->currentFrame, 0) << c.what;
    EXPECT_EQ(ctx->descUsed, ZIAFrameFixedWords(ZIAFrameAt(ctx, 0))) << c.what;
    EXPECT_EQ(ctx->dataUsed, 0) << c.what;
    EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE) << c.what;
    EXPECT_TRUE(ZIAStackBoundsHold(ctx)) << c.what;
  }
}
