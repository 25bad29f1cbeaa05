// The bridge's restore of saved-state containers: the container's checks, the runtime's codes, the growth
// cap, the plug-in names a state lists, a state from the writer tool, and damaged containers.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "fig_fixture.h"
#include "engine/zia_frame.h"
#include "engine/zia_restore_check.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_restore.h"
#include "runtime/tv_runtime.h"
#include "shell/base_settings.h"
#include "shell/state_reader.h"
#include "tools/tv_state_writer.h"

namespace {

const char kDoc[] =
    "title \"Kept\"\n"
    "variable x\n"
    "init x = 5\n"
    "restore disp(sprintf('kept restored x=%d', x))\n";

// The reads of a state written by a bridge that loaded kDoc.
std::vector<ZIAByteVec> StateReads(const TVSaveOptions& options = {}, int64_t blockBytes = 4 << 20) {
  auto source = TVMakeBridge(blockBytes, 0);
  EXPECT_NE(source, nullptr);
  int64_t id = -1;
  StreamCapture out(1);
  EXPECT_EQ(TVLoadAndInitDocument(source->getTVPtr(), "kept.tv", kDoc, &id), 0);
  TVPrepareForSave(*source->getTVPtr());
  return TVStateReads(*source->getTVPtr(), options);
}

// A container: the framed reads after `before` bytes of junk, then the trailer. frameAt receives the offset
// of each read's bytes in the file.
ZIAByteVec Container(const std::vector<ZIAByteVec>& reads, size_t before = 0, std::vector<size_t>* frameAt = nullptr) {
  ZIAByteVec file(before, 0xEE);
  for (const ZIAByteVec& r : reads) {
    if (frameAt) frameAt->push_back(file.size());
    const ZIAByteVec piece = r.size() <= 8 ? r : ZIAFrame(r, TVDeflate);
    file.insert(file.end(), piece.begin(), piece.end());
  }
  const uint32_t offset = uint32_t(before);
  for (int k = 0; k < 4; ++k) file.push_back(uint8_t(offset >> (8 * k)));
  return file;
}

void SetWord(ZIAByteVec& file, size_t at, int64_t value) { std::memcpy(file.data() + at, &value, 8); }
void SetTrailer(ZIAByteVec& file, int32_t offset) { std::memcpy(file.data() + file.size() - 4, &offset, 4); }

class BridgeRestore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Write(const ZIAByteVec& bytes, const char* name = "state") {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return path;
  }
  // Restores into a fresh bridge; the restore's code. out collects standard output.
  int Restore(const QString& path, TVExtensionLoader* loader = nullptr, QByteArray* text = nullptr) {
    bridge_ = TVMakeBridge(4 << 20, 64 << 20);
    EXPECT_NE(bridge_, nullptr);
    StreamCapture out(1);
    const int code = bridge_->restoreAll(path, text, loader);
    out_ = out.Finish();
    return code;
  }
  QTemporaryDir dir_;
  std::unique_ptr<TVObjC> bridge_;
  std::string out_;
};

// A loader that records the names and answers as told.
struct RecordingLoader : TVExtensionLoader {
  bool answer = true;
  QStringList names;
  bool loadExtensionMatchingName(const QString& name) override {
    names.append(name);
    return answer;
  }
};

TEST_F(BridgeRestore, AContainerRestoresAndItsRestoreHandlersRun) {
  TVSaveOptions options;
  for (size_t before : {size_t(0), size_t(37)}) {  // the stream need not start the file
    QByteArray text;
    ASSERT_EQ(Restore(Write(Container(StateReads(options), before)), nullptr, &text), 0) << before;
    EXPECT_EQ(out_, "kept restored x=5\n");
    EXPECT_TRUE(text.startsWith("registration ")) << text.toStdString();  // the writer's fingerprint
    ASSERT_EQ(bridge_->getInstanceIDs().size(), 1u);
    EXPECT_EQ(bridge_->title(bridge_->getInstanceIDs()[0]), QStringLiteral("Kept"));
    // The text's binary object is gone: the engine stack is back at its base.
    EXPECT_EQ(bridge_->evalCommandLine("q = 1;"), 0);
  }
  // The text is read and checked even when the caller does not ask for it.
  std::vector<size_t> at;
  ZIAByteVec damaged = Container(StateReads(options), 0, &at);
  damaged[at.back() + 10] ^= 0x55;
  EXPECT_EQ(Restore(Write(damaged)), 600);
  EXPECT_TRUE(bridge_->getInstanceIDs().empty());
}

// A capture puts the runtime back as it was, whatever replaced it since: a state restored over it in a block
// that grew for the state, or a damaged one whose refusal emptied the runtime. The document answers again, its
// value, title and functions as they were, with the growth cap it had. A busy runtime is not captured.
TEST_F(BridgeRestore, ACapturePutsTheRuntimeBack) {
  constexpr int64_t kMiB = 1 << 20;
  std::vector<size_t> at;
  // A state that asks for a 16 MiB block (a writer asks for what its parts need, here far less).
  std::vector<ZIAByteVec> reads = StateReads({}, 16 * kMiB);
  TVStateHeader header;
  std::memcpy(&header, reads[0].data(), sizeof header);
  header.minBlockBytes = 16 * kMiB;
  std::memcpy(reads[0].data(), &header, sizeof header);
  ZIAByteVec damaged = Container(reads, 0, &at);
  damaged[at.back() + 10] ^= 0x55;
  const QString paths[] = {Write(Container(reads), "grown"), Write(damaged, "damaged")};
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    bridge_ = TVMakeBridge(4 * kMiB, 64 * kMiB);
    ASSERT_NE(bridge_, nullptr);
    int64_t id = -1;
    ASSERT_EQ(TVLoadAndInitDocument(bridge_->getTVPtr(), "shown.tv",
                                    "title \"Shown\"\nvariable x\ninit x = 7\nfunctions {@\nfunction r = f(v)\n"
                                    "  r = 3 * v;\nend\n@}\nkeydown \"k\" x = f(x)\n",
                                    &id),
              0);
    TVObjC::Capture capture;
    {
      TVObjC::Busy busy(*bridge_);
      EXPECT_FALSE(bridge_->capture(&capture));
    }
    ASSERT_TRUE(bridge_->capture(&capture));
    const int64_t size = bridge_->size();
    StreamCapture out(1);
    const int code = bridge_->restoreAll(path, nullptr, nullptr);
    out.Finish();
    EXPECT_EQ(code == 0, path.endsWith(QStringLiteral("grown")));
    // The block the state asks for is that of regions side by side; laid out in spans the runtime holds what
    // the state's parts need, under the cap.
    if (code == 0) {
      EXPECT_LE(bridge_->size(), 64 * kMiB);
    }
    EXPECT_NE(bridge_->title(id), QStringLiteral("Shown"));

    bridge_->putBack(capture, true);
    EXPECT_EQ(bridge_->maxSize(), 64 * kMiB);
    EXPECT_GE(bridge_->size(), size);
    ASSERT_EQ(bridge_->getInstanceIDs(), std::vector<int64_t>{id});
    EXPECT_EQ(bridge_->title(id), QStringLiteral("Shown"));
    EXPECT_EQ(bridge_->evalExpr(QStringLiteral("1 + 2")).trimmed(), QStringLiteral("3"));
    EXPECT_EQ(DocScalar(*bridge_->getTVPtr(), id, "x"), 7);
    // The document's key handler calls its function.
    EXPECT_EQ(TV_Keydown(bridge_->getTVPtr(), id, 'k'), 0);
    EXPECT_EQ(DocScalar(*bridge_->getTVPtr(), id, "x"), 21);
  }
}

TEST_F(BridgeRestore, ContainerAndRuntimeCodes) {
  const std::vector<ZIAByteVec> reads = StateReads();
  std::vector<size_t> at;
  const ZIAByteVec good = Container(reads, 0, &at);
  // Reads: header, list length, 8 engine reads, plot blocks, instances, records, names, ...
  const size_t header = at[0], names = at[13];
  auto changed = [&](auto edit) {
    ZIAByteVec v = good;
    edit(v);
    return v;
  };
  std::vector<ZIAByteVec> shortHeader = reads;
  shortHeader[0].pop_back();  // the header's frame inflates to 871 bytes
  const int64_t headerFrame = int64_t(at[1] - at[0]) - 8;
  struct Case {
    const char* what;
    ZIAByteVec bytes;
    int code;
  };
  const Case cases[] = {
      {"empty file", {}, 306},
      {"trailer cut short", {0, 0, 0}, 306},
      {"trailer only, empty stream", {0, 0, 0, 0}, 306},
      // A state without its trailer (cut short, or its end changed) is a damaged state.
      {"offset past the end", changed([](ZIAByteVec& v) { SetTrailer(v, int32_t(v.size())); }), 600},
      {"offset into the trailer", changed([](ZIAByteVec& v) { SetTrailer(v, int32_t(v.size() - 3)); }), 600},
      {"offset at the trailer: no header", changed([](ZIAByteVec& v) { SetTrailer(v, int32_t(v.size() - 4)); }), 600},
      {"negative offset", changed([](ZIAByteVec& v) { SetTrailer(v, -8); }), 600},
      {"the last 100 bytes cut", changed([](ZIAByteVec& v) { v.resize(v.size() - 100); }), 600},
      {"header inflates short", Container(shortHeader), 306},
      {"header length negative", changed([&](ZIAByteVec& v) { SetWord(v, header, -1); }), 306},
      {"header length zero", changed([&](ZIAByteVec& v) { SetWord(v, header, 0); }), 306},
      {"header length huge", changed([&](ZIAByteVec& v) { SetWord(v, header, INT64_MAX); }), 306},
      {"header length past zlib's bound", changed([&](ZIAByteVec& v) { SetWord(v, header, 872 + 14); }), 306},
      {"header length one short", changed([&](ZIAByteVec& v) { SetWord(v, header, headerFrame - 1); }), 306},
      {"header stream damaged", changed([&](ZIAByteVec& v) { v[header + 20] ^= 0x55; }), 306},
      {"names length huge", changed([&](ZIAByteVec& v) { SetWord(v, names, int64_t(1) << 40); }), 600},
      {"names length negative", changed([&](ZIAByteVec& v) { SetWord(v, names, INT64_MIN); }), 600},
      {"names stream damaged", changed([&](ZIAByteVec& v) { v[names + 12] ^= 0x55; }), 600},
      {"stream cut before the names",
       changed([&](ZIAByteVec& v) { SetTrailer(v, 0), v.erase(v.begin() + long(names), v.end() - 4); }), 600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Restore(Write(c.bytes)), c.code) << c.what;
    EXPECT_EQ(bridge_->restoreRefusal().isEmpty(), c.code != 600) << c.what << ": a damaged state names its check";
    EXPECT_TRUE(bridge_->getInstanceIDs().empty()) << c.what;
    EXPECT_EQ(bridge_->maxSize(), 64 << 20) << c.what << ": the cap is put back";
    EXPECT_EQ(bridge_->evalCommandLine("q = 1;"), 0) << c.what;
  }
  EXPECT_EQ(Restore(Write(good)), 0);
  EXPECT_EQ(Restore(dir_.filePath(QStringLiteral("missing"))), 300);
  EXPECT_EQ(Restore(dir_.path()), 300) << "a folder";
  EXPECT_EQ(Restore(QString()), 300);
  // Not from inside another runtime call.
  TVObjC::Busy busy(*bridge_);
  EXPECT_EQ(bridge_->restoreAll(Write(good), nullptr, nullptr), ZIA_ERR_ILLEGAL);
}

TEST_F(BridgeRestore, ListedPlugInsGoToTheLoader) {
  TVSaveOptions options;
  options.extensions = "alpha;beta.v2";
  const QString path = Write(Container(StateReads(options)));
  EXPECT_EQ(Restore(path), 12) << "names without a loader";
  EXPECT_TRUE(bridge_->getInstanceIDs().empty());
  RecordingLoader loader;
  EXPECT_EQ(Restore(path, &loader), 0);
  EXPECT_EQ(loader.names, (QStringList{"alpha", "beta.v2"}));
  EXPECT_EQ(out_, "kept restored x=5\n");
  loader.names.clear();
  loader.answer = false;
  EXPECT_EQ(Restore(path, &loader), 600) << "a library the state's code needs is missing";
  EXPECT_EQ(loader.names, QStringList{"alpha"});
  EXPECT_TRUE(bridge_->getInstanceIDs().empty());
}

// The cap in force is the bridge's (the user's "Maximum memory"), while the state restores and after it,
// whatever size the state records: none, the writer's, one far above or below the bridge's, a negative one. A
// state that needs more than that cap is refused with the memory error, the cap unchanged.
TEST_F(BridgeRestore, TheGrowthCapIsTheBridgesWhateverTheStateRecords) {
  constexpr int64_t kMiB = 1 << 20;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t recorded, bridgeCap;
    int code;
  };
  const Case cases[] = {
      {32 * kMiB, 5 * kMiB, 0},
      {0, 5 * kMiB, 0},
      {kMax, 5 * kMiB, 0},
      {2 * kMiB, 5 * kMiB, 0},   // a writer's cap below what the state needs does not stop it here
      {-1, 5 * kMiB, 0},
      {-5, 64 * kMiB, 0},
      {0, 3 * kMiB, 10000},      // the 4 MiB the state needs lie above the cap
      {kMax, 3 * kMiB, 10000},   // however much the state records
      {64 * kMiB, 3 * kMiB, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    SCOPED_TRACE(c.bridgeCap);
    TVSaveOptions options;
    options.hostMaxBytes = c.recorded;
    const std::vector<ZIAByteVec> reads = StateReads(options, 4 * kMiB);
    const QString path = Write(Container(reads));
    bridge_ = TVMakeBridge(1 * kMiB, c.bridgeCap);
    ASSERT_NE(bridge_, nullptr);
    StreamCapture out(1);
    const int code = bridge_->restoreAll(path, nullptr, nullptr);
    out.Finish();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(bridge_->maxSize(), c.bridgeCap);
    if (c.code == 0) {
      // At least the state's parts, as the runtime counts what it holds, and not past the cap.
      TVStateHeader h;
      std::memcpy(&h, reads[0].data(), sizeof h);
      EXPECT_GE(bridge_->size(), h.plotBlockBytes + 8 * h.libWords + h.nameBytes + 8 * h.varHeapWords);
      EXPECT_GT(h.minBlockBytes, 4 * kMiB - 4096);
      EXPECT_LE(bridge_->size(), c.bridgeCap);
      EXPECT_EQ(bridge_->growthCap(), c.bridgeCap);
    } else {
      EXPECT_TRUE(bridge_->capRefusedGrowth());
      EXPECT_EQ(bridge_->growthCap(), c.bridgeCap);
    }
  }
}

TEST_F(BridgeRestore, AStateFromTheWriterToolRestoresAndItsHandlersRun) {
  const QString state = dir_.filePath(QStringLiteral("handlers.state"));
  const std::string command = std::string(TV_WRITESTATE_EXE) + " " + TV_SAMPLE_DIR + "/handlers.tv '" +
                              state.toStdString() + "' --max-bytes 33554432 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_EQ(Restore(state), 0);
  EXPECT_EQ(out_, "handlers restored x=1\n");
  EXPECT_EQ(bridge_->maxSize(), 64 << 20) << "the writer's cap is not the bridge's";
  const std::vector<int64_t> ids = bridge_->getInstanceIDs();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(bridge_->title(ids[0]), QStringLiteral("Handlers"));
  // The document's code runs: its function block and the engine after the restore.
  EXPECT_TRUE(bridge_->evalExpr(QStringLiteral("twice(21)")).trimmed().endsWith(QStringLiteral("42")));
}

// Damaged containers (a fixed seed): every restore ends with a code or succeeds, and the runtime stays usable.
TEST_F(BridgeRestore, DamagedContainersFailCleanly) {
  TVSaveOptions options;
  options.extensions = "alpha";
  std::vector<size_t> at;
  const std::vector<ZIAByteVec> reads = StateReads(options);
  const ZIAByteVec good = Container(reads, 0, &at);
  std::vector<size_t> frames;  // the length words of the framed reads
  for (size_t k = 0; k < reads.size(); ++k)
    if (reads[k].size() > 8) frames.push_back(at[k]);
  std::mt19937_64 random(20261215);
  RecordingLoader loader;
  const QString path = dir_.filePath(QStringLiteral("fuzzed"));
  int succeeded = 0;
  constexpr int kRuns = 320;
  for (int run = 0; run < kRuns; ++run) {
    ZIAByteVec v = good;
    switch (run % 4) {
      case 0:  // bytes changed anywhere
        for (int k = 0, n = 1 + int(random() % 8); k < n; ++k) v[random() % v.size()] = uint8_t(random());
        break;
      case 1:  // a length word replaced by an arbitrary or a nearby value
      {
        const size_t frame = frames[random() % frames.size()];
        int64_t word = 0;
        std::memcpy(&word, v.data() + frame, 8);
        const int64_t values[] = {int64_t(random()), word + int64_t(random() % 64) - 32, -word, word * 2};
        SetWord(v, frame, values[random() % 4]);
        break;
      }
      case 2:  // cut anywhere, the trailer rewritten
        v.resize(random() % (v.size() - 4));
        for (int k = 0; k < 4; ++k) v.push_back(0);
        break;
      default:  // the trailer anywhere
        SetTrailer(v, int32_t(random()));
        break;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    f.close();
    QByteArray text;
    const int code = Restore(path, &loader, &text);
    if (code == 0) ++succeeded;
    else EXPECT_TRUE(bridge_->getInstanceIDs().empty()) << run;
    EXPECT_EQ(bridge_->evalCommandLine("q = 1 + 1;"), 0) << run;
  }
  EXPECT_LT(succeeded, kRuns);
}

// --- Damaged engine and runtime words ------------------------------------------------------------------------
// The writer's sample states with one 8-byte word of one read set to a boundary value, framed again with the
// writer's own framing (so lengths and zlib pass): the restore refuses the state, or accepts one the engine
// can use. TV_STATE_FUZZ_RUNS asks for a longer run than the default.

// The reads of the state a bridge writes after loading the document at `path` (empty when it does not load).
std::vector<ZIAByteVec> SampleReads(const std::string& path) {
  std::ifstream in(path);
  std::stringstream source;
  source << in.rdbuf();
  auto bridge = TVMakeBridge(4 << 20, 0);
  if (!bridge) return {};
  StreamCapture out(1), err(2);
  int64_t id = -1;
  if (TVLoadAndInitDocument(bridge->getTVPtr(), path.c_str(), source.str(), &id) != 0) return {};
  TVPrepareForSave(*bridge->getTVPtr());
  return TVStateReads(*bridge->getTVPtr(), {});
}

struct WordDamage {
  size_t sample, read, word;
  int value;  // index into the boundary values
};

int64_t BoundaryValue(int value, int64_t old) {
  const int64_t values[] = {0, -1, 1, INT64_MAX, INT64_MIN, int64_t(uint64_t(old) + 1), int64_t(uint64_t(old) - 1)};
  return values[value];
}
constexpr int kBoundaryValues = 7;

// Every word of the first 64 of every read with every boundary value, then as many random words of the
// whole reads, in an order shuffled by the seed.
std::vector<WordDamage> DamageCases(const std::vector<std::vector<ZIAByteVec>>& samples, std::mt19937_64& random) {
  std::vector<WordDamage> cases, more;
  for (size_t s = 0; s < samples.size(); ++s)
    for (size_t r = 0; r < samples[s].size(); ++r) {
      const size_t words = samples[s][r].size() / 8;
      for (size_t w = 0; w < std::min<size_t>(words, 64); ++w)
        for (int v = 0; v < kBoundaryValues; ++v) {
          cases.push_back({s, r, w, v});
          more.push_back({s, r, size_t(random() % words), v});
        }
    }
  cases.insert(cases.end(), more.begin(), more.end());
  std::shuffle(cases.begin(), cases.end(), random);
  return cases;
}

// The named base-workspace variables that hold a value.
std::vector<std::string> WorkspaceNames(ZIAContext* e) {
  std::vector<std::string> names;
  if (e->currentFrame != 0) return names;
  const int64_t* frame = ZIAFrameAt(e, 0);
  const int64_t n = frame[ZIA_FR_NAMED_SLOTS];
  const char* text = reinterpret_cast<const char*>(frame + ZIA_FRAME_FIXED_WORDS + n);
  for (int64_t k = 0; k < n; ++k)
    if (frame[ZIA_FRAME_FIXED_WORDS + k] > 0)
      names.emplace_back(text + 32 * k, strnlen(text + 32 * k, 32));
  return names;
}

// Runs a command line, growing the block as the runtime does while the engine asks for room.
int GrowAndRun(TVObjC& bridge, const char* text) {
  int code = 0;
  while (TVIsMemoryError(code = bridge.evalCommandLine(text)) && TVExpandMem(bridge.getTVPtr(), code)) {
  }
  return code;
}

TEST_F(BridgeRestore, StatesWithADamagedWordAreRefusedOrUsable) {
  const std::string sampleDir = TV_SAMPLE_DIR, exampleDir = TV_EXAMPLES_DIR;
  const std::string docs[] = {sampleDir + "/counter.tv",       sampleDir + "/handlers.tv",   sampleDir + "/failing.tv",
                              exampleDir + "/oscillation.tv", exampleDir + "/sliders.tv", exampleDir + "/values.tv"};
  std::vector<std::vector<ZIAByteVec>> samples;
  for (const std::string& doc : docs) {
    samples.push_back(SampleReads(doc));
    ASSERT_FALSE(samples.back().empty()) << doc;
    // Undamaged, the state restores and the engine works and grows.
    Write(TVStateFile(samples.back()), "sample");
    ASSERT_EQ(Restore(dir_.filePath(QStringLiteral("sample"))), 0) << doc;
    StreamCapture out(1);
    EXPECT_EQ(bridge_->evalCommandLine("fz = @(v) 2 * v; fy = fz(21)"), 0) << doc;
    const int64_t before = bridge_->size();
    EXPECT_EQ(GrowAndRun(*bridge_, "g = zeros(1, 200000); g(end) = 1; clear g"), 0) << doc;
    EXPECT_GT(bridge_->size(), before) << doc;
    EXPECT_NE(out.Finish().find("42"), std::string::npos) << doc;
  }
  // Each read framed once by the writer; a damaged state frames its damaged read again.
  std::vector<std::vector<ZIAByteVec>> framed;
  for (const std::vector<ZIAByteVec>& reads : samples) {
    framed.emplace_back();
    for (const ZIAByteVec& r : reads) framed.back().push_back(ZIAFramedStream({r}, TVDeflate));
  }
  // Damage that once got through, always run first: {sample, read, word, value}.
  const WordDamage fixed[] = {
      {0, 12, 36, 2},  // a restore handler's code loses its final endCode and runs on past its end
      {1, 12, 95, 0},  // a handler's pushes turn into nops and a subscript count into 413
      {2, 2, 0, 3},    // an engine header asking for more than the whole saved block: the block grew without end
      {3, 2, 3, 3},    // the same through the function-table count, whose size in bytes overflows
      {5, 3, 0, 0},    // the base workspace's frame made a frame entered from the host: no variables found
      {4, 3, 0, 2},    // ... or one returning into code
      {5, 3, 11, 0},   // the base workspace left with no variables in use
      {3, 3, 11, 6},   // one variable fewer in use than its named slots hold
      {5, 15, 30, 3},  // a value in the runtime's variable store of an unsound shape: a restore handler crashed on it
      {5, 12, 47, 3},  // a make handler's function of an unsound shape, run by a restore handler that asks for it
  };
  std::mt19937_64 random(20261215);
  const std::vector<WordDamage> cases = DamageCases(samples, random);
  // TV_STATE_FUZZ_RUNS cases from TV_STATE_FUZZ_FIRST (a longer run, or one shard of it).
  size_t first = 0, runs = 40;
  if (const char* n = std::getenv("TV_STATE_FUZZ_FIRST")) first = size_t(std::strtoull(n, nullptr, 10));
  first = std::min(first, cases.size());
  const char* asked = std::getenv("TV_STATE_FUZZ_RUNS");
  if (asked) runs = size_t(std::strtoull(asked, nullptr, 10));
  const bool verbose = asked != nullptr;  // a long run names each case first: an abort's case is the last named
  runs = std::min(runs, cases.size() - first);
  std::vector<WordDamage> chosen(std::begin(fixed), std::end(fixed));
  chosen.insert(chosen.end(), cases.begin() + ptrdiff_t(first), cases.begin() + ptrdiff_t(first + runs));
  const QString path = dir_.filePath(QStringLiteral("damaged"));
  // One runtime takes every state in turn, as an application restores into the runtime it runs.
  bridge_ = TVMakeBridge(4 << 20, 64 << 20);
  ASSERT_NE(bridge_, nullptr);
  size_t accepted = 0;
  std::vector<std::string> faults;  // reported once the streams are back
  std::string outcome;
  for (size_t k = 0; k < chosen.size(); ++k) {
    const WordDamage& d = chosen[k];
    ZIAByteVec read = samples[d.sample][d.read];
    ASSERT_LE(8 * d.word + 8, read.size()) << k;
    int64_t old = 0;
    std::memcpy(&old, read.data() + 8 * d.word, 8);
    SetWord(read, 8 * d.word, BoundaryValue(d.value, old));
    std::vector<ZIAByteVec> pieces = framed[d.sample];
    pieces[d.read] = ZIAFramedStream({read}, TVDeflate);
    ZIAByteVec file;
    for (const ZIAByteVec& piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
    file.resize(file.size() + 4, 0);  // the trailer: the stream starts the file
    const std::string what = docs[d.sample] + " read " + std::to_string(d.read) + " word " + std::to_string(d.word) +
                             " value " + std::to_string(d.value);
    Write(file, "damaged");
    // Cases are numbered as in the shuffled list; the fixed ones before them count from -1 down.
    const long long number = k < std::size(fixed) ? -1 - (long long)k : (long long)(first + k - std::size(fixed));
    if (verbose) std::printf("%scase %lld: %s\n", outcome.c_str(), number, what.c_str()), std::fflush(stdout);
    StreamCapture err(2), out(1);
    RecordingLoader loader;
    const auto before = bridge_->getInstanceIDs();
    const int code = bridge_->restoreAll(path, nullptr, &loader);
    outcome = "case " + std::to_string(number) + (code ? " refused\n" : " accepted\n");  // named once stdout is back
    if (code != 0) {
      // Refused from the runtime header: the runtime as it was; later: an empty one.
      const auto after = bridge_->getInstanceIDs();
      if (!after.empty() && after != before) faults.push_back(what + ": a partly restored runtime");
    } else {
      ++accepted;
      // Compile and call, display every restored variable, clear, and grow the block.
      bridge_->evalCommandLine("fz = @(v) 2 * v; fy = fz(21)");
      for (const std::string& name : WorkspaceNames(bridge_->getZIAPtr()))
        bridge_->evalCommandLine(QByteArray::fromStdString("disp(" + name + ")"));
      bridge_->evalCommandLine("clear");
      if (int grow = GrowAndRun(*bridge_, "g = zeros(1, 200000); g(end) = 1; clear g"))
        faults.push_back(what + ": the block does not grow: " + std::to_string(grow));
    }
    if (bridge_->evalCommandLine("q = 1 + 1;") != 0) faults.push_back(what + ": the engine is not usable");
  }
  if (verbose) std::printf("%s", outcome.c_str());
  for (const std::string& f : faults) ADD_FAILURE() << f;
  std::printf("%zu damaged states (%zu fixed, %zu from case %zu): %zu refused, %zu accepted\n", chosen.size(),
              std::size(fixed), runs, first, chosen.size() - accepted, accepted);
}

}  // namespace

// --- Every state the writer tool writes opens ----------------------------------------------------------------

// Values of every kind a document keeps, each an expression of its element count N alone, with the bytes one
// element takes.
struct KeptKind {
  const char* expression;
  int64_t elementBytes;
};
const KeptKind kKeptKinds[] = {
    {"mod((1:N) * 7919, 1000) / 7", 8},
    {"complex(1:N, -(1:N))", 16},
    {"int8(mod(1:N, 100))", 1},
    {"uint16(mod(1:N, 60000))", 2},
    {"int32(-(1:N))", 4},
    {"uint64(1:N)", 8},
    {"single((1:N) / 4)", 4},
    {"mod(1:N, 3) == 0", 1},
    {"char(mod(0:N - 1, 26) + 97)", 2},
    {"reshape(1:2 * N, 2, N)'", 16},
    {"num2cell(1:N)", 40},
    {"struct('a', 1:N, 'b', 'text')", 8},
    {"repmat(struct('f', 1, 'g', 'x'), 1, N)", 80},
    {"{1:N, 'abc', {N, {}}}", 8},
    {"repmat(int8([1 -2 3 -4]), 1, N)", 4},
};

// One value of a generated document: its kind, element count and where it is kept (a document variable, made
// at the bottom of a recursion or not, or a global of the engine).
struct KeptValue {
  int kind;
  int64_t n;
  int place;  // 0 a document variable, 1 one made 300 calls deep, 2 a global
};

std::string Expression(const KeptValue& v) {
  std::string e = kKeptKinds[v.kind].expression;
  for (size_t at; (at = e.find('N')) != std::string::npos;) e.replace(at, 1, std::to_string(v.n));
  return e;
}

// A document keeping `values`; each restore handler prints whether its value came back equal, class and all.
std::string KeepingDocument(const std::vector<KeptValue>& values) {
  std::string doc = "title \"Kept values\"\n";
  std::string functions =
      "functions {@\n"
      "function r = deep(n, v)\n  if n == 0, r = v; else, r = deep(n - 1, v); end\nend\n"
      "function ok = same(a, b)\n  ok = isequal(a, b) && strcmp(class(a), class(b));\nend\n";
  std::string inits, restores;
  for (size_t k = 0; k < values.size(); ++k) {
    const std::string name = "v" + std::to_string(k), e = Expression(values[k]);
    doc += "variable " + name + "\n";
    if (values[k].place == 2) {
      const std::string g = "G" + std::to_string(k);
      functions += "function r = set" + g + "(v)\n  global " + g + "\n  " + g + " = v; r = 1;\nend\n";
      functions += "function r = get" + g + "()\n  global " + g + "\n  r = " + g + ";\nend\n";
      inits += "init " + name + " = set" + g + "(" + e + ")\n";
      restores += "restore disp(sprintf('kept %d', same(get" + g + "(), " + e + ")))\n";
    } else {
      inits += "init " + name + " = " + (values[k].place == 1 ? "deep(300, " + e + ")" : e) + "\n";
      restores += "restore disp(sprintf('kept %d', same(" + name + ", " + e + ")))\n";
    }
  }
  return doc + functions + "@}\n" + inits + restores + "figure \"F\"\ndraw plot(1:3, [1 2 3])\n";
}

// Generated documents keeping values of 1 byte to past 10^7 bytes (a fixed seed: many small, a few large, every
// kind, several values each, some made deep in a recursion, some globals), each state written by the writer tool
// and restored by the application's path at the default cap and at the smallest cap that holds it (the block of
// the state's rule for the runtime it opens in): every value comes back equal, and one grain of the split less
// is refused as the cap's.
TEST_F(BridgeRestore, EveryStateTheWriterToolWritesOpens) {
  std::mt19937_64 random(20261218);
  std::vector<std::vector<KeptValue>> documents;
  // kind, elements, place: 2.4 MB of doubles, a cell of 10^5 made deep, a 2 MB global text, 10.4 MB of integers
  // (made without larger temporaries, so that its comparison fits the default cap beside it)
  const int64_t large[][3] = {{0, 300000, 0}, {10, 100000, 1}, {8, 1000000, 2}, {14, 2600000, 0}};
  for (const auto& [kind, n, place] : large)
    documents.push_back({{int(kind), n, int(place)}, {int(random() % std::size(kKeptKinds)), 3, 0}});
  for (int d = 0; d < 10; ++d) {
    std::vector<KeptValue> values;
    for (int k = 0, count = 2 + int(random() % 4); k < count; ++k) {
      const int kind = int(random() % std::size(kKeptKinds));
      // Sizes spread evenly over the powers of two from 1 byte to 256 KB.
      const int64_t bytes = int64_t(1) << (random() % 19);
      values.push_back({kind, std::max<int64_t>(1, bytes / kKeptKinds[kind].elementBytes), int(random() % 3)});
    }
    documents.push_back(values);
  }
  for (size_t d = 0; d < documents.size(); ++d) {
    SCOPED_TRACE(d);
    const std::string source = KeepingDocument(documents[d]);
    SCOPED_TRACE(source.substr(0, 600));
    const QString doc = Write(ZIAByteVec(source.begin(), source.end()), "kept.tv");
    const QString state = dir_.filePath(QStringLiteral("kept.state"));
    const std::string command = std::string(TV_WRITESTATE_EXE) + " '" + doc.toStdString() + "' '" +
                                state.toStdString() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string expected;
    for (size_t k = 0; k < documents[d].size(); ++k) expected += "kept 1\n";
    // The application's start: its default first block and cap.
    const int64_t startBytes = kTVMemMinFloor, defaultCap = 64 << 20;
    bridge_ = TVMakeBridge(startBytes, defaultCap);
    {
      StreamCapture out(1);
      ASSERT_EQ(bridge_->restoreAll(state, nullptr, nullptr), 0) << "at the default cap";
      EXPECT_EQ(out.Finish(), expected);
    }
    // The smallest cap: the rule's block for a fresh runtime, read from one.
    TVStateHeader h;
    {
      TVStateStream stream;
      std::FILE* file = std::fopen(QFile::encodeName(state).constData(), "rb");
      ASSERT_TRUE(file && TVAttachStateStream(file, &stream));
      ASSERT_TRUE(zrestoreCB(&h, int64_t(sizeof h), &stream));
      std::fclose(file);
    }
    std::unique_ptr<TVObjC> fresh = TVMakeBridge(startBytes, defaultCap);
    const int64_t rule = TVStateBlockBytes(h, &(*fresh->getTVPtr())->engineSize);
    const int64_t freshBytes = fresh->size();
    const bool freshInSpans = TVInSpans(*fresh->getTVPtr());
    fresh.reset();
    // A host grows no block that lies within a sixteenth of its cap.
    const int64_t smallest = rule <= freshBytes ? rule : std::max(rule, freshBytes + freshBytes / 15 + 16);
    for (const int64_t cap : {smallest, smallest - TV_SPLIT_GRAIN_BYTES}) {
      // The rule's block bounds a block whose regions lie side by side; laid out in spans, less may do.
      if (cap < smallest && (rule <= freshBytes || smallest > rule || freshInSpans)) break;
      bridge_ = TVMakeBridge(startBytes, defaultCap);
      bridge_->setMaxSize(cap);
      // The restore handlers, which need room of their own to compare, run once the cap is the default again.
      (*bridge_->getTVPtr())->trialRestore = 1;
      StreamCapture out(1);
      const int code = bridge_->restoreAll(state, nullptr, nullptr);
      if (cap == smallest) {
        const int64_t restoredBytes = bridge_->size();
        bridge_->setMaxSize(defaultCap);
        (*bridge_->getTVPtr())->trialRestore = 0;
        TV_RunRestoreHandlers(bridge_->getTVPtr());
        EXPECT_EQ(out.Finish(), expected);
        EXPECT_EQ(code, 0) << "at " << cap;
        EXPECT_LE(restoredBytes, std::max(cap, freshBytes));
      } else {
        EXPECT_EQ(code, 10000) << "at " << cap;
      }
    }
    // Laid out in spans the runtime holds the state's parts, not the rule's block: three quarters of what it
    // holds after the restore at the default cap is refused, naming the cap.
    if (const int64_t held = [&] {
          bridge_ = TVMakeBridge(startBytes, defaultCap);
          (*bridge_->getTVPtr())->trialRestore = 1;
          StreamCapture out(1);
          return bridge_->restoreAll(state, nullptr, nullptr) == 0 ? bridge_->size() : int64_t(0);
        }();
        held > 0) {
      bridge_ = TVMakeBridge(startBytes, defaultCap);
      bridge_->setMaxSize(held / 4 * 3);
      (*bridge_->getTVPtr())->trialRestore = 1;
      StreamCapture out(1);
      const int code = bridge_->restoreAll(state, nullptr, nullptr);
      EXPECT_TRUE(TVIsMemoryError(code)) << code << " at " << held / 4 * 3;
      EXPECT_TRUE(bridge_->capRefusedGrowth());
    }
  }
}

// States whose saved engine memory is cut short, the engine header's word count agreeing with the words
// written, from documents keeping globals, cells and structures: refused naming the engine's memory at every
// length inside their last values and at lengths spread over the rest, and nothing of them kept.
TEST_F(BridgeRestore, EngineMemoryCutShortIsRefusedByName) {
  const char* const documents[] = {
      "title \"Cut\"\nvariable x\nfunctions {@\nfunction r = setg(v)\n  global G\n  G = v; r = 1;\nend\n@}\n"
      "init x = setg([1 2 3 4.5])\nrestore disp(x)\n",
      "title \"Cut\"\nvariable x\nfunctions {@\nfunction r = keep()\n  global A B\n  A = {1, 'two', {3}}; "
      "B = struct('f', 1:20, 'g', 'text'); r = 1;\nend\n@}\ninit x = keep()\nrestore disp(x)\n",
      "title \"Cut\"\nvariable x\ninit x = 2\nfigure \"F\"\ndraw plot(1:3, [1 2 3])\n",
  };
  constexpr size_t kEngineHeader = 2, kVars = 5;  // the reads of a state without extensions
  for (const char* source : documents) {
    SCOPED_TRACE(source);
    const QString doc = Write(ZIAByteVec(source, source + std::strlen(source)), "cut.tv");
    const std::vector<ZIAByteVec> reads = SampleReads(doc.toStdString());
    ASSERT_GT(reads.size(), kVars);
    int64_t header[ZIA_STATE_HEADER_WORDS];
    ASSERT_EQ(reads[kEngineHeader].size(), sizeof header);
    std::memcpy(header, reads[kEngineHeader].data(), sizeof header);
    const int64_t words = header[ZIA_STATE_VAR_WORDS];
    ASSERT_EQ(int64_t(reads[kVars].size()), 8 * words);
    for (int64_t cut = 1; cut < words; cut += cut < 64 ? 1 : 61) {
      std::vector<ZIAByteVec> damaged = reads;
      int64_t shorter[ZIA_STATE_HEADER_WORDS];
      std::memcpy(shorter, header, sizeof header);
      shorter[ZIA_STATE_VAR_WORDS] = words - cut;
      std::memcpy(damaged[kEngineHeader].data(), shorter, sizeof shorter);
      damaged[kVars].resize(size_t(8 * (words - cut)));
      ASSERT_EQ(Restore(Write(TVStateFile(damaged), "cut.state")), 600) << cut;
      EXPECT_EQ(bridge_->restoreRefusal(), QString::fromUtf8(ZIA_REFUSAL_ENGINE_MEMORY)) << cut;
      EXPECT_TRUE(bridge_->getInstanceIDs().empty()) << cut;
    }
  }
}
