// Files embedded in a document, read with the language's file built-ins through efopen.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "runtime/tv_context.h"
#include "runtime_fixture.h"

namespace {

const char* kDoc =
    "variable a\n"
    "embeddedfile \"lines\" {@a\r\nb\rc\n@}\n"
    "embeddedfile \"crlf\" {@x\r\n\r\ny\r\n@}\n"
    "embeddedfile \"hello\" {@\nSGVsbG8s\nIHdvcmxkIQ==\n@}\n"
    "embeddedfile \"abc\" {@QUJD\n@}\n"
    "embeddedfile \"empty\" {@\n@}\n"
    "figure \"F\"\n"
    "draw plot(1)\n";

struct EmbeddedFilesTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(b.Load(kDoc, &id), 0) << b.host.err;
    RunAs(id);
  }
  void TearDown() override { b.Command("fclose('all');"); }
  void RunAs(int64_t instance) { TVInitFnUserData(&b.tv->fnUserData, instance, b.tv, false); }
  // What the command printed; "#code" when it failed.
  std::string Out(const std::string& command) {
    b.host.out.clear();
    const int code = b.Command(command);
    return code ? "#" + std::to_string(code) : b.host.out;
  }
};

TEST_F(EmbeddedFilesTest, TextReadsLineByLineWithEveryLineEnd) {
  // CR LF and CR alone; the reader asks for one byte at a time, so a LF that
  // follows a CR comes in the next read and must still be taken as part of the CR.
  EXPECT_EQ(Out("fd = efopen('lines'); while ~feof(fd), fprintf('[%s]', fgetl(fd)); end; fclose(fd);"),
            "[a][b][c]");
  EXPECT_EQ(Out("fd = efopen('crlf'); while ~feof(fd), fprintf('%s', ['[', fgetl(fd), ']']); end; fclose(fd);"),
            "[x][][y]");
  // Whole reads hand CR LF out as one LF as well.
  EXPECT_EQ(Out("fd = efopen('lines', 'text'); s = fread(fd, inf, 'char'); fprintf('%d ', double(s)); fclose(fd);"),
            "97 10 98 10 99 10 ");
  EXPECT_EQ(Out("fd = efopen('empty'); fprintf('%d', feof(fd)); fclose(fd);"), "1");
}

TEST_F(EmbeddedFilesTest, SeekAndTellInText) {
  EXPECT_EQ(Out("fd = efopen('lines'); fseek(fd, 3, 'bof'); fprintf('%d [%s] ', ftell(fd), fgetl(fd));"
                "fseek(fd, -2, 'eof'); fprintf('[%s] ', fgetl(fd)); fseek(fd, -100, 'cof');"
                "fprintf('%d', ftell(fd)); fclose(fd);"),
            "3 [b] [c] 0");
}

TEST_F(EmbeddedFilesTest, TwoOpensHaveTheirOwnPositions) {
  EXPECT_EQ(Out("f1 = efopen('lines'); f2 = efopen('lines'); fprintf('%d ', f1 ~= f2);"
                "fprintf('[%s]', fgetl(f1), fgetl(f1), fgetl(f2)); fclose(f1); fclose(f2);"),
            "1 [a][b][a]");
}

TEST_F(EmbeddedFilesTest, Base64DecodesOnTheFly) {
  EXPECT_EQ(Out("fd = efopen('hello', 'base64'); s = fread(fd, 5, 'char');"
                "fprintf('[%s] %d ', s, ftell(fd)); fseek(fd, 0, 'bof');"
                "fprintf('[%s] ', fread(fd, 2, 'char')); fseek(fd, -1, 'cof');"
                "fprintf('[%s] ', fread(fd, 2, 'char')); fseek(fd, 4, 'cof');"
                "fprintf('[%s] ', fread(fd, inf, 'char')); fseek(fd, -6, 'eof');"
                "fprintf('[%s] %d', fread(fd, inf, 'char'), feof(fd)); fclose(fd);"),
            "[Hello] 5 [He] [el] [world!] [world!] 1");
  // The line end after the last group is no data: a loop on feof ends after the last byte.
  EXPECT_EQ(Out("fd = efopen('hello', 'base64'); n = 0; while ~feof(fd), fread(fd, 1, 'char'); n = n + 1; end;"
                "fprintf('%d', n); fclose(fd);"),
            "13");
  EXPECT_EQ(Out("fd = efopen('abc', 'base64'); fprintf('[%s]', fread(fd, inf, 'char')); fclose(fd);"), "[ABC]");
}

TEST_F(EmbeddedFilesTest, Errors) {
  const struct {
    const char* command;
    int code;
  } cases[] = {
      {"efopen('nope')", 300},
      {"efopen('lines', 'Text')", 109},
      {"efopen('lines', 'binary')", 109},
      {"efopen(42)", 47},
      {"fd = efopen('lines'); fprintf(fd, 'x');", 303},  // embedded files cannot be written
  };
  for (const auto& c : cases) EXPECT_EQ(Out(c.command), "#" + std::to_string(c.code)) << c.command;
  RunAs(-1);
  EXPECT_EQ(Out("efopen('lines')"), "#400") << "code outside any instance";
}

TEST_F(EmbeddedFilesTest, SlotsRunOutAndAreClosedTogether) {
  EXPECT_EQ(Out("for k = 1:32, efopen('lines'); end"), "");
  EXPECT_EQ(Out("efopen('lines')"), "#305");
  EXPECT_EQ(Out("fclose('all'); fd = efopen('lines'); fprintf('[%s]', fgetl(fd));"), "[a]");
  EXPECT_EQ(Out("fd = efopen('lines'); fclose(fd); fgetl(fd)"), "#302") << "a closed descriptor";
  // The descriptors lie in the block the runtime reserved, after its data descriptor.
  EXPECT_EQ(Out("fclose('all'); fprintf('%d', efopen('lines'))"), std::to_string(b.tv->fdBase + 1));
}

// Sandboxed code reads, seeks and closes the embedded files it opened itself, and no descriptor its
// document's trusted code or another document opened.
TEST_F(EmbeddedFilesTest, SandboxedCodeUsesTheFilesItOpenedItself) {
  int64_t other = -1;
  ASSERT_EQ(b.Load(kDoc, &other, "other.tv"), 0) << b.host.err;
  const struct {
    int64_t instance;
    const char* command;
    const char* out;
  } steps[] = {
      {id, "sandbox('fd = efopen(''lines''); fprintf(''[%s]'', fgetl(fd)); fclose(fd);')", "[a]"},
      {id, "sandbox('fd = efopen(''hello'', ''base64''); fseek(fd, 7, ''bof''); "
           "fprintf(''[%s]'', fread(fd, inf, ''char'')); fclose(fd);')", "[world!]"},
      {id, "t.fd = efopen('lines'); sandbox('fgetl(fd)', t)", "#403"},
      {id, "sandbox('fclose(fd)', t)", "#403"},
      {id, "fprintf('[%s]', fgetl(t.fd)); fclose(t.fd);", "[a]"},
      {id, "v = sandbox('fd = efopen(''crlf'');');", ""},
      {other, "sandbox('fgetl(fd)', v)", "#403"},
      {id, "sandbox('fprintf(''[%s]'', fgetl(fd)); fclose(fd);', v)", "[x]"},
  };
  for (const auto& step : steps) {
    RunAs(step.instance);
    EXPECT_EQ(Out(step.command), step.out) << step.command;
  }
}

// Random contents, read in both modes with random seeks: every read ends, nothing crashes.
TEST(EmbeddedFilesFuzz, RandomContentsAndSeeks) {
  std::mt19937 random(20261215);
  const char alphabet[] = "AZaz09+/=\r\n \t@{";
  for (int round = 0; round < 40; ++round) {
    std::string contents;
    const int n = int(random() % 64);
    for (int k = 0; k < n; ++k) contents += alphabet[random() % (sizeof alphabet - 1)];
    // No "}" in the alphabet, so nothing but the last line ends the block.
    std::string doc = "embeddedfile \"f\" {@\n" + contents;
    doc += "\n@}\nfigure \"F\"\ndraw plot(1)\n";
    TVTestBlock b;
    ASSERT_EQ(b.Start(4 << 20), 0);
    int64_t id = -1;
    ASSERT_EQ(b.Load(doc.c_str(), &id), 0) << b.host.err;
    TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
    for (const char* mode : {"text", "base64"}) {
      const std::string command = std::string("fd = efopen('f', '") + mode + "'); k = 0;"
                                  "while ~feof(fd) && k < 1000, fread(fd, " + std::to_string(1 + random() % 7) +
                                  ", 'uint8'); fseek(fd, " + std::to_string(int(random() % 9) - 4) +
                                  ", 'cof'); k = k + 1; end; fseek(fd, -3, 'eof'); fread(fd, inf, 'uint8');"
                                  "fclose(fd);";
      const int code = b.Command(command);
      EXPECT_TRUE(code == 0 || code == ZIA_ERR_EOF) << command << " -> " << code;
    }
  }
}

}  // namespace
