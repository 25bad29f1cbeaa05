// fprintf and LLSprintf for files: descriptors, end-of-line sequences, byte conversion, results and errors;
// the binding of the routines to their opcodes.
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_stream.h"
#include "textio/printf_fixture.h"

namespace {

using namespace zia_test;

// Fixture for the file routines. A successful call consumes its arguments, while a failed one
// leaves them on the stack, so a test that expects an error must remove them itself before it goes
// on.
struct Fprintf : PrintfFixture {
  // fprintf with nOut outputs; on success the result (if any) stays on top.
  int Call(const std::vector<Maker>& args, int64_t nOut) {
    const int64_t n = PushArgs(args);
    return MS_fprintf(ctx, n, nOut);
  }
  double TopReal() {
    // The -1 is returned if the pop fails, a value no byte count can take, so the caller's
    // comparison fails as well.
    double value = -1;
    EXPECT_EQ(ZIA_PopReal(ctx, &value), 0);
    return value;
  }
};

TEST_F(Fprintf, WritesToStandardOutputAndGivesTheByteCount) {
  ASSERT_EQ(Call({Str("a%d\n"), R(5)}, 1), 0);
  EXPECT_EQ(host.out, "a5\n");
  EXPECT_EQ(TopReal(), 3);  // the one LF byte included
  EXPECT_EQ(ctx->descUsed, 0);
}

// With nOut -1 the arguments are replaced by a single void object; with 0 nothing is left on the
// stack.
TEST_F(Fprintf, ResultsByOutputCount) {
  ASSERT_EQ(Call({Str("%d\n"), Mat(1, 2, {1, 2})}, -1), 0);
  EXPECT_EQ(host.out, "1\n2\n");
  ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_TRUE(ZIAObjIsVoid(ZIADescAt(ctx, 0)));
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(Call({Str("x")}, 0), 0);
  EXPECT_EQ(ctx->descUsed, 0);
}

// A number before the format is the descriptor, and its fraction is cut off: 2.9 means 2. The
// captured text accumulates over the calls, from e5 to e5n to e5np.
TEST_F(Fprintf, Descriptors) {
  ASSERT_EQ(Call({R(2), Str("e%d"), R(5)}, 0), 0);
  EXPECT_EQ(host.err, "e5");
  ASSERT_EQ(Call({Str("n"), Named("fd", 2)}, 0), 0);
  EXPECT_EQ(host.err, "e5n");
  // The positional descriptor wins over the named one.
  ASSERT_EQ(Call({R(2.9), Str("p"), Named("fd", 1)}, 0), 0);
  EXPECT_EQ(host.err, "e5np");
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST_F(Fprintf, StringOutput) {
  char buffer[32] = {};
  int64_t length = 0;
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buffer, sizeof buffer, &length), 0);
  ASSERT_EQ(Call({R(6), Str("hi %s"), Str("there")}, 1), 0);
  // The text is taken by the reported length, not up to a NUL.
  EXPECT_EQ(std::string(buffer, size_t(length)), "hi there");
  EXPECT_EQ(TopReal(), 8);
}

TEST_F(Fprintf, EndOfLineOfTheRowServingStandardOutput) {
  struct Row {
    uint8_t flag;
    const char* expected;
  };
  // Flag 2 stands for CR LF, 0 for CR and 1 for LF. The returned count is of bytes after the
  // replacement: the same text counts 11 with CR LF and 8 with a single character.
  for (const Row& row : {Row{2, "a\r\nb|\r\n|h\r\n"}, Row{0, "a\rb|\r|h\r"}, Row{1, "a\nb|\n|h\n"}}) {
    SCOPED_TRACE(int(row.flag));
    host.rows[0].flags[0] = row.flag;
    // The capture accumulates, so each row starts from an empty one.
    host.out.clear();
    // LFs of the format, of %c and of %s alike.
    ASSERT_EQ(Call({Str("a\nb|%c|%s"), R(10), Mat(1, 2, {104, 10})}, 1), 0);
    EXPECT_EQ(host.out, row.expected);
    EXPECT_EQ(TopReal(), double(std::string(row.expected).size()));
  }
  // The sequence of fd 1 serves every descriptor; sprintf keeps LF.
  host.rows[0].flags[0] = 2;
  ASSERT_EQ(Call({R(2), Str("x\n")}, 0), 0);
  EXPECT_EQ(host.err, "x\r\n");
  EXPECT_EQ(Sprintf({Str("x\n")}), "x\n");
}

TEST_F(Fprintf, AnErrorForTheEmptyWriteMeansLineFeed) {
  // The row asks for CR LF, so a plain LF in the result can come only from the fallback after the
  // error.
  host.rows[0].flags[0] = 2;
  host.writeAnswer = ZIA_ERR_IO;
  const int64_t n = PushArgs({Str("v=%d\n"), R(7)});
  char* bytes = nullptr;
  int64_t length = 0;
  ASSERT_EQ(LLSprintf(ctx, n, 4, true, &bytes, &length), 0);
  EXPECT_EQ(std::string(bytes, size_t(length)), "v=7\n");
}

TEST_F(Fprintf, CharactersAreConvertedToBytes) {
  ZIA_SetMultibyteEncoding(ctx, 'u');
  // The count is of encoded bytes, not characters: U+00E9 takes two and U+20AC three, which makes
  // 5.
  ASSERT_EQ(Call({Str("\xE9%c"), R(0x20AC)}, 1), 0);
  EXPECT_EQ(host.out, "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(TopReal(), 5);
  ZIA_SetMultibyteEncoding(ctx, 0);
  ASSERT_EQ(Call({Str("%c"), R(0x1E9)}, 1), 0);  // without an encoder, the low byte
  // The first five bytes belong to the previous call.
  EXPECT_EQ(host.out.substr(5), "\xE9");
  EXPECT_EQ(TopReal(), 1);
}

TEST_F(Fprintf, FailuresLeaveTheArguments) {
  struct Failure {
    const char* name;
    std::vector<Maker> args;
    int code;
  };
  // A lone number is taken as the descriptor, so it leaves no format. With two numbers the second
  // stands in the format's place and has the wrong type.
  const std::vector<Failure> failures = {
      {"no row owns the descriptor", {R(9), Str("x")}, ZIA_ERR_NO_FD},
      {"descriptor not a scalar", {Mat(1, 2, {1, 2}), Str("x")}, ZIA_ERR_NON_SCALAR_ARG},
      {"descriptor not a double", {Int(1, false, {1, 1}, {1}), Str("x")}, ZIA_ERR_NON_SCALAR_ARG},
      {"no format after the descriptor", {R(1)}, ZIA_ERR_TOO_FEW_INPUTS},
      {"named arguments only", {Named("fd", 1)}, ZIA_ERR_TOO_FEW_INPUTS},
      {"unknown named argument", {Str("x"), Named("tol", 1)}, ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"format not a char array", {R(1), R(2)}, ZIA_ERR_WRONG_TYPE},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    const int64_t n = PushArgs(f.args);
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_fprintf(ctx, n, 1), f.code);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    // The failed call kept its arguments; without this they would pile up under those of the next
    // row.
    ZIA_RemoveObjects(ctx, 0, n);
  }
  EXPECT_EQ(MS_fprintf(ctx, 0, 1), ZIA_ERR_TOO_FEW_INPUTS);
  // The write's own error.
  host.writeAnswer = ZIA_ERR_IO;
  const int64_t n = PushArgs({Str("x")});
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_fprintf(ctx, n, 1), ZIA_ERR_IO);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(host.out, "");
}

TEST_F(Fprintf, LLSprintfLeavesItsArguments) {
  const int64_t before = ctx->descUsed;
  const int64_t n = PushArgs({Str("%s: %d"), Str("count"), R(3)});
  int64_t length = 0;
  // With false the text is pushed as a new object above the arguments; with true, further down,
  // the bytes come back through the pointer and no descriptor is added.
  ASSERT_EQ(LLSprintf(ctx, n, 4, false, nullptr, &length), 0);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(TextAt(0), "count: 3");
  EXPECT_EQ(ctx->descUsed, before + (n + 1) * ZIA_DESC_WORDS);
  // Removes the text so that the arguments are on top again for the second call.
  ZIA_RemoveObjects(ctx, 0, 1);
  char* bytes = nullptr;
  ASSERT_EQ(LLSprintf(ctx, n, 4, true, &bytes, &length), 0);
  EXPECT_EQ(std::string(bytes, size_t(length)), "count: 3");
  EXPECT_EQ(ctx->descUsed, before + n * ZIA_DESC_WORDS);
  EXPECT_EQ(LLSprintf(ctx, 0, 4, false, nullptr, &length), ZIA_ERR_TOO_FEW_INPUTS);
}

TEST_F(Fprintf, RoutinesAreBoundToTheirOpcodes) {
  // The routines are bound first; the calls below reach them through their opcodes, with the input
  // and output counts as the last two arguments.
  ZIABindFormatRoutines();
  PushArgs({Str("%d|"), R(5)});
  ASSERT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_sprintf, 2, 1), 0);
  EXPECT_EQ(TextAt(0), "5|");
  ZIA_RemoveObjects(ctx, 0, 1);
  PushArgs({Str("out")});
  ASSERT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_fprintf, 1, 1), 0);
  EXPECT_EQ(host.out, "out");
  EXPECT_EQ(TopReal(), 3);
  PushArgs({Str("long")});
  ASSERT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_format, 1, 0), 0);
  EXPECT_EQ(ctx->dispDigits, 15);
  PushArgs({R(0.75)});
  ASSERT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_rat, 1, 2), 0);
  // 0.75 is 3/4: with two outputs the numerator is on top and the denominator below it.
  EXPECT_EQ(TopReal(), 3);
  EXPECT_EQ(TopReal(), 4);
}

}  // namespace
