// The bridge: creation with halving, growth through the runtime, the host's rows, string output and bursts,
// the abort throttle, library reading, the search path and the re-entrancy guard.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_stream.h"
#include "runtime/host/zia_host.h"
#include "runtime/tv_context.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_embedded_files.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_runtime.h"
#include "runtime/zia_stdruntime.h"
#include "shell/bridge.h"
#include "bridge_fixture.h"
#include "textio/zia_stdio.h"

namespace {

// An allocator that records every request and can be told to fail.
struct CountingAllocator {
  static std::vector<int64_t> requests;
  static int failAllocations;   // that many allocations fail first (-1: all)
  static bool failReallocate;
  static int reallocations, live;
  static void Reset() {
    requests.clear();
    failAllocations = 0;
    failReallocate = false;
    reallocations = live = 0;
  }
  static void* Allocate(size_t bytes) {
    requests.push_back(int64_t(bytes));
    if (failAllocations != 0) {
      if (failAllocations > 0) --failAllocations;
      return nullptr;
    }
    ++live;
    return std::malloc(bytes);
  }
  static void* Reallocate(void* block, size_t bytes) {
    ++reallocations;
    return failReallocate ? nullptr : std::realloc(block, bytes);
  }
  static void Release(void* block) {
    --live;
    std::free(block);
  }
  static const TVBlockAllocator& Get() {
    static const TVBlockAllocator allocator{&Allocate, &Reallocate, &Release};
    return allocator;
  }
};
std::vector<int64_t> CountingAllocator::requests;
int CountingAllocator::failAllocations = 0;
bool CountingAllocator::failReallocate = false;
int CountingAllocator::reallocations = 0;
int CountingAllocator::live = 0;

TEST(BridgeCreation, HalvesAfterFailuresAndGivesUpBelowTheFloor) {
  struct Case {
    int64_t minSize;
    int failures;
    std::vector<int64_t> tried;
    bool created;
  };
  const Case cases[] = {
      {100000, -1, {100000, 50000}, false},                     // 50,000 < 65,536: no further halving
      {1000000, 2, {1000000, 500000, 250000}, true},            // third size taken
      {131072, -1, {131072, 65536, 32768}, false},              // 65,536 is still halved
  };
  for (const Case& c : cases) {
    CountingAllocator::Reset();
    CountingAllocator::failAllocations = c.failures;
    {
      auto bridge = TVObjC::initMinSize(c.minSize, 0, false, CountingAllocator::Get());
      EXPECT_EQ(CountingAllocator::requests, c.tried) << c.minSize;
      ASSERT_EQ(bridge != nullptr, c.created) << c.minSize;
      if (bridge) {
        EXPECT_EQ(bridge->size(), c.tried.back());
      }
    }
    EXPECT_EQ(CountingAllocator::live, 0) << c.minSize;
  }
}

TEST(BridgeCreation, RuntimeRefusalFreesTheBlock) {
  CountingAllocator::Reset();
  EXPECT_EQ(TVObjC::initMinSize(4096, 0, false, CountingAllocator::Get()), nullptr);
  EXPECT_EQ(CountingAllocator::requests, std::vector<int64_t>{4096});
  EXPECT_EQ(CountingAllocator::live, 0);
}

// Growth goes through the runtime (it flattens the block around the host's reallocation).
TEST(BridgeGrowth, ExpandMemFollowsTheCapAndKeepsTheBlockOnFailure) {
  constexpr int64_t kStart = 1 << 20;  // 1,048,576
  struct Case {
    const char* what;
    int64_t cap;
    int64_t requested;  // 0: grow by half
    bool failRealloc;
    int expectCode;     // of TVExpandMemTo (requested > 0); for 0, 1 = grown
    int64_t expectSize;
    int expectReallocs;
  };
  const Case cases[] = {
      {"no cap grows by half", 0, 0, false, 1, -1, 1},  // -1: half again the runtime's own size
      {"no cap grants the request", 0, 3000000, false, 0, 3000000, 1},
      {"at 15/16 of the cap: refused", 1100000, 0, false, 0, kStart, 0},  // 1,100,000 - 68,750 <= s
      {"request under the cap still refused at 15/16", 1100000, 1090000, false, 10000, kStart, 0},
      {"grant lowered to the cap", 1200000, 0, false, 1, 1200000, 1},
      {"already large enough", 0, 1000, false, 0, kStart, 0},
      {"failing realloc keeps the block", 0, 0, true, 0, kStart, 1},
  };
  for (const Case& c : cases) {
    CountingAllocator::Reset();
    auto bridge = TVObjC::initMinSize(kStart, c.cap, false, CountingAllocator::Get());
    ASSERT_NE(bridge, nullptr);
    CountingAllocator::failReallocate = c.failRealloc;
    TV_struct** tv = bridge->getTVPtr();
    TV_struct* before = *tv;
    const int64_t runtimeSize = TVCurrentSize(before);  // the regions' total, a little under the block
    ASSERT_LE(runtimeSize, kStart);
    if (c.requested > 0) {
      EXPECT_EQ(TVExpandMemTo(tv, c.requested), c.expectCode) << c.what;
    } else {
      EXPECT_EQ(TVExpandMem(tv, 0), c.expectCode == 1) << c.what;
    }
    EXPECT_EQ(bridge->size(), c.expectSize < 0 ? runtimeSize + runtimeSize / 2 : c.expectSize) << c.what;
    EXPECT_EQ(CountingAllocator::reallocations, c.expectReallocs) << c.what;
    if (c.expectReallocs == 0 || c.failRealloc) {
      EXPECT_EQ(*tv, before) << c.what;
    }
    // The runtime is whole afterwards: the engine still runs.
    EXPECT_NE(bridge->getZIAPtr(), nullptr);
  }
}

int64_t fakeNowMs = 0;
int64_t FakeClock() { return fakeNowMs; }

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    bridge_ = TVObjC::initAndSetupMinSize(8000000, 32000000, false);
    ASSERT_NE(bridge_, nullptr);
    TVBridgeHost host;
    host.write = [this](const QString& text, bool isError) { written_.push_back({text, isError}); };
    host.clearOutput = [this] { ++clears_; };
    host.displayMessage = [this](const QString& text) { messages_.push_back(text); };
    host.userCancelPending = [this] {
      ++cancelTests_;
      if (onCancelTest_) onCancelTest_();
      return cancel_;
    };
    bridge_->setHost(host);
    ASSERT_EQ(bridge_->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, "/opt/Tarvolin"), 0);
  }
  void TearDown() override {
    bridge_.reset();
    TVObjC::setAbortClock(nullptr);
  }
  ZIAContext* engine() { return bridge_->getZIAPtr(); }

  std::unique_ptr<TVObjC> bridge_;
  std::vector<std::pair<QString, bool>> written_;
  std::vector<QString> messages_;
  int clears_ = 0, cancelTests_ = 0;
  bool cancel_ = false;
  std::function<void()> onCancelTest_;

 private:
  int argc_ = 1;
  char arg0_[8] = "tests";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

TEST_F(BridgeTest, CompatibilityFlagRegistersNothing) {
  auto other = TVObjC::initMinSize(1 << 20, 0, false);
  ASSERT_NE(other, nullptr);
  const int64_t rows = ZIATotalRowCount(other->getZIAPtr());
  EXPECT_EQ(other->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, true, "/x"), 12);
  EXPECT_EQ(ZIATotalRowCount(other->getZIAPtr()), rows);
}

TEST_F(BridgeTest, WriteRowsAreFoundInRegistrationOrder) {
  ASSERT_EQ(bridge_->setStringOutput(), 0);
  // Each "+write" row by the table it belongs to, in lookup order.
  std::vector<std::string> order;
  uint8_t hostFlag = 0;
  int64_t module = 0, row = -1;
  auto within = [](const ZIAXFnStruct* r, const ZIAXFnStruct* table) {
    int64_t n = 0;
    while (table[n].name[0]) ++n;
    return r >= table && r < table + n;
  };
  while (ZIAXFnStruct* r = ZIANextRowNamed(engine(), "+write", &module, &row)) {
    if (r->function == ZIAHookFn(&TVObjC::cbWriteToString)) order.push_back("string");
    else if (r->function == ZIAHookFn(&TVObjC::cbWriteToSaveFile)) order.push_back("save file");
    else if (r->function == ZIAHookFn(&TVEmbeddedFileIOWriteCB)) order.push_back("embedded files");
    else if (within(r, _xfStdFileIORuntime)) order.push_back("files");
    else if (within(r, _xfStdRuntime)) order.push_back("host"), hostFlag = r->flags[0];
    else order.push_back("other");
  }
  // String output is the host row's own: it adds no row ahead of the others.
  EXPECT_EQ(order, (std::vector<std::string>{"files", "embedded files", "host", "save file"}));
  EXPECT_EQ(hostFlag, 1);  // line ends as LF
}

// Compiled code names rows by global index: the language host, the runtime's start-up sequence (as the state
// writer and the tests run it) and the bridge register the same rows in the same order.
std::vector<std::string> RowNames(ZIAContext* ctx) {
  std::vector<std::string> names;
  for (int64_t i = 0; const ZIAXFnStruct* r = ZIA_GetExtensionFunctionInd(ctx, i); ++i) names.push_back(r->name);
  return names;
}

TEST(BridgeTables, TheLanguageHostTheStartUpSequenceAndTheBridgeRegisterTheSameRows) {
  auto bridge = TVObjC::initAndSetupMinSize(4 << 20, 0, false);
  ASSERT_NE(bridge, nullptr);
  ASSERT_EQ(bridge->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, "/opt/Tarvolin"), 0);
  const std::vector<std::string> application = RowNames(bridge->getZIAPtr());

  ZIAXFnStruct writeRows[2] = {};
  std::snprintf(writeRows[0].name, sizeof writeRows[0].name, "+write");
  writeRows[0].flags[0] = 1;
  std::vector<uint64_t> bare(size_t(2 << 20) / 8);
  ZIAContext* zia = nullptr;
  ASSERT_EQ(ZIA_New(bare.data(), int64_t(bare.size() * 8), &zia), 0);
  ASSERT_EQ(ZIAHostRegisterTables(zia, writeRows, true, nullptr), 0);
  EXPECT_EQ(RowNames(zia), application);

  std::vector<uint64_t> block(size_t(4 << 20) / 8);
  TV_struct* tv = nullptr;
  TVStartUpTables tables;
  tables.writeToFile = writeRows;
  ASSERT_EQ(TV_StartUp(&tv, block.data(), int64_t(block.size() * 8), false, 1, tables), 0);
  EXPECT_EQ(RowNames(TVEngine(tv)), application);

  // The host rows stand at the end of the standard table, in every build.
  const std::vector<std::string> hostRows = {"@host", "+write", "+iocbuffering", "+iocontrol", "quit",
                                             "getfile", "putfile", "launchurl", "tvfilepath"};
  const auto quit = std::find(application.begin(), application.end(), "quit");
  ASSERT_NE(quit, application.end());
  EXPECT_EQ(std::vector<std::string>(quit - 4, quit + 5), hostRows);
  TVSetHostRows(nullptr);
}

TEST_F(BridgeTest, HostRowsAnswerTheirDescriptorsOnly) {
  struct Case {
    int64_t fd;
    int write, burst, clear;
  };
  const Case cases[] = {
      {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 302, 0, 302}, {0, 302, 302, 302}, {4, 302, 302, 302},
  };
  for (const Case& c : cases) {
    StreamCapture out(1), err(2);
    EXPECT_EQ(TVObjC::cbWrite(engine(), c.fd, "", 0, bridge_.get()), c.write) << c.fd;
    out.Finish();
    err.Finish();
    EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), c.fd, 1, bridge_.get()), c.burst) << c.fd;
    EXPECT_EQ(TVObjC::cbIOControl(engine(), c.fd, ZIA_IOC_CLEAR, nullptr, bridge_.get()), c.clear) << c.fd;
    bridge_->resetStdoutBufferingCounter();
  }
  // Only clear requests are taken.
  EXPECT_EQ(TVObjC::cbIOControl(engine(), 1, ZIA_IOC_CLEAR + 1, nullptr, bridge_.get()), 302);
  EXPECT_EQ(clears_, 2);
  // The save-file descriptor swallows its text; its neighbours are not taken.
  const int64_t fd = bridge_->writeToSaveFileFd();
  EXPECT_GT(fd, 3);
  EXPECT_EQ(TVObjC::cbWriteToSaveFile(engine(), fd, "x", 1, bridge_.get()), 0);
  EXPECT_EQ(TVObjC::cbWriteToSaveFile(engine(), fd + 1, "x", 1, bridge_.get()), 302);
  EXPECT_EQ(TVObjC::cbWriteToSaveFile(engine(), 1, "x", 1, bridge_.get()), 302);
}

TEST_F(BridgeTest, BurstsHandStringOutputToTheCommandWindow) {
  ASSERT_EQ(bridge_->setStringOutput(), 0);
  // An end without a start: the counter stays 0 and nothing is written.
  EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), 1, 0, bridge_.get()), 0);
  EXPECT_EQ(bridge_->stdoutBufferingCounter(), 0);
  // fd 3 counts; UTF-8 and Latin-1 text collect; the outer end hands it on. Text of another fd hands on what
  // was collected first, so that the streams keep their order; each text has the colour of its own fd.
  EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), 3, 1, bridge_.get()), 0);
  EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), 2, 1, bridge_.get()), 0);
  EXPECT_EQ(TVObjC::cbWriteToString(engine(), 2, "caf\xc3\xa9 ", 6, bridge_.get()), 0);
  EXPECT_EQ(TVObjC::cbWriteToString(engine(), 2, "caf\xe9", 4, bridge_.get()), 0);
  EXPECT_EQ(TVObjC::cbWriteToString(engine(), 4, "lost", 4, bridge_.get()), 302);
  EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), 3, 0, bridge_.get()), 0);
  EXPECT_TRUE(written_.empty());
  EXPECT_EQ(TVObjC::cbWriteToString(engine(), 1, "next", 4, bridge_.get()), 0);
  ASSERT_EQ(written_.size(), 1u);
  EXPECT_EQ(written_[0].first, QString::fromUtf8("caf\xc3\xa9 caf\xc3\xa9"));
  EXPECT_TRUE(written_[0].second);
  EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), 2, 0, bridge_.get()), 0);
  ASSERT_EQ(written_.size(), 2u);
  EXPECT_EQ(written_[1].first, QStringLiteral("next"));
  EXPECT_FALSE(written_[1].second);
  EXPECT_TRUE(bridge_->outputString().isEmpty());
  // Outside a burst text is handed on at once; flushOutput hands on what an unended burst holds.
  EXPECT_EQ(TVObjC::cbWriteToString(engine(), 1, "now", 3, bridge_.get()), 0);
  ASSERT_EQ(written_.size(), 3u);
  EXPECT_EQ(TVObjC::cbIOControlBuffering(engine(), 1, 1, bridge_.get()), 0);
  EXPECT_EQ(TVObjC::cbWriteToString(engine(), 1, "held", 4, bridge_.get()), 0);
  EXPECT_EQ(written_.size(), 3u);
  bridge_->flushOutput();
  ASSERT_EQ(written_.size(), 4u);
  EXPECT_EQ(written_[3].first, QStringLiteral("held"));
}

TEST_F(BridgeTest, CommandOutputGoesToTheProcessStreams) {
  StreamCapture out(1), err(2);
  const int code = bridge_->evalCommandLine("fprintf(1, '%d\\n', 42); fprintf(2, 'bad\\n');");
  const std::string o = out.Finish(), e = err.Finish();
  EXPECT_EQ(code, 0) << e;
  EXPECT_EQ(o, "42\n");
  EXPECT_EQ(e, "bad\n");
}

TEST_F(BridgeTest, ADocumentHandlerPrintsToTheProcessStreams) {
  const char doc[] =
      "variable r\n"
      "functions {@\n"
      "function r = say()\n  fprintf(1, 'out %d\\n', 7);\n  fprintf(2, 'err\\n');\n  r = 1;\nend\n"
      "@}\n"
      "watch _all r = say()\n";
  TVLoadRequest request;
  request.fileName = "say.tv";
  request.source = doc;
  request.sourceLength = int64_t(sizeof doc - 1);
  int64_t id = -1;
  ASSERT_EQ(TV_LoadTVFile(bridge_->getTVPtr(), &id, request), 0);
  StreamCapture out(1), err(2);
  TVCallWatchHandlers(bridge_->getTVPtr(), id);
  const std::string o = out.Finish(), e = err.Finish();
  EXPECT_EQ(o, "out 7\n");
  EXPECT_EQ(e, "err\n");
}

TEST_F(BridgeTest, HostBuiltIns) {
  int quits = 0;
  TVBridgeHost host;
  host.quit = [&] { ++quits; };
  bridge_->setHost(host);
  StreamCapture out(1);
  EXPECT_EQ(bridge_->evalCommandLine("fprintf(1, '%s\\n', tvfilepath); quit; fprintf(1, 'after\\n')"), 0);
  EXPECT_EQ(out.Finish(), "/opt/Tarvolin\nafter\n");
  EXPECT_EQ(quits, 1);
  // Without the application's file panels and URL opener: "Not supported".
  StreamCapture err(2);
  EXPECT_EQ(bridge_->evalCommandLine("f = getfile('Open')"), ZIA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(bridge_->evalCommandLine("launchurl('file:///')"), ZIA_ERR_NOT_SUPPORTED);
  err.Finish();
}

TEST_F(BridgeTest, FilePanelsAndUrls) {
  std::vector<QString> titles, names;
  std::vector<QUrl> urls;
  QString answer = QString::fromUtf8("/tmp/caf\xc3\xa9.txt");
  TVBridgeHost host;
  host.openPanel = [&](const QString& title) {
    titles.push_back(title);
    return answer;
  };
  host.savePanel = [&](const QString& title, const QString& name) {
    titles.push_back(title);
    names.push_back(name);
    return answer;
  };
  host.openUrl = [&](const QUrl& url) {
    urls.push_back(url);
    return true;
  };
  bridge_->setHost(host);
  StreamCapture out(1);
  // The path comes back as characters, the last one 233.
  EXPECT_EQ(bridge_->evalCommandLine("a = getfile; b = getfile(''); c = getfile('Open', 'ignored');"
                                     "fprintf(1, '%d %d %d|', numel(a), a(end - 4), isequal(a, b, c))"), 0);
  EXPECT_EQ(bridge_->evalCommandLine("a = putfile; b = putfile(''); c = putfile('Save', 'n.txt');"), 0);
  answer = QString();  // cancelled
  EXPECT_EQ(bridge_->evalCommandLine("d = getfile('x'); fprintf(1, '%d %d|', ischar(d), numel(d))"), 0);
  // Not text: refused before any panel shows.
  const size_t panels = titles.size();
  StreamCapture err(2);
  EXPECT_EQ(bridge_->evalCommandLine("getfile(3)"), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(bridge_->evalCommandLine("putfile('t', {1})"), ZIA_ERR_WRONG_ARG_TYPE);
  err.Finish();
  EXPECT_EQ(titles.size(), panels);
  // URLs: the characters' low bytes, read as UTF-8; a text that is no UTF-8 does not reach the host.
  EXPECT_EQ(bridge_->evalCommandLine("t = launchurl(['http://a', char(256 + 98)]); u = launchurl(char([104 255]));"
                                     "launchurl('file:///tmp/x'); fprintf(1, '%d %d', t, u)"), 0);
  EXPECT_EQ(out.Finish(), "13 233 1|1 0|1 0");
  const std::vector<QString> expectTitles = {QString(), QString(), "Open", QString(), "", "Save", "x"};
  ASSERT_EQ(titles.size(), expectTitles.size());
  for (size_t k = 0; k < titles.size(); ++k) {
    EXPECT_EQ(titles[k], expectTitles[k]) << k;
    EXPECT_EQ(titles[k].isNull(), expectTitles[k].isNull()) << k;
  }
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0].isNull());
  EXPECT_TRUE(names[1].isNull());
  EXPECT_EQ(names[2], "n.txt");
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0].toString(), "http://ab");
  EXPECT_EQ(urls[1].toString(), "file:///tmp/x");
}

TEST_F(BridgeTest, AModalDialogCountsAsARuntimeCall) {
  {
    TVObjC::Busy dialog(*bridge_);
    EXPECT_TRUE(bridge_->runtimeBusy());
    EXPECT_EQ(bridge_->evalCommandLine("x = 1;"), ZIA_ERR_ILLEGAL);
  }
  EXPECT_FALSE(bridge_->runtimeBusy());
  EXPECT_EQ(bridge_->evalCommandLine("x = 1;"), 0);
}

// With string output on, text still reaches the process's streams as it is written, once, and the window gets
// the same text: text outside any burst (fprintf announces none) at once, stdout's before stderr's where that
// is the order it was written in; the host's write row keeps its place (compiled code calls rows by index).
TEST_F(BridgeTest, CommandOutputWithStringOutputReachesTheWindow) {
  const std::vector<std::string> rowsBefore = RowNames(engine());
  ASSERT_EQ(bridge_->setStringOutput(), 0);
  EXPECT_EQ(RowNames(engine()), rowsBefore);
  StreamCapture out(1), err(2);
  EXPECT_EQ(bridge_->evalCommandLine("fprintf(1, 'seven\\n')"), 0);
  EXPECT_TRUE(bridge_->outputString().isEmpty());
  ASSERT_EQ(written_.size(), 1u);
  EXPECT_EQ(written_[0].first, "seven\n");
  EXPECT_EQ(bridge_->evalCommandLine("disp(7); fprintf(2, 'bad\\n'); disp(8)"), 0);
  EXPECT_EQ(QString::fromStdString(out.Finish()).simplified(), "seven 7 8");
  EXPECT_EQ(err.Finish(), "bad\n");
  QString window;
  for (const auto& [text, isError] : written_) window += isError ? "[" + text + "]" : text;
  EXPECT_EQ(window.simplified(), "seven 7 [bad ] 8");
  EXPECT_EQ(bridge_->stdoutBufferingCounter(), 0);
  EXPECT_EQ(bridge_->errorText(), "bad\n");
}

TEST_F(BridgeTest, AbortTestAsksThePlatformOncePer200Ms) {
  TVObjC::setAbortClock(&FakeClock);
  cancel_ = true;
  struct Step {
    int64_t nowMs;
    int answer;
  };
  const Step steps[] = {{5000, 1}, {5100, 0}, {5199, 0}, {5200, 1}, {5201, 0},
                        {4000, 1},  // the clock went back: test again
                        {4100, 0}};
  int expectedTests = 0;
  for (const Step& s : steps) {
    fakeNowMs = s.nowMs;
    EXPECT_EQ(TVObjC::GetAbort(bridge_.get()), s.answer) << s.nowMs;
    expectedTests += s.answer;
    EXPECT_EQ(cancelTests_, expectedTests) << s.nowMs;
  }
}

TEST_F(BridgeTest, StatusMessagesAndErrorTexts) {
  TVObjC::SetStatusMessage(nullptr, 0, "Ready \xc3\xa9", bridge_.get());
  TVObjC::SetStatusMessage(nullptr, 0, nullptr, bridge_.get());
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], QString::fromUtf8("Ready \xc3\xa9"));
  EXPECT_TRUE(messages_[1].isEmpty());
  EXPECT_EQ(bridge_->getErrorMsg(1000), "Not supported");
  EXPECT_EQ(bridge_->getErrorMsg(987654), "Error 987654");
}

TEST_F(BridgeTest, SearchPathAndLibraryFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    std::ofstream f((dir.path() + "/lib1.zil").toStdString());
    f << "function y = lib1\ny = 1;\n";
  }
  bridge_->setPath(dir.path());
  EXPECT_EQ(bridge_->path(), dir.path());
  bridge_->setPath("");
  EXPECT_EQ(bridge_->path(), dir.path());
  EXPECT_EQ(bridge_->which("lib1", "zi\0zil\0"), dir.path() + "/lib1.zil");
  EXPECT_TRUE(bridge_->which("nothere", "zil\0").isNull());

  const QByteArray local = (dir.path() + "/lib1.zil").toUtf8();
  const QByteArray url = QUrl::fromLocalFile(dir.path() + "/lib1.zil").toEncoded();
  char buffer[64] = {};
  int64_t length = -1;
  EXPECT_EQ(TVObjC::readFileCB(local.constData(), false, buffer, sizeof buffer, &length, 9), 0);
  EXPECT_EQ(std::string(buffer, size_t(length)), "y = lib1\ny = 1;\n");
  length = -1;
  EXPECT_EQ(TVObjC::readFileCB(url.constData(), true, buffer, sizeof buffer, &length, 0), 0);
  EXPECT_EQ(length, 25);
  EXPECT_EQ(TVObjC::readFileCB("https://example.invalid/lib1.zil", true, buffer, sizeof buffer, &length, 0), 300);
  EXPECT_EQ(TVObjC::readFileCB((dir.path() + "/none.zil").toUtf8().constData(), false, nullptr, 0, &length, 0),
            300);
  EXPECT_EQ(TVObjC::readFileCB(local.constData(), false, nullptr, 0, &length, 0), 0);
}

TEST_F(BridgeTest, TimerInANestedLoopDuringARuntimeCallDoesNotEnterTheRuntime) {
  TVObjC::setAbortClock(&FakeClock);
  std::vector<int> timerCodes;
  bool busySeen = false;
  onCancelTest_ = [&] {
    fakeNowMs += 1000;
    if (!timerCodes.empty()) return;
    // A modal loop pumped from inside the runtime call, with a timer that would run a command.
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
      busySeen = bridge_->runtimeBusy();
      timerCodes.push_back(bridge_->evalCommandLine("x = 1;"));
      loop.quit();
    });
    loop.exec();
  };
  EXPECT_EQ(bridge_->evalCommandLine("s = 0; for k = 1:300000, s = s + k; end"), 0);
  ASSERT_EQ(timerCodes.size(), 1u);
  EXPECT_TRUE(busySeen);
  EXPECT_EQ(timerCodes[0], 12);
  EXPECT_FALSE(bridge_->runtimeBusy());
  // The refused command did not run; the runtime answers afterwards.
  StreamCapture out(1);
  EXPECT_EQ(bridge_->evalCommandLine("fprintf(1, '%d %d\\n', double(exist('x')), s)"), 0);
  EXPECT_EQ(out.Finish(), "0 45000150000\n");
}

}  // namespace
