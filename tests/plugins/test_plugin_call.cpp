// Calls of simple plug-in functions through the callback record, with functions of this test standing in
// for a plug-in's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_plugin_call.h"
#include "engine/zia_registry.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "interp/full_engine.h"
#include "plugins/input_hook.h"
#include "support/value_makers.h"

namespace {
using namespace zia_test;

// What the stand-in functions were told and saw; reset by the fixture.
struct Seen {
  // The -1 defaults cannot be mistaken for a count handed to a function, so a test that reads -1
  // knows the function was not called.
  int64_t nIn = -1, nOut = -1, calls = 0;
  int pushes = 0;     // scalars 1, 2, ... the function pushes
  // Four general slots: results takes what a callback returned (1 for done, 0 for refused), codes
  // usually the record's errorCode right after it. Some tests put a value read or nOutPushed into
  // codes instead, so read each slot together with the lambda that fills it.
  int results[4] = {};
  int64_t codes[4] = {};
  double re = 0, im = 0;
  int64_t dims[2] = {};
  std::string text;
  bool lastIsStruct = false;
};
// Global because the call takes a plain function pointer: the lambdas below can have no captures
// and so have nowhere else to leave what they saw.
Seen seen;

// Pushes 1, 2, ... without regard to nOut, so a test can make it deliver more or fewer values than
// were asked for. The last number pushed ends on top.
int PushesScalars(ZIAExtCallbacks* cb, int64_t nIn, int64_t nOut) {
  seen.nIn = nIn;
  seen.nOut = nOut;
  for (int k = 1; k <= seen.pushes; ++k)
    if (!cb->cbPushScalar(cb, k, 0)) return 0;
  return 1;
}

struct PluginCall : ZIAFullEngine {
  int64_t baseDepth = 0;  // the base workspace's frame
  void SetUp() override {
    ZIAFullEngine::SetUp();
    // The record outlives a test, so without this reset counts such as calls would run on from the
    // test before.
    seen = Seen{};
    // Must come after the engine's own SetUp, which provides ctx. descUsed counts words, hence the
    // division by the words of one descriptor.
    baseDepth = ctx->descUsed / ZIA_DESC_WORDS;
  }
  // Drops what the test has pushed but nothing of the base frame, which lets one engine serve all
  // rows of a table.
  void Clear() { ZIA_RemoveObjects(ctx, 0, Depth()); }
  // Depth 0 is the top of the stack. A failed read is recorded as a test failure and the function
  // still returns, with whatever re then holds.
  double Real(int64_t depth) {
    double re = 0, im = 0;
    EXPECT_EQ(ZIA_GetComplex(ctx, depth, &re, &im), 0);
    return re;
  }
  int64_t Depth() { return ctx->descUsed / ZIA_DESC_WORDS - baseDepth; }
};

TEST_F(PluginCall, OutputsAreCheckedAndTrimmed) {
  struct Row {
    const char* name;
    int pushes;
    // A negative count means that the caller takes any number of outputs; the function itself is
    // then told 0.
    int64_t nOut;
    int code;
    // Trimming works from the top: with 1, 2, 3 pushed and two asked, 3 goes and 2 is left above
    // 1, hence {2, 1}.
    std::vector<double> topFirst;  // values left; a void is NaN here
  };
  const Row rows[] = {
      {"three pushed, two asked: the first two pushed stay", 3, 2, 0, {2, 1}},
      {"any number asked, none pushed: one void", 0, -1, 0, {NAN}},
      {"any number asked, two pushed: the first stays", 2, -1, 0, {1}},
      {"none asked, none pushed", 0, 0, 0, {}},
      {"two asked, one pushed", 1, 2, ZIA_ERR_TOO_MANY_OUTPUTS, {9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    // The 9 is the call's single input. Successful rows must consume it, while the row that
    // delivers too few outputs must leave it as the only value, which is why its list is {9}.
    ASSERT_EQ(ZIA_PushReal(ctx, 9), 0);
    seen.pushes = row.pushes;
    EXPECT_EQ(ZIA_CallExtFunction(ctx, &PushesScalars, 1, row.nOut), row.code);
    EXPECT_EQ(seen.nIn, 1);
    EXPECT_EQ(seen.nOut, row.nOut < 0 ? 0 : row.nOut);
    // Fatal on a mismatch, since the loop below reads one stack entry for each expected value.
    ASSERT_EQ(Depth(), int64_t(row.topFirst.size()));
    for (size_t d = 0; d < row.topFirst.size(); ++d) {
      // Only NaN differs from itself, so this picks out the entries that stand for a void.
      if (row.topFirst[d] != row.topFirst[d]) EXPECT_TRUE(ZIAObjIsVoid(ZIADescAt(ctx, int64_t(d))));
      else EXPECT_EQ(Real(int64_t(d)), row.topFirst[d]);
    }
  }
}

// A return of 0 means failure. The call then reports the code left by the last failing callback or
// by cbError, and ZIA_ERR_UNKNOWN if there is none. The first row pushes a null before failing, so
// it also shows that outputs already pushed are taken away.
TEST_F(PluginCall, FailingFunctionsGiveTheirCodeAndLeaveTheInputs) {
  struct Row {
    const char* name;
    ZIASimpleFn fn;
    int code;
  };
  const Row rows[] = {
      {"returns 0 without a code", [](ZIAExtCallbacks* cb, int64_t, int64_t) { return cb->cbPushNull(cb) * 0; },
       ZIA_ERR_UNKNOWN},
      {"returns 0 after a failing callback",
       [](ZIAExtCallbacks* cb, int64_t, int64_t) { return cb->cbGetMatrix(cb, 2, nullptr, nullptr, nullptr, nullptr); },
       ZIA_ERR_TOO_FEW_INPUTS},
      {"raises an error of the error table",
       [](ZIAExtCallbacks* cb, int64_t, int64_t) { return cb->cbError(cb, "ZIA:undefFunOrVar", "no good"); },
       ZIA_ERR_UNDEF_FUN_OR_VAR},
      {"returns with a text push open",
       [](ZIAExtCallbacks* cb, int64_t, int64_t) {
         // Returns 1 without calling cbEndPushString, leaving the call itself to finish the
         // two-character text.
         char* out = nullptr;
         if (!cb->cbStartPushString(cb, 2, &out)) return 0;
         out[0] = 'o';
         out[1] = 'k';
         return 1;
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    ASSERT_EQ(ZIA_PushReal(ctx, 4), 0);
    const int code = ZIA_CallExtFunction(ctx, row.fn, 1, 1);
    EXPECT_EQ(code, row.code);
    if (code) {
      // One value, still 4: the outputs of the failed function are gone and its input is back in
      // the caller's hands.
      EXPECT_EQ(Depth(), 1);
      EXPECT_EQ(Real(0), 4);
    } else {
      EXPECT_TRUE(ZIA_IsCharArray(ctx, 0));  // an open text push is closed when the function returns
    }
  }
}

TEST_F(PluginCall, InputsOutsideTheCallAreRefused) {
  ASSERT_EQ(PushAll(ctx, {R(5), R(6)}), 0);
  auto fn = [](ZIAExtCallbacks* cb, int64_t nIn, int64_t) {
    double* re = nullptr;
    int64_t rows = 0, cols = 0;
    // With two inputs this asks for 0, 1, 2 and 3: both valid numbers and the nearest invalid one
    // on each side.
    const int64_t asked[4] = {0, 1, nIn, nIn + 1};
    for (int k = 0; k < 4; ++k) {
      seen.results[k] = cb->cbGetMatrix(cb, asked[k], &rows, &cols, &re, nullptr);
      // On success the slot holds the number read, so 5 and 6 below show which input was reached;
      // on refusal it holds the error code. A success without a data pointer would show as -1.
      seen.codes[k] = seen.results[k] ? (re ? int64_t(*re) : -1) : cb->errorCode;
    }
    // The last cbGetMatrix above was refused, yet the call must give 0: a refusal that the
    // function handles itself does not fail the call, because the return value decides.
    return cb->cbPushScalar(cb, 0, 0);
  };
  ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 2, 1), 0);
  EXPECT_EQ(seen.results[0], 0);
  EXPECT_EQ(seen.codes[0], ZIA_ERR_TOO_FEW_INPUTS);
  EXPECT_EQ(seen.codes[1], 5);  // input 1 is the deepest
  EXPECT_EQ(seen.codes[2], 6);
  EXPECT_EQ(seen.results[3], 0);
  EXPECT_EQ(seen.codes[3], ZIA_ERR_TOO_FEW_INPUTS);
}

TEST_F(PluginCall, GetScalarReadsEveryNumericClass) {
  struct Row {
    const char* name;
    Maker value;
    int code;
    double re, im;
  };
  // The unsigned rows use values that would turn negative if read as signed: 4,000,000,000 is
  // above 2^31 - 1, and 2^63 + 2048 has the top bit set. Doubles between 2^63 and 2^64 lie 2048
  // apart, so the latter converts exactly and can be compared with ==.
  const Row rows[] = {
      {"uint32 4,000,000,000", Int(4, true, {1, 1}, {4000000000}), 0, 4e9, 0},
      {"uint64 2^63 + 2048", Int(8, true, {1, 1}, {int64_t(0x8000000000000800ull)}), 0, 9223372036854777856.0, 0},
      {"int8 -5", Int(1, false, {1, 1}, {-5}), 0, -5, 0},
      {"single 1.5", Single({1, 1}, {1.5f}), 0, 1.5, 0},
      {"complex single", Single({1, 1}, {0.25f}, {-2.0f}), 0, 0.25, -2},
      {"double complex", C(2, 3), 0, 2, 3},
      {"double 1x2", Mat(1, 2, {1, 2}), ZIA_ERR_NON_SCALAR_ARG, 0, 0},
      {"int16 1x3", Int(2, false, {1, 3}, {1, 2, 3}), ZIA_ERR_NON_SCALAR_ARG, 0, 0},
      {"character", Str("a"), ZIA_ERR_WRONG_ARG_TYPE, 0, 0},
      {"list", Coll(ZIA_COLL_LIST), ZIA_ERR_WRONG_ARG_TYPE, 0, 0},
  };
  auto fn = [](ZIAExtCallbacks* cb, int64_t, int64_t) {
    seen.results[0] = cb->cbGetScalar(cb, 1, &seen.re, &seen.im);
    seen.codes[0] = cb->errorCode;
    // Pushes an output whatever cbGetScalar answered, so the outer call succeeds and the refusal
    // is judged by the saved code alone.
    return cb->cbPushLogical(cb, 1);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    // Clears re and im, so that a row cannot pass on numbers left by the row before.
    seen = Seen{};
    ASSERT_EQ(row.value(ctx), 0);
    ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 1, 1), 0);
    EXPECT_EQ(seen.codes[0], row.code);
    EXPECT_EQ(seen.results[0], row.code ? 0 : 1);
    if (!row.code) {
      EXPECT_EQ(seen.re, row.re);
      EXPECT_EQ(seen.im, row.im);
    }
  }
}

TEST_F(PluginCall, PushArrayAsksHowMuchFits) {
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  // Both counters are in 8-byte words. The free room is taken before the call, as the function
  // pushes nothing before it asks.
  const int64_t freeBytes = 8 * (ctx->dataCapacity - ctx->dataUsed);
  auto fn = [](ZIAExtCallbacks* cb, int64_t, int64_t) {
    // One dimension of -1 turns the push into a question: the callback writes the largest size
    // that fits into that place, returns 1 and pushes nothing. Two unknown dimensions have no
    // single answer and are refused, as is a real element of 3 bytes.
    seen.dims[0] = 3;
    seen.dims[1] = -1;
    void* data = &seen;
    seen.results[0] = cb->cbPushArray(cb, 2, seen.dims, 8, ZIA_SIMPLE_REAL, &data);
    seen.codes[0] = cb->nOutPushed;
    int64_t twoAsked[2] = {-1, -1};
    seen.results[1] = cb->cbPushArray(cb, 2, twoAsked, 8, ZIA_SIMPLE_REAL, &data);
    seen.codes[1] = cb->errorCode;
    int64_t dims[1] = {2};
    seen.results[2] = cb->cbPushArray(cb, 1, dims, 3, ZIA_SIMPLE_REAL, &data);
    seen.codes[2] = cb->errorCode;
    return cb->cbPushLogical(cb, 0);
  };
  ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 1, 1), 0);
  EXPECT_EQ(seen.results[0], 1);
  EXPECT_EQ(seen.dims[0], 3);
  // A column takes 3 * 8 = 24 bytes and the division rounds down: 1000 free bytes would give 41
  // columns, with 16 bytes left over.
  EXPECT_EQ(seen.dims[1], freeBytes / 24);  // columns of three doubles in the free room
  EXPECT_EQ(seen.codes[0], 0);              // nothing pushed
  EXPECT_EQ(seen.codes[1], ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(seen.codes[2], ZIA_ERR_ILLEGAL);
}

TEST_F(PluginCall, PushesOfEveryKindAndTheirRefusals) {
  // Pushes three outputs in the order int16 array, complex row, text, and reverses them at the
  // end. The data of each array is filled in through the pointer that its push hands back.
  auto fn = [](ZIAExtCallbacks* cb, int64_t, int64_t) {
    int64_t dims[3] = {2, 1, 2};
    void* data = nullptr;
    if (!cb->cbPushArray(cb, 3, dims, 2, ZIA_SIMPLE_INT, &data)) return 0;
    const int16_t values[4] = {-1, 2, -3, 4};
    std::memcpy(data, values, sizeof values);
    int64_t row[2] = {1, 2};
    if (!cb->cbPushArray(cb, 2, row, 8, ZIA_SIMPLE_COMPLEX, &data)) return 0;
    // Complex data is laid out as all real parts followed by all imaginary parts, so these four
    // doubles are 1+10i and 2+20i.
    const double parts[4] = {1, 2, 10, 20};
    std::memcpy(data, parts, sizeof parts);
    char* text = nullptr;
    if (!cb->cbStartPushString(cb, 3, &text)) return 0;
    std::memcpy(text, "xyz", 3);
    seen.results[0] = cb->cbPushNull(cb);  // refused while the text is open
    seen.codes[0] = cb->errorCode;
    // The text has to be closed before anything else can be pushed or the outputs reversed; the
    // second close finds no open text and is refused.
    if (!cb->cbEndPushString(cb)) return 0;
    seen.results[1] = cb->cbEndPushString(cb);  // none open
    seen.codes[1] = cb->errorCode;
    return cb->cbReverseOutputArguments(cb);
  };
  ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 0, 3), 0);
  EXPECT_EQ(seen.codes[0], ZIA_ERR_ILLEGAL);
  EXPECT_EQ(seen.results[1], 0);
  EXPECT_EQ(seen.codes[1], ZIA_ERR_ILLEGAL);
  // Reversed: the int16 array (pushed first) is on top.
  EXPECT_EQ(ReadNum(ctx, 0), IntNum(ZIA_ELEM_INT16, {2, 1, 2}, {-1, 2, -3, 4}));
  EXPECT_EQ(ReadNum(ctx, 1), PlainNum({1, 2}, {1, 2}, {10, 20}));
  char buffer[8] = {};
  EXPECT_EQ(ZIA_GetString(ctx, 2, buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "xyz");
}

TEST_F(PluginCall, TemporaryMemoryIsNeverOverwrittenByPushes) {
  auto fn = [](ZIAExtCallbacks* cb, int64_t, int64_t) {
    // Temporary memory and pushed data share the same free room, growing towards each other:
    // allocations come off its top end, while pushes fill it from below.
    const int64_t all = cb->tempBytes;
    char* first = static_cast<char*>(cb->cbAllocTemp(cb, 5));
    // Five bytes are rounded up to one 8-byte word, so the block starts 8 bytes below the end of
    // the room.
    seen.results[0] = first == cb->tempStart + all - 8;  // from the top, whole words
    // Asking again for the original total must fail, because one word of it is already given out.
    seen.results[1] = cb->cbAllocTemp(cb, all) == nullptr && cb->errorCode == ZIA_ERR_DATA_OVERFLOW;
    // What is left is less than two words short of everything: a matrix of that size reaches the memory given.
    const int64_t leftDoubles = cb->tempBytes / 8;
    double* re = nullptr;
    // Clears the overflow just provoked, so that the code saved below can only come from the
    // matrix push.
    cb->errorCode = 0;
    // One double more than is left: if 100 doubles remained, the 101st would lie in the word
    // handed out above. The push must be refused and leave nOutPushed at 0.
    seen.results[2] = cb->cbPushMatrix(cb, 1, leftDoubles + 1, &re, nullptr);
    seen.codes[2] = cb->errorCode;
    seen.codes[3] = cb->nOutPushed;
    return cb->cbPushScalar(cb, 1, 0);
  };
  ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 0, 1), 0);
  EXPECT_EQ(seen.results[0], 1);
  EXPECT_EQ(seen.results[1], 1);
  EXPECT_EQ(seen.results[2], 0);
  EXPECT_EQ(seen.codes[2], ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(seen.codes[3], 0);
  EXPECT_EQ(Depth(), 1);
}

TEST_F(PluginCall, ListsAndStructuresAreBuiltFromPushes) {
  // cbAddStructureField and cbAddListElement take the value on top into the container beneath it.
  // Four pushes therefore leave two outputs, the structure and above it the list.
  auto fn = [](ZIAExtCallbacks* cb, int64_t, int64_t) {
    if (!cb->cbPushEmptyStructure(cb) || !cb->cbPushScalar(cb, 7, 0) || !cb->cbAddStructureField(cb, "seven"))
      return 0;
    if (!cb->cbPushEmptyList(cb) || !cb->cbPushLogical(cb, 1) || !cb->cbAddListElement(cb)) return 0;
    seen.codes[0] = cb->nOutPushed;
    return 1;
  };
  ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 0, 2), 0);
  EXPECT_EQ(seen.codes[0], 2);
  EXPECT_TRUE(ZIA_IsListOrCellArray(ctx, 0));
  EXPECT_TRUE(ZIA_IsStruct(ctx, 1));
  int64_t count = 0;
  int64_t* first = nullptr;
  ASSERT_EQ(ZIA_GetList(ctx, 0, &count, &first), 0);
  EXPECT_EQ(count, 1);
  // The field is pushed on top of both outputs, so it is read at depth 0.
  ASSERT_EQ(ZIA_PushFieldFromStruct(ctx, 1, ZIA_FindKey(ctx, "seven", -1)), 0);
  EXPECT_EQ(Real(0), 7);
}

// Named arguments reach the function as one structure, its last input.
TEST_F(PluginCall, NamedArgumentsBecomeOneStructure) {
  int64_t keyId = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "tol", -1, 31, &keyId), 0);
  // Four stack entries, since the key counts as one of its own. The function sees three inputs: 1,
  // 2 and a structure holding tol = 0.5, even though the pair was written between the two numbers.
  ASSERT_EQ(PushAll(ctx, {R(1), Key(keyId), R(0.5), R(2)}), 0);  // f(1, tol=0.5, 2)
  auto fn = [](ZIAExtCallbacks* cb, int64_t nIn, int64_t) {
    seen.nIn = nIn;
    // Depths count from the top, so the last input lies just below the outputs pushed so far; with
    // none pushed yet this is depth 0.
    seen.lastIsStruct = ZIA_IsStruct(cb->ctx, cb->nOutPushed);
    double second = 0, im = 0;
    seen.results[0] = cb->cbGetScalar(cb, 2, &second, &im);
    seen.re = second;
    return cb->cbPushScalar(cb, double(nIn), 0);
  };
  ASSERT_EQ(ZIA_CallExtFunction(ctx, fn, 4, 1), 0);
  EXPECT_EQ(seen.nIn, 3);
  EXPECT_TRUE(seen.lastIsStruct);
  EXPECT_EQ(seen.re, 2);  // the positional inputs keep their order
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(Real(0), 3);
}

// Returning 2 asks the engine for a line of input. The function is then called again from its
// beginning with the line as an additional last input, so nIn tells the first call (1) from the
// second (2).
int AsksForALine(ZIAExtCallbacks* cb, int64_t nIn, int64_t) {
  ++seen.calls;
  seen.nIn = nIn;
  if (!cb->cbPushScalar(cb, -1, 0)) return 0;  // pushed before asking: removed again
  if (nIn < 2) return 2;
  char* line = nullptr;
  int64_t n = 0;
  if (!cb->cbGetString(cb, nIn, &line, &n)) return 0;
  seen.text.assign(line, size_t(n));
  return 1;
}

// The hook and its rows are members because the registration keeps pointers to them, and they have
// to stay in place while the test makes its calls.
struct PluginCallInput : PluginCall {
  InputHook input;
  ZIAXFnStruct rows[2] = {};
  void SetUp() override {
    // The engine must be up first: Install registers the rows with ctx.
    PluginCall::SetUp();
    ASSERT_EQ(input.Install(ctx, rows), 0);
  }
};

TEST_F(PluginCallInput, WaitingForALineLeavesAMarkerAndResumes) {
  ASSERT_EQ(ZIA_PushReal(ctx, 8), 0);
  // No line is ready, so the call gives up with ZIA_WAIT_INPUT. The stack then holds the input 8
  // and the marker above it; the -1 pushed before asking is gone.
  EXPECT_EQ(ZIA_CallExtFunction(ctx, &AsksForALine, 1, 1), ZIA_WAIT_INPUT);
  EXPECT_EQ(Depth(), 2);
  EXPECT_TRUE(ZIAIsExtWaitMarker(ctx));
  EXPECT_EQ(seen.calls, 1);
  // Still nothing: the call waits again without calling the function.
  EXPECT_EQ(ZIA_CallExtFunction(ctx, &AsksForALine, 1, 1), ZIA_WAIT_INPUT);
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(seen.calls, 1);
  input.line = "hello\n";
  // The caller repeats the call with the same count of 1, not counting the marker. The function
  // gets the line as input 2 without its newline, and the -1 it pushes this time is kept as the
  // output.
  EXPECT_EQ(ZIA_CallExtFunction(ctx, &AsksForALine, 1, 1), 0);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.nIn, 2);
  EXPECT_EQ(seen.text, "hello");
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(Real(0), -1);
}

TEST_F(PluginCallInput, AnOrdinaryPrivateValueOnTopIsAnInputNotAMarker) {
  // A private value must not be confused with the marker of a waiting call. The line is ready from
  // the start, so both runs of the function happen within one call and ZIA_WAIT_INPUT is not
  // returned.
  ASSERT_EQ(ZIA_PushPrivate(ctx, 9), 0);
  input.line = "typed\n";
  EXPECT_EQ(ZIA_CallExtFunction(ctx, &AsksForALine, 1, 1), 0);
  EXPECT_EQ(seen.calls, 2);  // called first without the line
  EXPECT_EQ(seen.text, "typed");
  EXPECT_EQ(Depth(), 1);
}

TEST_F(PluginCallInput, NamedArgumentsAndInputDoNotMix) {
  int64_t keyId = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "mode", -1, 31, &keyId), 0);
  ASSERT_EQ(PushAll(ctx, {Key(keyId), R(1)}), 0);
  input.line = "never read\n";
  // The key and its value are gathered into one structure, so the function sees a single input and
  // asks for a line. That request is refused before standard input is touched, which the read
  // count of 0 confirms.
  EXPECT_EQ(ZIA_CallExtFunction(ctx, &AsksForALine, 2, 1), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(input.reads, 0);
  char message[128] = {};
  int64_t length = 0;
  ZIA_GetErrorMessage(ctx, ZIA_ERR_WRONG_ARG_TYPE, true, message, sizeof message, &length);
  EXPECT_STREQ(message, "Stdin not supported with named arguments");
}

TEST_F(PluginCall, RecordLayoutForInstallAndShutdown) {
  ZIAExtCallbacks record;
  // Fills the record with a non-zero pattern, so that a word expected to be 0 passes only if
  // ZIA_SetExtFunctionRef has really written it.
  std::memset(&record, 0x5a, sizeof record);
  ASSERT_EQ(ZIA_SetExtFunctionRef(ctx, &record), 0);
  // Looks at the record as 64-bit words rather than by member name, so a member that moves to
  // another position is noticed here. Words 2 to 36 are the 35 callbacks, followed by the context.
  const auto* words = reinterpret_cast<const int64_t*>(&record);
  EXPECT_EQ(words[0], 62);
  EXPECT_EQ(words[1], 63);
  for (int k = 2; k <= 36; ++k) EXPECT_NE(words[k], 0) << "callback " << k - 1;
  EXPECT_EQ(words[37], int64_t(reinterpret_cast<uintptr_t>(ctx)));
  for (int k = 38; k <= 41; ++k) EXPECT_EQ(words[k], 0) << k;
  EXPECT_EQ(words[42], -1);
  EXPECT_EQ(words[43], 0);
  EXPECT_EQ(words[44], 0);
}

}  // namespace

namespace {

// Pushes struct {a: 1.5, b: {2, 'x'}}.
int PushNested(ZIAContext* ctx) {
  int64_t a = 0, b = 0;
  // The codes are joined with |, so the result is zero only if both calls succeeded; if both fail,
  // the number returned is a mixture of their codes.
  if (int code = ZIA_AddKey(ctx, "a", -1, 31, &a) | ZIA_AddKey(ctx, "b", -1, 31, &b)) return code;
  if (int code = ZIA_PushEmptyStruct(ctx) | ZIA_PushReal(ctx, 1.5) | ZIA_AddField(ctx, a)) return code;
  // The list is built above the unfinished structure; the last line of the function then moves it
  // into field b.
  if (int code = ZIA_PushEmptyList(ctx) | ZIA_PushReal(ctx, 2) | ZIA_AppendListItem(ctx)) return code;
  if (int code = PushAll(ctx, {Str("x")}) | ZIA_AppendListItem(ctx)) return code;
  return ZIA_AddField(ctx, b);
}
// Pushes a 2x1 structure array with field v: 10, 20.
int PushStructArray(ZIAContext* ctx) {
  int64_t v = 0;
  if (int code = ZIA_AddKey(ctx, "v", -1, 31, &v)) return code;
  // Makes two separate structures with the same field. They are gathered into a list of two, and
  // that list is turned into the array.
  for (double x : {10.0, 20.0})
    if (int code = ZIA_PushEmptyStruct(ctx) | ZIA_PushReal(ctx, x) | ZIA_AddField(ctx, v)) return code;
  if (int code = ZIA_MakeList(ctx, 2, false, nullptr, 0)) return code;
  return ZIA_ListToStructArray(ctx);
}

// Gives "name=value " on success and "name=E<code> " on refusal. std::to_string prints a double
// with six decimals, so a length of 2 appears as 2.000000.
std::string Log(ZIAExtCallbacks* cb, const char* what, int ok, double value = 0) {
  return std::string(what) + "=" + (ok ? std::to_string(value) : "E" + std::to_string(cb->errorCode)) + " ";
}

// Writes the outcome of each step into one line of text, which the test compares as a whole. A
// change in the steps or their order therefore has to be matched in the expected string.
int WalksObjects(ZIAExtCallbacks* cb, int64_t nIn, int64_t) {
  std::string& log = seen.text;
  ZIASimpleObject s, t, m, text, e;
  int64_t n = 0;
  double* re = nullptr;
  cb->cbGetObject(cb, 1, &s);
  cb->cbGetObject(cb, 2, &t);
  cb->cbGetObject(cb, 3, &m);
  cb->cbGetObject(cb, 4, &text);
  log += "kinds " + std::to_string(s.kind) + std::to_string(t.kind) + std::to_string(m.kind) +
         std::to_string(text.kind) + " ";
  int ok = cb->cbObjectLength(cb, &s, &n);  // before reading n: argument order is unspecified
  log += Log(cb, "slen", ok, double(n));
  char name[32] = {};
  ok = cb->cbGetFieldNameFromStructObject(cb, &s, 2, name);
  log += std::string("f2=") + (ok ? name : "E") + " ";
  log += Log(cb, "f3", cb->cbGetFieldNameFromStructObject(cb, &s, 3, name));
  // The chained conditions keep cbObjectToArray from using a handle that was not filled, and data
  // is read below only when the whole chain held.
  ok = cb->cbGetFieldFromStructObject(cb, &s, "a", &e) && e.kind == ZIA_SIMPLE_OBJ_NUMERIC;
  int64_t nDims = 0, bytes = 0, kind = 0;
  const int64_t* dims = nullptr;
  void* data = nullptr;
  ok = ok && cb->cbObjectToArray(cb, &e, &nDims, &dims, &bytes, &kind, &data);
  log += Log(cb, "s.a", ok, ok ? *static_cast<double*>(data) : 0);
  ZIASimpleObject list, item;
  ok = cb->cbGetFieldFromStructObject(cb, &s, "b", &list) && cb->cbObjectLength(cb, &list, &n);
  log += Log(cb, "blen", ok, double(n)) + "bkind=" + std::to_string(list.kind) + " ";
  // Elements are numbered from 1: the second one is the text 'x', of kind 0, and asking for a
  // third in a list of two gives E29.
  ok = cb->cbGetElementFromListObject(cb, &list, 2, &item);
  log += Log(cb, "b2kind", ok, double(item.kind));
  log += Log(cb, "b3", cb->cbGetElementFromListObject(cb, &list, 3, &item));
  log += Log(cb, "s.c", cb->cbGetFieldFromStructObject(cb, &s, "c", &e));
  ok = cb->cbObjectLength(cb, &t, &n);
  log += Log(cb, "tlen", ok, double(n));
  ok = cb->cbGetFieldFromStructArrayObject(cb, &t, 2, "v", &e) &&
       cb->cbObjectToArray(cb, &e, &nDims, &dims, &bytes, &kind, &data);
  log += Log(cb, "t2.v", ok, ok ? *static_cast<double*>(data) : 0);
  // Two different refusals on the structure array: an index past its two elements gives E29, a
  // field it does not have gives E39.
  log += Log(cb, "t3.v", cb->cbGetFieldFromStructArrayObject(cb, &t, 3, "v", &e));
  log += Log(cb, "t1.w", cb->cbGetFieldFromStructArrayObject(cb, &t, 1, "w", &e));
  ok = cb->cbObjectToArray(cb, &m, &nDims, &dims, &bytes, &kind, &data);
  re = static_cast<double*>(data);
  // re[1] is the second stored element, 2. The shape reads as number of dimensions, sizes, bytes
  // per element and element kind, here 2:2x2/8/2.
  log += Log(cb, "m", ok, ok ? re[1] : 0) + "mshape=" + std::to_string(nDims) + ":" + std::to_string(dims[0]) + "x" +
         std::to_string(dims[1]) + "/" + std::to_string(bytes) + "/" + std::to_string(kind) + " ";
  log += Log(cb, "mlen", cb->cbObjectLength(cb, &m, &n));
  log += Log(cb, "textarr", cb->cbObjectToArray(cb, &text, &nDims, &dims, &bytes, &kind, &data));
  log += Log(cb, "in5", cb->cbGetObject(cb, nIn + 1, &e));
  return cb->cbPushNull(cb);
}

TEST_F(PluginCall, ObjectHandlesWalkListsAndStructures) {
  // The push order sets the input numbers that WalksObjects relies on: 1 the nested structure, 2
  // the structure array, 3 the matrix, 4 the text.
  ASSERT_EQ(PushNested(ctx), 0);
  ASSERT_EQ(PushStructArray(ctx), 0);
  ASSERT_EQ(PushAll(ctx, {Mat(2, 2, {1, 2, 3, 4}), Str("text")}), 0);
  ASSERT_EQ(ZIA_CallExtFunction(ctx, &WalksObjects, 4, 1), 0);
  // The digits after "kinds" are one for each input: 3 structure, 4 structure array, 1 numeric, 0
  // text. A list has kind 2, as bkind shows.
  EXPECT_EQ(seen.text,
            "kinds 3410 slen=2.000000 f2=b f3=E29 s.a=1.500000 blen=2.000000 bkind=2 b2kind=0.000000 b3=E29 "
            "s.c=E39 tlen=2.000000 t2.v=20.000000 t3.v=E29 t1.w=E39 m=2.000000 mshape=2:2x2/8/2 mlen=E46 "
            "textarr=E46 in5=E125 ");
  EXPECT_EQ(Depth(), 1);
}

// Pushes a structure of defaults and lets cbSetOptions apply the call's nIn inputs to it. Its
// result is returned directly, so a refused option makes the whole call fail with that code.
int UpdatesOptions(ZIAExtCallbacks* cb, int64_t nIn, int64_t) {
  if (!cb->cbPushEmptyStructure(cb) || !cb->cbPushScalar(cb, 1e-6, 0) || !cb->cbAddStructureField(cb, "tol") ||
      !cb->cbPushScalar(cb, 100, 0) || !cb->cbAddStructureField(cb, "maxit"))
    return 0;
  return cb->cbSetOptions(cb, nIn);
}

TEST_F(PluginCall, SetOptionsUpdatesTheDefaults) {
  int64_t tolKey = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "tol", -1, 31, &tolKey), 0);
  // Builds a starting structure that has tol but no maxit, which shows what is taken from the
  // caller and what from the defaults.
  const Maker startWithTol = [&](ZIAContext* c) {
    return ZIA_PushEmptyStruct(c) | ZIA_PushReal(c, 0.1) | ZIA_AddField(c, tolKey);
  };
  using Fields = std::vector<std::pair<std::string, double>>;
  struct Row {
    const char* name;
    std::vector<Maker> inputs;
    int code;
    Fields fields;  // in order
  };
  // A starting structure takes the place of the default values: alone it comes back with tol = 0.1
  // and no maxit added. The defaults still decide which names are known, so maxit is accepted
  // although the start lacks it, while bogus is refused.
  const Row rows[] = {
      {"no inputs: the defaults", {}, 0, {{"tol", 1e-6}, {"maxit", 100}}},
      {"one pair", {Str("maxit"), R(5)}, 0, {{"tol", 1e-6}, {"maxit", 5}}},
      {"the last pair of a name wins", {Str("maxit"), R(5), Str("maxit"), R(6)}, 0, {{"tol", 1e-6}, {"maxit", 6}}},
      {"a structure to start from", {startWithTol, Str("maxit"), R(7)}, 0, {{"tol", 0.1}, {"maxit", 7}}},
      {"a structure alone", {startWithTol}, 0, {{"tol", 0.1}}},
      {"an unknown option", {Str("bogus"), R(1)}, ZIA_ERR_UNKNOWN_OPT, {}},
      {"a name that is no text", {R(3), R(1)}, ZIA_ERR_WRONG_TYPE, {}},
      {"a start that is no structure", {R(1.5), Str("maxit"), R(2)}, ZIA_ERR_WRONG_TYPE, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    ASSERT_EQ(PushAll(ctx, row.inputs), 0);
    ASSERT_EQ(ZIA_CallExtFunction(ctx, &UpdatesOptions, int64_t(row.inputs.size()), 1), row.code);
    if (row.code) {
      // After a refusal only the inputs are left; the defaults structure pushed by the function
      // has been removed.
      EXPECT_EQ(Depth(), int64_t(row.inputs.size()));
      continue;
    }
    ASSERT_EQ(Depth(), 1);
    ASSERT_TRUE(ZIA_IsStruct(ctx, 0));
    int64_t fieldCount = 0;
    ASSERT_EQ(ZIAGetCellArrayOrStruct(ctx, 0, ZIA_FILTER_ANY, nullptr, nullptr, nullptr, &fieldCount, nullptr), 0);
    ASSERT_EQ(fieldCount, int64_t(row.fields.size()));
    // Checks names by position as well as values, so the order of the fields counts. Field numbers
    // start at 1, hence k + 1.
    for (size_t k = 0; k < row.fields.size(); ++k) {
      const char* chars = nullptr;
      int64_t length = 0;
      ASSERT_EQ(ZIA_GetFieldName(ctx, 0, int64_t(k) + 1, &chars, &length), 0);
      EXPECT_EQ(std::string(chars, size_t(length)), row.fields[k].first);
      ASSERT_EQ(ZIA_PushFieldFromStruct(ctx, 0, ZIA_FindKey(ctx, row.fields[k].first.c_str(), -1)), 0);
      EXPECT_EQ(Real(0), row.fields[k].second);
      // Removes the field just read, so that the structure is at depth 0 again for the next round.
      ZIA_RemoveObjects(ctx, 0, 1);
    }
  }
}

}  // namespace
