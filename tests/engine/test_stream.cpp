/*
 * Checks how reads, writes and control requests on numbered descriptors find their way to
 * registered extension rows. A Sink stands behind each table of rows: it answers 302 for
 * descriptors it does not own, which sends the engine on to the next row, and otherwise records
 * what arrives or serves prepared input. Further tests cover redirection and copying between
 * descriptors 1 and 2, the string output behind descriptor 6, and the conversion of 16-bit text on
 * its way out. The fixture owns both engine and tables, while sinks live in the test bodies and
 * are reached through the row's parameter pointer.
 */
#include <gtest/gtest.h>
#include <string>
#include <algorithm>
#include <memory>
#include <vector>
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

namespace {

// A row that owns a set of descriptors and records what each receives.
struct Sink {
  explicit Sink(std::vector<int64_t> owned) : fds(std::move(owned)) {}
  std::vector<int64_t> fds;
  std::vector<std::pair<int64_t, std::string>> got;
  // Nonzero makes the sink fail with this code for descriptors it owns; such writes are not
  // recorded in got.
  int answer = 0;
  std::string input;  // bytes served by the read row
  size_t readPos = 0;
  bool starved = false;  // the read row has nothing yet once input is used up (instead of end of file)
  std::vector<int64_t> readCapacities;  // capacity of each read call
  bool owns(int64_t fd) const { return std::find(fds.begin(), fds.end(), fd) != fds.end(); }
};

int SinkWrite(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* param) {
  auto* s = static_cast<Sink*>(param);
  // Ownership is checked before the prepared answer, so a failing sink still passes foreign
  // descriptors on to the next row.
  if (!s->owns(fd)) return ZIA_ERR_NO_FD;
  if (s->answer) return s->answer;
  s->got.emplace_back(fd, std::string(bytes, size_t(length)));
  return 0;
}

int SinkRead(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  auto* s = static_cast<Sink*>(param);
  if (!s->owns(fd)) return ZIA_ERR_NO_FD;
  // Recorded before the end-of-input check, so that calls which deliver nothing are counted as
  // well.
  s->readCapacities.push_back(capacity);
  if (s->readPos >= s->input.size()) {
    // Two ways of having no data: an error for end of file, or success with a count of 0, meaning
    // that more may come later.
    if (!s->starved) return ZIA_ERR_EOF;
    *count = 0;
    return 0;
  }
  int64_t n = std::min<int64_t>(capacity, int64_t(s->input.size() - s->readPos));
  std::memcpy(buffer, s->input.data() + s->readPos, size_t(n));
  s->readPos += size_t(n);
  *count = n;
  return 0;
}

int SinkControl(ZIAContext*, int64_t fd, int64_t request, int64_t* value, void* param) {
  auto* s = static_cast<Sink*>(param);
  if (!s->owns(fd)) return ZIA_ERR_NO_FD;
  // The value 77 is arbitrary and different from the caller's starting value, so the tests can
  // tell whether the row's answer was passed on.
  if (request == ZIA_IOC_TELL) *value = 77;
  if (request == ZIA_IOC_EOF) *value = 1;
  return s->answer;
}

struct StreamFixture : ::testing::Test {
  // ctx is initialised from e, so e has to stay the first member.
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();

  // Registers one table with write/read/iocontrol rows for the sink; eol selects the write row's line end,
  // wholeLines the read row's first flag byte.
  void AddSink(Sink* s, uint8_t eol = 1, bool front = true, uint8_t wholeLines = 0) {
    // The braces zero four rows, of which three are filled. The registration call receives no row
    // count, so the zeroed last row has to stay when rows are added.
    auto* table = new ZIAXFnStruct[4]{};  // the registry keeps the table's address: it must outlive the test
    tables.emplace_back(table);
    table[0].function = ZIAHookFn(&SinkWrite), table[0].parameter = s, table[0].flags[0] = eol;
    std::strcpy(table[0].name, "+write");
    table[1].function = ZIAHookFn(&SinkRead), table[1].parameter = s, table[1].flags[0] = wholeLines;
    std::strcpy(table[1].name, "+read");
    table[2].function = ZIAHookFn(&SinkControl), table[2].parameter = s;
    std::strcpy(table[2].name, "+iocontrol");
    // With front true, the new table is asked before those registered earlier. The sink is held by
    // address as well, so it must stay alive for as long as the test uses the engine.
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, table, front), 0);
  }
  std::vector<std::unique_ptr<ZIAXFnStruct[]>> tables;
};

// With no rows registered, output to 1, 2 and 3 is accepted and discarded, while 4 is unknown. A
// control request has no such fallback, so it fails even for descriptor 1.
TEST_F(StreamFixture, NoWriteRow) {
  for (int64_t fd : {1, 2, 3}) EXPECT_EQ(ZIA_Write(ctx, fd, "x", 1), 0) << fd;
  EXPECT_EQ(ZIA_Write(ctx, 4, "x", 1), 302);
  EXPECT_EQ(ZIA_WriteEol(ctx, 4), 302);
  EXPECT_EQ(ZIA_IOControlBuffering(ctx, 1, 1), 302);
}

TEST_F(StreamFixture, StringOutput) {
  // No buffer is installed yet, and the write still succeeds.
  EXPECT_EQ(ZIA_Write(ctx, 6, "dropped", -1), 0);
  char buf[8];
  int64_t len = 0;
  ZIA_SetStringOutput(ctx, buf, 8, &len);
  EXPECT_EQ(ZIA_Write(ctx, 6, "abc", -1), 0);
  EXPECT_EQ(ZIA_WriteEol(ctx, 6), 0);
  EXPECT_EQ(ZIA_Write(ctx, 6, "wxyz", 4), 0);
  // 3 bytes, 1 for the line end and 4 more fill the buffer to the last byte; no NUL is added. From
  // here on writes answer 3 and leave the length at 8.
  EXPECT_EQ(len, 8);
  EXPECT_EQ(std::string(buf, 8), "abc\nwxyz");
  EXPECT_EQ(ZIA_Write(ctx, 6, "!", 1), 3);
  EXPECT_EQ(ZIA_WriteEol(ctx, 6), 3);
  EXPECT_EQ(len, 8);
  ZIA_SetStringOutput(ctx, nullptr, 0, nullptr);
  EXPECT_EQ(ZIA_Write(ctx, 6, "x", 1), 0);
}

// Index 0 of the redirect arrays belongs to descriptor 1 and index 1 to descriptor 2. With the
// copy flag the descriptor itself is served first and the target after it. In the fourth case
// descriptor 1 passes on without a copy, then 2 keeps a copy and goes on to 5, giving 2, 5. The
// last case is a cycle, which must end with one delivery to descriptor 1.
TEST_F(StreamFixture, RoutingRedirectionAndCopies) {
  Sink a{std::vector<int64_t>{1, 2, 5}};
  AddSink(&a);
  struct Case {
    const char* what;
    int64_t t1, t2;
    uint8_t c1, c2;
    std::vector<int64_t> reached;  // fds that receive a write to fd 1
  } cases[] = {
      {"plain", 1, 2, 0, 0, {1}},
      {"redirect(1, 5)", 5, 2, 0, 0, {5}},
      {"redirect(1, 5, true)", 5, 2, 1, 0, {1, 5}},
      {"redirect(1, 2); redirect(2, 5, true)", 2, 5, 0, 1, {2, 5}},
      {"both copy to each other", 2, 1, 1, 1, {1}},
  };
  for (const Case& c : cases) {
    ctx->redirectTarget[0] = c.t1, ctx->redirectTarget[1] = c.t2;
    ctx->redirectCopy[0] = c.c1, ctx->redirectCopy[1] = c.c2;
    // The sink is shared by all cases, so its record is emptied before each write.
    a.got.clear();
    EXPECT_EQ(ZIA_Write(ctx, 1, "hi", 2), 0) << c.what;
    std::vector<int64_t> reached;
    for (auto& g : a.got) reached.push_back(g.first);
    EXPECT_EQ(reached, c.reached) << c.what;
  }
}

// Both sinks own 9, but front was added last and is asked first. Only the answer 302 passes a
// request on; success or another error, such as 303, ends the search at that row.
TEST_F(StreamFixture, FirstOwnerDecidesAndErrorsStop) {
  Sink back{std::vector<int64_t>{1, 9}}, front{{9}};
  AddSink(&back, 2);
  AddSink(&front, 1);
  EXPECT_EQ(ZIA_Write(ctx, 9, "q", 1), 0);
  EXPECT_EQ(front.got.size(), 1u);
  EXPECT_TRUE(back.got.empty());
  EXPECT_EQ(ZIA_Write(ctx, 1, "p", 1), 0) << "the front row answers 302, the next is asked";
  ASSERT_EQ(back.got.size(), 1u);
  EXPECT_EQ(ZIA_WriteEol(ctx, 1), 0);
  EXPECT_EQ(back.got.back().second, "\r\n") << "each row gets its own line end";
  front.answer = 303;
  EXPECT_EQ(ZIA_Write(ctx, 9, "q", 1), 303);
  EXPECT_EQ(ZIA_Write(ctx, 4, "q", 1), 302);
}

// The row delivers raw bytes and the engine cuts them into lines. A CR ends a line and comes back
// as LF. When the input ends inside a line, that rest is returned as success and the end of file
// is reported by the next read.
TEST_F(StreamFixture, LineReads) {
  Sink s{std::vector<int64_t>{0, 1500}};
  AddSink(&s);
  s.input = "ab\r\ncd";
  char buf[16];
  int64_t n = 0;
  ASSERT_EQ(ZIA_Read(ctx, 1500, buf, 16, true, &n), 0);
  EXPECT_EQ(std::string(buf, size_t(n)), "ab\n");
  ASSERT_EQ(ZIA_Read(ctx, 1500, buf, 16, true, &n), 0);
  EXPECT_EQ(std::string(buf, size_t(n)), "\n") << "an LF delivered after CR is a line of its own";
  ASSERT_EQ(ZIA_Read(ctx, 1500, buf, 16, true, &n), 0);
  EXPECT_EQ(std::string(buf, size_t(n)), "cd") << "last line without end of line";
  EXPECT_EQ(ZIA_Read(ctx, 1500, buf, 16, true, &n), 306);
  // The read position has to go back to 0 along with the new input, since the previous lines used
  // it up.
  s.input = "abcdef", s.readPos = 0;
  ASSERT_EQ(ZIA_Read(ctx, 1500, buf, 4, true, &n), 0);
  EXPECT_EQ(n, 4) << "a full buffer ends the read with the partial line";
  EXPECT_EQ(ZIA_Read(ctx, 2000, buf, 16, true, &n), 302);
}

TEST_F(StreamFixture, LineReadsNeedingNoAssembly) {
  Sink lines{std::vector<int64_t>{1500}};
  // The last argument marks the row as one that returns complete lines, so the engine passes on
  // the full capacity in a single call and does no assembly.
  AddSink(&lines, 1, true, 1);
  lines.input = "ab\ncd\n";
  char buf[16];
  int64_t n = 0;
  ASSERT_EQ(ZIA_Read(ctx, 1500, buf, 16, true, &n), 0);
  EXPECT_EQ(lines.readCapacities, std::vector<int64_t>{16}) << "a row that returns lines is asked once";
}

TEST_F(StreamFixture, LineReadWithNothingYetAsksForARetry) {
  Sink s{std::vector<int64_t>{1500}};
  AddSink(&s);
  s.input = "ab", s.starved = true;
  char buf[16];
  int64_t n = -1;
  // Success with a count of 0 in the middle of a line means neither end of line nor end of file,
  // so the caller is told to try again. It must keep the 2 bytes already in the buffer, because
  // the sink has handed them out and will not repeat them.
  EXPECT_EQ(ZIA_Read(ctx, 1500, buf, 16, true, &n), ZIA_RETRY);
  EXPECT_EQ(n, 2) << "the bytes so far stay counted";
  s.readCapacities.clear();
  EXPECT_EQ(ZIA_Read(ctx, 1500, buf, 0, true, &n), 302) << "no capacity: the row is skipped";
  EXPECT_TRUE(s.readCapacities.empty());
  EXPECT_EQ(n, 0);
}

// Without a read row, descriptor 0 reads as an ended file, while an unknown descriptor is an error
// of its own.
TEST(ZIAStream, ReadWithoutRows) {
  ZIATestEngine e;
  char buf[4];
  int64_t n = 0;
  EXPECT_EQ(ZIA_Read(e.ctx(), 0, buf, 4, true, &n), 306);
  EXPECT_EQ(ZIA_Read(e.ctx(), 2000, buf, 4, false, &n), 302);
}

TEST_F(StreamFixture, IOControlStoresOnlyWhenAnswered) {
  Sink s{std::vector<int64_t>{1500}};
  AddSink(&s);
  int64_t value = -1;
  uint8_t flag = 0;
  EXPECT_EQ(ZIA_IOControl(ctx, 1501, ZIA_IOC_TELL, 0, &value, nullptr), 302);
  // The caller's -1 survives because no row owned 1501. The two output pointers are independent,
  // and either may be null.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(ZIA_IOControl(ctx, 1500, ZIA_IOC_TELL, 0, &value, nullptr), 0);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(ZIA_IOControl(ctx, 1500, ZIA_IOC_EOF, 0, nullptr, &flag), 0);
  EXPECT_EQ(flag, 1);
}

// Each call returns the old end and moves it by the count: 1024 + 1024 gives 2048, then 3 more
// give 2051. A count of 0 therefore just reads the present end.
TEST(ZIAStream, FdBlocksOnlyGrow) {
  ZIATestEngine e;
  EXPECT_EQ(ZIA_GetNewFdBlock(e.ctx(), 1024), 1024);
  EXPECT_EQ(ZIA_GetNewFdBlock(e.ctx(), 3), 2048);
  EXPECT_EQ(ZIA_GetNewFdBlock(e.ctx(), -100), 2051) << "a negative count gives nothing back";
  EXPECT_EQ(ZIA_GetNewFdBlock(e.ctx(), 1), 2051);
  EXPECT_EQ(ZIA_GetNewFdBlock(e.ctx(), 0), 2052);
}

TEST_F(StreamFixture, RedirectionToFd6ReachesTheStringOutput) {
  Sink a{std::vector<int64_t>{1, 2, 6}};  // a row claiming fd 6 is never asked for it
  AddSink(&a);
  char buf[16];
  int64_t len = 0;
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buf, sizeof buf, &len), 0);
  ctx->redirectTarget[0] = 6;
  EXPECT_EQ(ZIA_Write(ctx, 1, "ab", 2), 0);
  EXPECT_EQ(ZIA_WriteEol(ctx, 1), 0);
  // Control requests follow the redirection too: descriptor 1 now leads to the string output,
  // where a buffering request is accepted.
  EXPECT_EQ(ZIA_IOControlBuffering(ctx, 1, 1), 0);
  ctx->redirectCopy[0] = 1;
  EXPECT_EQ(ZIA_Write(ctx, 1, "cd", 2), 0);
  EXPECT_EQ(std::string(buf, size_t(len)), "ab\ncd");
  // Of three outputs through descriptor 1, the sink sees just the last one, written after the copy
  // flag was set.
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(a.got[0], std::make_pair(int64_t(1), std::string("cd")));
  // The length word belongs to the caller and is read again at each write. With 15 of 16 bytes
  // marked as used, two more do not fit.
  len = 15;
  EXPECT_EQ(ZIA_Write(ctx, 1, "ef", 2), 3) << "a full string output stops the copy with 3";
}

// A buffer needs a length word, a capacity that is not negative and a starting length within that
// capacity. The length is checked again on each write, as the caller can change it after
// installation. Removing the buffer works even while the length is invalid.
TEST_F(StreamFixture, StringOutputRefusesBadBuffers) {
  char buf[4];
  int64_t len = 0;
  EXPECT_EQ(ZIA_SetStringOutput(ctx, buf, 4, nullptr), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(ZIA_SetStringOutput(ctx, buf, -1, &len), ZIA_ERR_BAD_ARG);
  len = 5;
  EXPECT_EQ(ZIA_SetStringOutput(ctx, buf, 4, &len), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(ctx->stringOutBuffer, nullptr) << "nothing installed";
  len = 0;
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buf, 4, &len), 0);
  len = -1;  // the caller broke its length word
  EXPECT_EQ(ZIA_Write(ctx, 6, "x", 1), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(ZIA_SetStringOutput(ctx, nullptr, 0, nullptr), 0);
}

TEST_F(StreamFixture, WriteWString) {
  Sink a{std::vector<int64_t>{1}};
  AddSink(&a);
  const ZIAUnit text[] = {'a', 0xE9, 'b', 0};
  struct Case {
    char encoding;
    int64_t nUnits;
    std::string bytes;
  } cases[] = {
      {0, 3, "a\xE9" "b"},
      {'u', 3, "a\xC3\xA9" "b"},
      {'u', -1, "a\xC3\xA9" "b"},
      {'u', 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nUnits);
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    a.got.clear();
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    ASSERT_EQ(ZIA_WriteWString(ctx, 1, text, c.nUnits), 0);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << "the temporary array is gone";
    // Even an empty text reaches the row as one write of zero bytes.
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].second, c.bytes);
  }
  a.answer = 303;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_WriteWString(ctx, 1, text, 3), 303);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << "removed after a failed write too";
  EXPECT_EQ(ZIA_WriteWString(ctx, 4, text, 3), 302);
}

TEST(ZIAStream, WriteWStringWithoutRoom) {
  ZIATestEngine e(1 << 14);
  ZIAContext* ctx = e.ctx();
  void* p = nullptr;
  const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed;
  // Leaves 3 free words on the data stack. A byte array already needs 4 words for type, rank and
  // two dimensions, so the temporary array cannot be made. Writes to descriptor 1 succeed without
  // rows, so the error can come only from that array.
  ASSERT_EQ(ZIA_PushBinaryData(ctx, 30, ZIAWordsToBytes(freeWords - 3), &p), 0);
  const ZIAUnit text[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(ZIA_WriteWString(ctx, 1, text, 10), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// Shows that the test host keeps descriptor 1 and descriptor 2 apart and ends lines with LF, which
// tests relying on its captured text depend on.
TEST(ZIAStream, TestHostCaptures) {
  ZIATestEngine e;
  ZIATestHost host;
  ASSERT_EQ(host.Install(e.ctx()), 0);
  ZIA_Write(e.ctx(), 1, "out", -1);
  ZIA_WriteEol(e.ctx(), 1);
  ZIA_Write(e.ctx(), 2, "err", -1);
  EXPECT_EQ(host.out, "out\n");
  EXPECT_EQ(host.err, "err");
}

}  // namespace
