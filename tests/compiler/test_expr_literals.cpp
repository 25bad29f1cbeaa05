// Literal constants compiled to push instructions: numbers (with double alignment), strings, inline data and
// the compiler's own string constants.
#include "compiler/expr_fixture.h"

namespace {

using Units = std::vector<int>;

// The four units of a double operand, as they lie in memory.
Units DoubleUnits(double d) {
  // Copying the bytes keeps the machine's own order: on a little-endian host 2.5 gives 0, 0, 0,
  // 16388. The signed casts match how the fixture reads code units.
  ZIAUnit u[4];
  std::memcpy(u, &d, 8);
  return {int16_t(u[0]), int16_t(u[1]), int16_t(u[2]), int16_t(u[3])};
}

TEST_F(ZIAExprTest, NumberLiteralsCompileToTheirPushForm) {
  struct Case {
    const char* source;
    Units code;
  };
  // The form depends on both value and suffix. 0x7fff still fits the one-unit operand, but 0x8000
  // becomes a double. Wider integers are stored low unit first: 70000 is 1 * 65536 + 4464, hence
  // 4464, 1. In "2.'" the dot belongs to the number and makes it a double, while in "2./a" it
  // belongs to the operator and 2 stays short.
  const Case cases[] = {
      {"0", {1}},
      {"0.0", {1}},
      {"1", {2}},
      {"1i", {3}},
      {"7", {15, 7}},
      {"017", {15, 15}},
      {"0x7fff", {15, 32767}},
      {"1e3", {15, 1000}},
      {"7i", {16, 7}},
      {"300int8", {21, 300}},
      {"5int16", {22, 5}},
      {"5int32", {23, 5}},
      {"70000int32", {27, 4464, 1}},
      {"5uint8", {24, 5}},
      {"70000uint32", {28, 4464, 1}},
      {"5int64", {29, 5}},
      {"5uint64", {30, 5}},
      {"4294967296int64", {31, 0, 0, 1, 0}},
      // Doubles: nop padding until the operand after the opcode starts on an 8-byte boundary.
      {"2.0", Units{0, 0, 0, 17} + DoubleUnits(2.0)},
      {"0x8000", Units{0, 0, 0, 17} + DoubleUnits(32768.0)},
      {"2.5i", Units{0, 0, 0, 18} + DoubleUnits(2.5)},
      {"5single", Units{0, 0, 0, 19} + DoubleUnits(5.0)},
      {"5isingle", Units{0, 0, 0, 20} + DoubleUnits(5.0)},
      {"a+2.5", Units{97, kA, 0, 17} + DoubleUnits(2.5) + Units{253}},
      {"[1,2.5]", Units{2, 0, 0, 17} + DoubleUnits(2.5) + Units{67, 2}},
      {"2.'", Units{0, 0, 0, 17} + DoubleUnits(2.0) + Units{136}},
      {"2./a", Units{15, 2, 97, kA, 259}},
  };
  for (const Case& c : cases) {
    // The raw path writes code from the start of the free data stack, a word boundary, so the
    // expected padding can be counted from unit 0: three nops and the opcode put the operand at
    // unit 4.
    ZIAExprResult r = CompileRaw(c.source);
    EXPECT_EQ(r.rc, 0) << c.source;
    EXPECT_EQ(r.code, c.code) << c.source;
  }
  EXPECT_EQ(CompileRaw("08").rc, 180) << "0, then the token 8";
  EXPECT_EQ(CompileRaw("5int12").rc, 179);
  EXPECT_EQ(CompileRaw("5xint8").rc, 180);
}

TEST_F(ZIAExprTest, DoubleOperandsAreAlignedInTheCodeArea) {
  ZIAExprResult r;
  int64_t start = 0, n = 0;
  ASSERT_EQ(ZIACompileExprForTest(ctx, 0, "a+2.5", names.data(), NameCount(), 1, 0, &start, &n, nullptr, nullptr), 0);
  const ZIAUnit* code = ZIACodeArea(ctx) + start;
  EXPECT_EQ(code[3], 17);
  // Checks the real address, since an even position within the expression would not help if the
  // expression itself began off a word boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(code + 4) % 8, 0u);
  EXPECT_EQ(ZIALoadDouble(code + 4), 2.5);
  // The next expression starts on a 4-unit boundary again.
  ASSERT_EQ(ZIACompileExprForTest(ctx, 0, "1.5", names.data(), NameCount(), 1, 0, &start, &n, nullptr, nullptr), 0);
  // The first expression takes nine units: two for the variable, a nop, the opcode, four for the
  // double and the operator. Starting right behind it would break the alignment, so the start has
  // to be rounded up.
  EXPECT_EQ(start % 4, 0);
  EXPECT_EQ(ZIALoadDouble(ZIACodeArea(ctx) + start + 4), 1.5);
}

TEST_F(ZIAExprTest, StringLiterals) {
  struct Case {
    const char* source;
    Units code;
  };
  // Form 34 packs two characters in a unit, and an odd last one gets a zero high byte. A single
  // character beyond 8 bits moves the whole string to form 35, one unit each. Its count is in
  // units, so \U0001F600 counts as 2, a surrogate pair.
  const Case cases[] = {
      {"'it''s'", String8("it's")},
      {"'\\x41'", String8("A")},
      {"''", {34, 0}},
      {"'abc'", String8("abc")},
      {"\"dq\"", String8("dq")},
      {"'\\u20ac'", {35, 1, int16_t(0x20ac)}},
      {"'a\\u20ac'", {35, 2, 'a', int16_t(0x20ac)}},
      {"'\\U0001F600'", {35, 2, int16_t(0xD83D), int16_t(0xDE00)}},
      {"'a'+1", String8("a") + Units{2, 253}},
  };
  for (const Case& c : cases) {
    ZIAExprResult r = CompileRaw(c.source);
    EXPECT_EQ(r.rc, 0) << c.source;
    EXPECT_EQ(r.code, c.code) << c.source;
  }
  EXPECT_EQ(CompileRaw("'abc").rc, 170);
  EXPECT_EQ(CompileRaw("'\\q'").rc, 171);
}

TEST_F(ZIAExprTest, InlineData) {
  // QUJD decodes to the three bytes ABC, packed two to a unit like 8-bit strings. The padded QQ==
  // gives one byte, and the count is of decoded bytes.
  EXPECT_EQ(Code("@/base64 QUJD"), (Units{36, 3, 0, 'A' | ('B' << 8), 'C'}));
  EXPECT_EQ(Code("@/base64 QQ=="), (Units{36, 1, 0, 'A'}));
  EXPECT_EQ(CompileRaw("@/foo").rc, 162);
}

TEST(ZIAExprLiterals, PushStringAndWideStrings) {
  ZIATestEngine e;
  ZIAUnit code[8] = {};
  int64_t pos = 0;
  ASSERT_EQ(CompilePushString(e.ctx(), "abc", 3, code, 8, &pos, false), 0);
  // Two units of opcode and count plus the text: three characters pack into two units, which makes
  // 4. The wide form below needs the same 4 for only two characters.
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(code[0], 34);
  EXPECT_EQ(code[1], 3);
  EXPECT_EQ(code[2], 'a' | ('b' << 8));
  EXPECT_EQ(code[3], 'c');
  pos = 0;
  ASSERT_EQ(CompilePushString(e.ctx(), "ab", 2, code, 8, &pos, true), 0);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(code[0], 35);
  EXPECT_EQ(code[2], 'a');
  EXPECT_EQ(code[3], 'b');
  pos = 4;
  EXPECT_EQ(CompilePushString(e.ctx(), "abcde", 5, code, 8, &pos, false), 6) << "needs 5 units, 4 left";
  EXPECT_EQ(pos, 4);
  pos = 4;
  // Four characters need 2 + 2 units, exactly the room left from position 4, so a full buffer is
  // no overflow.
  EXPECT_EQ(CompilePushString(e.ctx(), "abcd", 4, code, 8, &pos, false), 0);
  EXPECT_EQ(pos, 8);

  // A literal in 16-bit form when the flag asks for it.
  const char* text = "'hi'";
  int64_t textPos = 0;
  pos = 0;
  ASSERT_EQ(ZIACompileString(e.ctx(), text, 4, &textPos, code, 8, &pos, true), 0);
  // The text position moves past both quotes, not just the two characters between them.
  EXPECT_EQ(textPos, 4);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(code[0], 35);
  EXPECT_EQ(code[1], 2);
  EXPECT_EQ(code[2], 'h');
  EXPECT_EQ(code[3], 'i');
}

TEST(ZIAExprLiterals, CodeOverflowLeavesThePositions) {
  ZIATestEngine e;
  ZIAUnit code[8] = {};
  const char* text = "2.5";
  // Starting at 1, the nops take units 1 and 2, the opcode 3 and the double 4 to 7, so capacity 7
  // is one short and 8 just fits. The second call reuses both positions, which works only because
  // the failed one left them alone.
  int64_t textPos = 0, pos = 1;
  EXPECT_EQ(ZIACompileNumber(e.ctx(), text, 3, &textPos, code, 7, &pos), 6) << "2 nops, the opcode and 4 units";
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(textPos, 0);
  EXPECT_EQ(ZIACompileNumber(e.ctx(), text, 3, &textPos, code, 8, &pos), 0);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(code[3], 17);
  text = "'abcdef'";
  textPos = 0;
  pos = 4;
  EXPECT_EQ(ZIACompileString(e.ctx(), text, 8, &textPos, code, 8, &pos, false), 6)
      << "the units are decoded before they are packed";
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(textPos, 0);
}

}  // namespace
