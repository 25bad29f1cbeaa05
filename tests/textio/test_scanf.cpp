// fgets, fgetl and fscanf on fixture descriptors: line ends, limits, end of file, the multibyte decoder,
// reads that wait for input (502) and resume; the scanner's errors and its data-space limit.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "engine/zia_args.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"
#include "textio/zia_scanf.h"

namespace {

constexpr int64_t kFd = 7;

// A "+read" row on fd 7 serving `input`. Drip: one byte per call in line mode, every other call finding
// nothing yet; otherwise a whole line (up to LF, or the capacity) per call.
struct Source {
  std::string input;
  bool drip = false;
  size_t pos = 0;
  bool starve = false;  // the next drip call has nothing
  int64_t waits = 0;    // calls that found nothing
};

int SourceRead(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  auto* s = static_cast<Source*>(param);
  if (fd != kFd) return ZIA_ERR_NO_FD;
  if (s->pos >= s->input.size()) return ZIA_ERR_EOF;
  if (s->drip) {
    s->starve = !s->starve;
    if (s->starve) {
      ++s->waits;
      *count = 0;
      return ZIA_OK;
    }
    buffer[0] = s->input[s->pos++];
    *count = 1;
    return ZIA_OK;
  }
  int64_t n = 0;
  while (n < capacity && s->pos < s->input.size()) {
    const char c = s->input[s->pos++];
    buffer[n++] = c;
    if (c == '\n') break;
  }
  *count = n;
  return ZIA_OK;
}

struct LineInput : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  Source source;
  ZIAXFnStruct rows[2] = {};  // ends with an empty row

  void SetUp() override {
    rows[0].function = ZIAHookFn(&SourceRead);
    rows[0].parameter = &source;
    std::strcpy(rows[0].name, "+read");
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
  // The row's first flag byte picks line assembly by the engine (drip) or whole lines from the row.
  void Serve(const std::string& input, bool drip) {
    source = Source{input, drip};
    rows[0].flags[0] = drip ? 0 : 1;
  }

  // Runs a routine as the interpreter does: again with the stack as it stands while it answers 502.
  template <class F>
  int UntilDone(F call) {
    int code;
    int64_t runs = 0;
    while ((code = call()) == ZIA_RETRY && ++runs < 100000) {}
    return code;
  }
  // fgets (drop false) or fgetl on fd 7, with a limit when n >= 0; the line as text, "<code>" on error.
  std::string Line(bool drop, int64_t n = -1) {
    const int64_t before = ctx->descUsed;
    EXPECT_EQ(ZIA_PushReal(ctx, kFd), 0);
    if (n >= 0) {
      EXPECT_EQ(ZIA_PushReal(ctx, double(n)), 0);
    }
    const int64_t nIn = n >= 0 ? 2 : 1;
    const int code = UntilDone([&] { return MS_fgets(ctx, nIn, drop); });
    if (code) {
      EXPECT_EQ(ctx->descUsed, before + nIn * ZIA_DESC_WORDS);
      ZIA_RemoveObjects(ctx, 0, nIn);
      return "<" + std::to_string(code) + ">";
    }
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
    return PopText();
  }
  std::string PopText() {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    EXPECT_EQ(ZIA_GetWString(ctx, 0, &units, &length), 0);
    std::string text;
    for (int64_t i = 0; i < length; ++i)
      text += units[i] < 128 ? std::string(1, char(units[i])) : "<" + std::to_string(units[i]) + ">";
    ZIA_RemoveObjects(ctx, 0, 1);
    return text;
  }
};

// Every line read, by fgets and fgetl, both from whole lines and from one byte at a time with waits in
// between: the results must agree.
TEST_F(LineInput, LineEndsAgreeBetweenWholeLinesAndDrip) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> fgets, fgetl;  // successive reads, the last at end of file
  } cases[] = {
      {"LF", "ab\ncd\n", {"ab\n", "cd\n", ""}, {"ab", "cd", ""}},
      {"CR", "ab\rcd\r", {"ab\n", "cd\n", ""}, {"ab", "cd", ""}},
      // CR LF from a row that delivers the bytes unchanged: the LF ends an empty line of its own.
      {"CR LF", "ab\r\ncd", {"ab\n", "\n", "cd", ""}, {"ab", "", "cd", ""}},
      {"last line without end", "xyz", {"xyz", ""}, {"xyz", ""}},
      {"empty lines", "\n\n", {"\n", "\n", ""}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    for (bool drip : {false, true}) {
      // A whole-line row turns CR into LF itself as the host's rows do; the drip goes through the line assembly.
      std::string whole = c.input;
      if (!drip)
        for (char& ch : whole)
          if (ch == '\r') ch = '\n';
      for (bool drop : {false, true}) {
        Serve(drip ? c.input : whole, drip);
        const auto& expected = drop ? c.fgetl : c.fgets;
        for (size_t i = 0; i < expected.size(); ++i)
          EXPECT_EQ(Line(drop), expected[i])
              << c.what << (drip ? " drip" : " whole") << (drop ? " fgetl" : " fgets") << " #" << i;
        if (drip) {
          EXPECT_GT(source.waits, 0) << c.what;
        }
        EXPECT_EQ(ctx->descUsed, 0);
      }
    }
  }
}

TEST_F(LineInput, LimitLeavesTheRestForTheNextRead) {
  for (bool drip : {false, true}) {
    Serve("abc\nd\n", drip);
    EXPECT_EQ(Line(false, 2), "ab") << drip;
    EXPECT_EQ(Line(false), "c\n") << drip;
    EXPECT_EQ(Line(true, 0), "") << drip;
    EXPECT_EQ(Line(true), "d") << drip;
  }
}

TEST_F(LineInput, Errors) {
  Serve("x\n", false);
  // No row serves the descriptor; end of file on fd 0 without any row is an empty line.
  ASSERT_EQ(ZIA_PushReal(ctx, 9), 0);
  EXPECT_EQ(MS_fgets(ctx, 1, false), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(ZIA_PushReal(ctx, 0), 0);
  ASSERT_EQ(MS_fgets(ctx, 1, true), 0);
  EXPECT_EQ(PopText(), "");
  // Descriptor and limit: real double scalars.
  struct Case {
    zia_test::Maker fd, n;
    int code;
  } cases[] = {
      {zia_test::Str("a"), nullptr, ZIA_ERR_WRONG_ARG_TYPE},
      {zia_test::Mat(1, 2, {7, 7}), nullptr, ZIA_ERR_NON_SCALAR_ARG},
      {zia_test::R(7), zia_test::Mat(0, 0, {}), ZIA_ERR_NON_SCALAR_ARG},
      {zia_test::R(7), zia_test::Str("a"), ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.fd(ctx), 0);
    if (c.n) {
      ASSERT_EQ(c.n(ctx), 0);
    }
    const int64_t nIn = c.n ? 2 : 1;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_fgets(ctx, nIn, false), c.code);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    ZIA_RemoveObjects(ctx, 0, nIn);
  }
}

// With a decoder set, the bytes of the line are decoded: a two-byte and a four-byte UTF-8 character, the
// latter as a surrogate pair.
TEST_F(LineInput, MultibyteDecoder) {
  ZIA_SetMultibyteEncoding(ctx, 'u');
  for (bool drip : {false, true}) {
    Serve("a\xC3\xA9\xF0\x9F\x98\x80z\n", drip);
    EXPECT_EQ(Line(true), "a<233><55357><56832>z") << drip;
  }
}

// fgets(fd, n) reads n characters whatever the encoding: a character of several bytes counts once and is never
// cut, and the bytes after the n-th character are left for the next read.
TEST_F(LineInput, LimitCountsCharacters) {
  struct Read {
    int64_t n;  // -1: no limit
    bool drop;
    std::string line;
  };
  struct Case {
    const char* what;
    char encoding;  // 0: no decoder
    std::string input;
    std::vector<Read> reads;
  } cases[] = {
      {"ASCII, UTF-8", 'u', "abc\n", {{2, false, "ab"}, {-1, false, "c\n"}}},
      {"ASCII, UTF-8, four", 'u', "abcdef\n", {{4, false, "abcd"}, {4, true, "ef"}}},
      {"ASCII, no decoder", 0, "abcdef\n", {{4, false, "abcd"}, {-1, false, "ef\n"}}},
      // a, e acute (2 bytes), euro sign (3), a face (4, a surrogate pair), z.
      {"UTF-8", 'u', "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\n",
       {{2, false, "a<233>"}, {2, false, "<8364><55357><56832>"}, {-1, false, "z\n"}}},
      {"UTF-8, one at a time", 'u', "\xC3\xA9\xE2\x82\xAC\n",
       {{1, false, "<233>"}, {1, true, "<8364>"}, {1, false, "\n"}, {1, false, ""}}},
      {"UTF-8, more than the line", 'u', "a\xC3\xA9\nb\n", {{10, false, "a<233>\n"}, {10, true, "b"}}},
      {"UTF-8, nothing", 'u', "a\n", {{0, false, ""}, {-1, true, "a"}}},
      // A byte that starts no character counts for nothing; a sequence cut by the line end is refused.
      {"UTF-8, bad bytes", 'u', "\xFF" "ab\xC3\nc\n", {{2, false, "ab"}, {2, false, "\n"}, {2, false, "c\n"}}},
      {"bytes, no decoder", 0, "a\xC3\xA9" "b\n", {{2, false, "a<195>"}, {-1, false, "<169>b\n"}}},
      {"double-byte", 's', "a\x82\xA0" "b\n", {{2, false, "a<33440>"}, {-1, false, "b\n"}}},
  };
  for (const Case& c : cases) {
    ZIA_SetMultibyteEncoding(ctx, c.encoding ? c.encoding : '-');
    for (bool drip : {false, true}) {
      Serve(c.input, drip);
      for (size_t i = 0; i < c.reads.size(); ++i)
        EXPECT_EQ(Line(c.reads[i].drop, c.reads[i].n), c.reads[i].line) << c.what << (drip ? " drip" : "") << " #" << i;
      EXPECT_EQ(ctx->descUsed, 0);
    }
  }
}

// fscanf reads one line and scans it; a line that arrives in pieces, with waits in between, is kept whole.
TEST_F(LineInput, FscanfKeepsAPartLineAcrossWaits) {
  for (bool drip : {false, true}) {
    Serve("12 34.5 x\n7\n", drip);
    for (auto [expectValues, expectCount] : {std::pair<std::vector<double>, double>{{12, 34.5}, 2}, {{7}, 1}}) {
      ASSERT_EQ(ZIA_PushReal(ctx, kFd), 0);
      ASSERT_EQ(zia_test::Str("%f")(ctx), 0);
      ASSERT_EQ(UntilDone([&] { return MS_fscanf(ctx, 2, 2); }), 0);
      ASSERT_EQ(ctx->descUsed, 2 * ZIA_DESC_WORDS);
      double count = 0;
      EXPECT_EQ(ZIA_GetReal(ctx, 1, &count), 0);
      EXPECT_EQ(count, expectCount);
      int64_t rows = 0, cols = 0;
      double* re = nullptr;
      ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr), 0);
      EXPECT_EQ(std::vector<double>(re, re + rows * cols), expectValues) << drip;
      ZIA_RemoveObjects(ctx, 0, 2);
    }
    if (drip) {
      EXPECT_GT(source.waits, 5);
    }
  }
}

TEST_F(LineInput, FscanfFormatIsCheckedAfterTheRead) {
  Serve("1\n2\n", false);
  ASSERT_EQ(ZIA_PushReal(ctx, kFd), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 5), 0);
  EXPECT_EQ(MS_fscanf(ctx, 2, 1), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(ctx->descUsed, 2 * ZIA_DESC_WORDS);
  ZIA_RemoveObjects(ctx, 0, 2);
  EXPECT_EQ(Line(true), "2");
}

// Values that outgrow the free data space give 3 and leave the stack as it was.
TEST(Scanner, DataSpaceLimit) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  // n one-digit numbers: the text takes n / 2 words, leaving fewer free words than the n values need.
  const int64_t n = (ctx->dataCapacity - ctx->dataUsed) * 4 / 5;
  std::string spaced;
  for (int64_t i = 0; i < n; ++i) spaced += "7 ";
  for (const char* fmt : {"%d", "%s", "%c"}) {
    ASSERT_EQ(ZIA_PushString(ctx, int64_t(spaced.size()), spaced.data()), 0);
    ASSERT_EQ(ZIA_PushString(ctx, -1, fmt), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_sscanf(ctx, 3), ZIA_ERR_DATA_OVERFLOW) << fmt;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << fmt;
    ZIA_RemoveObjects(ctx, 0, 2);
  }
}

}  // namespace
