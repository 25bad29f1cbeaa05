// Saved states of the whole runtime: written by the state writer from documents loaded from source, restored
// into fresh runtimes; damaged, truncated and mutated states.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/zia_code_check.h"
#include "engine/zia_frame.h"
#include "engine/zia_frames_left.h"
#include "engine/zia_heap.h"
#include "engine/zia_registry.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/runtime_fixture.h"
#include "support/recording_plot.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_fingerprint.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_import.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_names.h"
#include "runtime/tv_record_check.h"
#include "runtime/tv_restore.h"
#include "runtime/tv_scaleopts.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_varstore.h"
#include "shell/state_reader.h"
#include "support/thread_record.h"
#include "tools/tv_state_writer.h"

namespace {

constexpr int64_t kBlockBytes = 2 << 20;

std::string Sample(const char* name, const std::string& dir = TV_SAMPLE_DIR) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }
TVNameMgr* Names(TV_struct* c) { return reinterpret_cast<TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES)); }

std::string Fingerprint(ZIAContext* e) {
  char text[TV_FINGERPRINT_CAPACITY];
  return std::string(text, size_t(TVRegistrationFingerprint(e, text)));
}

int64_t VarId(TV_struct* c, const char* name) {
  int64_t id = -1;
  NMgr_GetNameID(Names(c), name, -1, &id);
  return id;
}

// Stores a real scalar as the document variable in the current frame.
void SetReal(TVTestBlock& b, int64_t id, const char* name, double v) {
  ZIAContext* e = b.engine();
  ASSERT_EQ(ZIA_PushReal(e, v), 0);
  ASSERT_EQ(TVSetTVVar(b.tv, id, -1, VarId(b.tv, name), 0), 0);
  ZIA_RemoveObjects(e, 0, 1);
}

// What a state must bring back, as text: every instance record without the fields a restore resets, the
// library records, the names, and every variable's words in every undo frame of every instance.
std::string Describe(TV_struct* c) {
  std::ostringstream out;
  out << "instances " << c->instanceCount << " next " << c->nextInstanceId << " current " << c->currentInstance
      << " libUsed " << c->libUsed << "\n";
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    TVInstance copy = *TVInstanceSlot(c, k);
    copy.hostFigure = nullptr;
    copy.dependenceList = nullptr;
    copy.editingField = -1;
    std::memset(copy.editingState, 0, sizeof copy.editingState);
    copy.idleState = copy.idleMode = 0;
    copy.idleValue = copy.lastIdleTime = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&copy);
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof copy; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    out << "instance " << copy.id << " kind " << copy.kind << " grid " << copy.rows << "x" << copy.cols << " hash "
        << hash << "\n";
  }
  for (int64_t i = 0; i < c->libUsed; ++i) out << TVLibWords(c)[i] << (i % 16 == 15 ? "\n" : " ");
  out << "\nnames";
  const TVNameMgr* names = Names(c);
  for (int64_t i = 0; i < names->count; ++i)
    out << " " << TVNameEntries(names)[i].id << ":" << TVNameEntries(names)[i].name;
  out << "\n";
  TVVariableMgr* vars = Vars(c);
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    const int64_t id = TVInstanceSlot(c, k)->id;
    int64_t back = 0;
    while (TVV_Undo(vars, id) == 0) ++back;
    for (int64_t frame = 0;; ++frame) {
      out << "instance " << id << " frame " << frame << " reason " << TVV_UndoReason(vars, id) << ":";
      int64_t varId = 0;
      for (int64_t i = 0; TVV_GetVarIdFromIndex(vars, id, i, false, &varId) == 0; ++i) {
        int64_t words = 0;
        int64_t* payload = nullptr;
        out << " " << varId << (TVV_IsVariableDefined(vars, id, 0, varId) ? "=" : "?");
        TVV_GetVariable(vars, id, 0, varId, &words, &payload);
        for (int64_t j = 0; j < words; ++j) out << payload[j] << ",";
      }
      out << "\n";
      if (TVV_Redo(vars, id) != 0) break;
    }
    // Back to where the current frame was.
    while (TVV_Undo(vars, id) == 0) {}
    for (int64_t i = 0; i < back; ++i) TVV_Redo(vars, id);
  }
  return out.str();
}

// A source runtime with documents loaded from source and initialised, and the state written from it.
struct Source {
  TVTestBlock b;
  std::vector<int64_t> ids;
  explicit Source(int64_t bytes = kBlockBytes, TVStartUpTables tables = {}) { EXPECT_EQ(b.Start(bytes, tables), 0); }
  int64_t Load(const char* sample, const std::string& dir = TV_SAMPLE_DIR) {
    int64_t id = -1;
    EXPECT_EQ(TVLoadAndInitDocument(&b.tv, sample, Sample(sample, dir), &id), 0) << b.host.err;
    ids.push_back(id);
    return id;
  }
  // Loads a sample as the application does, its path and source kept in the records, and resets it.
  int64_t LoadKept(const char* sample, const std::string& dir = TV_SAMPLE_DIR) {
    const std::string path = dir + "/" + sample, text = Sample(sample, dir);
    TVLoadRequest r;
    r.fileName = sample;
    r.path = path.c_str();
    r.source = text.data();
    r.sourceLength = int64_t(text.size());
    r.keepSource = true;
    int64_t id = -1;
    EXPECT_EQ(TV_LoadTVFile(&b.tv, &id, r), 0) << b.host.err;
    EXPECT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    ids.push_back(id);
    return id;
  }
  std::vector<ZIAByteVec> Write(const TVSaveOptions& options = {}) {
    TVPrepareForSave(b.tv);
    return TVStateReads(b.tv, options);
  }
};

// A fresh runtime restoring a raw stream.
struct Target {
  TVTestBlock b;
  ZIAStreamReader reader;
  const char* text = nullptr;
  int64_t textLength = -1, hostSize = -1;
  explicit Target(int64_t bytes = kBlockBytes) { EXPECT_EQ(b.Start(bytes), 0); }
  int Restore(const std::vector<ZIAByteVec>& reads, bool withSeek = true, bool wantText = true,
              TVExtensionFn loader = nullptr, void* loaderData = nullptr) {
    reader.bytes = ZIARawStream(reads);
    reader.pos = 0;
    return TV_RestoreAll(&b.tv, &hostSize, wantText ? &text : nullptr, &textLength, &ZIAStreamReader::read,
                         withSeek ? &ZIAStreamReader::seek : nullptr, &reader, loader, loaderData);
  }
  // Restores the bytes of a whole state file (a damaged one, say).
  int RestoreStream(ZIAByteVec stream) {
    reader.bytes = std::move(stream);
    reader.pos = 0;
    return TV_RestoreAll(&b.tv, &hostSize, &text, &textLength, &ZIAStreamReader::read, &ZIAStreamReader::seek,
                         &reader, nullptr, nullptr);
  }
  // Nothing of a document is left and the engine still runs code.
  void ExpectEmptyAndUsable() {
    EXPECT_EQ(b.tv->instanceCount, 0);
    EXPECT_EQ(b.tv->libUsed, 0);
    EXPECT_EQ(b.Command("q = 1 + 1;"), 0) << b.host.err;
  }
};

// Pieces of a state without an extension list: header, length, 8 engine reads, then these.
enum Piece { kHeader = 0, kListLength = 1, kEngineHeader = 2, kPlot = 10, kInstances, kRecords, kNames, kVarHeader,
             kVarHeap, kText };

TVStateHeader& HeaderOf(std::vector<ZIAByteVec>& reads) {
  return *reinterpret_cast<TVStateHeader*>(reads[kHeader].data());
}
int64_t* WordsOf(std::vector<ZIAByteVec>& reads, int piece) {
  return reinterpret_cast<int64_t*>(reads[size_t(piece)].data());
}

TEST(TVRestore, DocumentsComeBackWholeWithEveryUndoFrameAndTheirHandlersRun) {
  Source src;
  const int64_t a = src.Load("handlers.tv");
  const int64_t b = src.Load("counter.tv");
  // Undo history on the first document: 3 frames, the last one undone (a redo step).
  TVVariableMgr* vars = Vars(src.b.tv);
  ASSERT_EQ(TVV_CreateNewFrame(vars, a, 6), 0);
  SetReal(src.b, a, "x", 5);
  ASSERT_EQ(TVV_CreateNewFrame(vars, a, 9), 0);
  SetReal(src.b, a, "x", 11);
  SetReal(src.b, a, "s", 0.5);
  ASSERT_EQ(TVV_Undo(Vars(src.b.tv), a), 0);
  // Host state that a state must not carry.
  TVInstance* srcInst = TVGetInstance(src.b.tv, a);
  srcInst->hostFigure = srcInst;
  srcInst->editingField = 2;
  srcInst->editingState[1] = 9;
  TVSaveOptions options;
  options.hostMaxBytes = 123456;
  const std::vector<ZIAByteVec> reads = src.Write(options);
  const std::string expected = Describe(src.b.tv);
  double* list = nullptr;
  int64_t listLength = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(src.b.tv), a, &list, &listLength)) << "the draw handler made a display list";
  // Compared as words: a list holds packed header words too, some of which read as NaN.
  const auto asWords = [](const double* p, int64_t n) {
    std::vector<uint64_t> w(static_cast<size_t>(n));
    std::memcpy(w.data(), p, size_t(n) * sizeof(double));
    return w;
  };
  const std::vector<uint64_t> display = asWords(list, listLength);

  Target dst(1 << 20);
  dst.b.tv->click.subplot = 4;
  dst.b.tv->click.x = 2.5;
  ASSERT_EQ(dst.Restore(reads), 0) << dst.b.host.err;
  EXPECT_EQ(dst.reader.pos, dst.reader.bytes.size()) << "the whole stream is read";
  const TVInstance* restored = TVGetInstance(dst.b.tv, a);
  EXPECT_EQ(restored->hostFigure, nullptr);
  EXPECT_EQ(restored->editingField, -1);
  EXPECT_EQ(restored->editingState[1], 0);
  EXPECT_EQ(dst.b.tv->click.subplot, -1);
  EXPECT_EQ(dst.b.tv->click.x, 0);
  // The name table's capacity follows the target's region, not the source's.
  EXPECT_EQ(Names(dst.b.tv)->capacity, (dst.b.tv->nameAreaSize - 16 - 40) / 40 + 1);
  EXPECT_EQ(Describe(dst.b.tv), expected);
  EXPECT_EQ(dst.hostSize, 123456);
  ASSERT_NE(dst.text, nullptr);
  EXPECT_EQ(std::string(dst.text, size_t(dst.textLength)), Fingerprint(dst.b.engine())) << "the trailing text";
  EXPECT_EQ(dst.text[dst.textLength], 0);
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(dst.b.tv), a, &list, &listLength));
  EXPECT_EQ(asWords(list, listLength), display);
  // Restore handlers ran in instance order, each instance's in document order, with the restored values.
  EXPECT_EQ(dst.b.host.out, "handlers restored x=5\ncounter restored\ncounter second z=7\n");
  EXPECT_EQ(TVInstanceSlot(dst.b.tv, 1)->idleState, 2);
  EXPECT_EQ(TVInstanceSlot(dst.b.tv, 0)->idleState, 0);
  EXPECT_TRUE(TVV_CanRedo(Vars(dst.b.tv), a));
  // The restored document's menu handler and its function block run.
  TVCallArgs menu;
  menu.instance = a;
  menu.handler = TVTestHandler(dst.b.tv, a, TV_REC_MENU);
  menu.eventKind = TV_REC_MENU;
  menu.name = "menu";
  ASSERT_EQ(TVCallFunction(&dst.b.tv, menu), 0) << dst.b.host.err;
  int64_t words = 0;
  int64_t* payload = nullptr;
  ASSERT_EQ(TVV_GetVariable(Vars(dst.b.tv), a, 0, VarId(dst.b.tv, "x"), &words, &payload), 0);
  ASSERT_GT(words, 4);
  EXPECT_EQ(ZIALoadDouble(payload + 4), 10.0);
  EXPECT_EQ(b, TVInstanceSlot(dst.b.tv, 1)->id);
}

// The second sample document: a menu changes values of several kinds, each change a frame of the undo history.
TEST(TVRestore, TheValuesSampleComesBackWithItsUndoHistoryAndGoesOnWorking) {
  Source src;
  const int64_t id = src.Load("values.tv", TV_EXAMPLES_DIR);
  auto menu = [](TVTestBlock& b, int64_t instance, int k) {
    TVCallArgs a;
    a.instance = instance;
    a.eventKind = TV_REC_MENU;
    a.name = "menu";
    int64_t header = 0, pos = -1;
    EXPECT_EQ(TVGetLibOffset(b.tv, instance, &header), 0);
    for (int i = 0; i <= k; ++i) EXPECT_EQ(TVGetNextLibElement(b.tv, instance, &pos, TV_REC_MENU), 0);
    // The handler item follows the title's string item.
    const int64_t* w = TVLibWords(b.tv) + header;
    a.handler = pos + 2 + 1 + (w[pos + 2] + 8) / 8;
    EXPECT_EQ(TVV_CreateNewFrame(Vars(b.tv), instance, 10 + k), 0);
    return TVCallFunction(&b.tv, a);
  };
  enum { kDouble, kAppend, kRename, kReset };
  ASSERT_EQ(menu(src.b, id, kDouble), 0) << src.b.host.err;  // n = 2
  ASSERT_EQ(menu(src.b, id, kAppend), 0) << src.b.host.err;  // items = [1 2 3 4]
  ASSERT_EQ(menu(src.b, id, kDouble), 0) << src.b.host.err;  // n = 4
  ASSERT_EQ(menu(src.b, id, kRename), 0) << src.b.host.err;
  ASSERT_EQ(TVV_Undo(Vars(src.b.tv), id), 0);                  // the rename undone: a redo step
  auto restoreHandler = [](TVTestBlock& b, int64_t instance) {
    TVCallArgs a;
    a.instance = instance;
    a.eventKind = TV_REC_RESTORE;
    a.handler = TVTestHandler(b.tv, instance, TV_REC_RESTORE);
    a.name = "restore";
    b.host.out.clear();
    EXPECT_EQ(TVCallFunction(&b.tv, a), 0) << b.host.err;
    return b.host.out;
  };
  // total = sum(items) * n is made on demand: 10 * 4; made here, the restored handler finds it made.
  EXPECT_EQ(restoreHandler(src.b, id), "values restored: n=4 total=40 label=start\n");
  const std::vector<ZIAByteVec> reads = src.Write();
  const std::string expected = Describe(src.b.tv);

  Target dst;
  ASSERT_EQ(dst.Restore(reads), 0) << dst.b.host.err;
  EXPECT_EQ(Describe(dst.b.tv), expected);
  EXPECT_EQ(dst.b.host.out, "values restored: n=4 total=40 label=start\n");
  EXPECT_TRUE(TVV_CanRedo(Vars(dst.b.tv), id));
  ASSERT_EQ(TVV_Redo(Vars(dst.b.tv), id), 0);
  ASSERT_EQ(menu(dst.b, id, kRename), 0) << dst.b.host.err;
  EXPECT_EQ(restoreHandler(dst.b, id), "values restored: n=4 total=40 label=renamed\n");
  ASSERT_EQ(TVV_Undo(Vars(dst.b.tv), id), 0);
  ASSERT_EQ(TVV_Undo(Vars(dst.b.tv), id), 0);
  ASSERT_EQ(TVV_Undo(Vars(dst.b.tv), id), 0);
  ASSERT_EQ(TVV_Undo(Vars(dst.b.tv), id), 0);  // back to n = 2, items = [1 2 3]
  ASSERT_EQ(menu(dst.b, id, kAppend), 0) << dst.b.host.err;
  EXPECT_EQ(restoreHandler(dst.b, id), "values restored: n=2 total=20 label=start\n");
}

// The state file written read by read from the runtime's memory is the file made from copies of the reads;
// a stream that refuses the bytes is reported.
TEST(TVRestore, AStateFileWrittenFromTheRuntimeMatchesTheCopiedOne) {
  Source src;
  src.Load("counter.tv");
  const ZIAByteVec file = TVStateFile(src.Write());
  std::vector<ZIAByteVec> made;
  const std::vector<std::span<const uint8_t>> pieces = TVStatePieces(src.b.tv, {}, &made);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(TVWriteStateFile(f, pieces));
  ZIAByteVec written(size_t(std::ftell(f)));
  std::rewind(f);
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), f), written.size());
  std::fclose(f);
  EXPECT_EQ(written, file);
  std::FILE* refusing = std::fopen("/dev/null", "rb");
  ASSERT_NE(refusing, nullptr);
  EXPECT_FALSE(TVWriteStateFile(refusing, pieces));
  std::fclose(refusing);
}

TEST(TVRestore, AFramedStateFileRestoresThroughTheHostReader) {
  Source src;
  src.Load("counter.tv");
  const ZIAByteVec file = TVStateFile(src.Write());
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const ZIAByteVec junk(37, 0xEE);  // the stream need not start the file
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fwrite(file.data(), 1, file.size() - 4, f);
  const int32_t offset = int32_t(junk.size());
  std::fwrite(&offset, 1, 4, f);
  TVStateStream stream;
  ASSERT_TRUE(TVAttachStateStream(f, &stream));
  Target dst;
  const char* text = nullptr;
  int64_t length = 0;
  EXPECT_EQ(TV_RestoreAll(&dst.b.tv, nullptr, &text, &length, &zrestoreCB, &zseekCB, &stream, nullptr, nullptr), 0)
      << dst.b.host.err;
  std::fclose(f);
  EXPECT_EQ(dst.b.tv->instanceCount, 1);
  EXPECT_EQ(std::string(text, size_t(length)), Fingerprint(dst.b.engine()));
  EXPECT_EQ(dst.b.host.out, "counter restored\ncounter second z=7\n");
}

// The writer's stream stores the pieces that barely compress and deflates the others, in one zlib stream the
// host reader inflates back (within its size bound) and that the writer puts straight into a file alike:
// random bytes, a repeating pattern, pieces of each in turn with an odd tail (once with a stream longer than
// the writer's output buffer), and a short random run (a single deflate).
TEST(TVRestore, WriterStreamsMixStoredAndDeflatedPiecesTheReaderInflates) {
  std::mt19937_64 rng(140);
  auto make = [&](size_t n, auto byte) {
    ZIAByteVec v(n);
    for (size_t i = 0; i < n; ++i) v[i] = byte(i);
    return v;
  };
  auto random = [&](size_t) { return uint8_t(rng()); };
  auto pattern = [](size_t i) { return uint8_t(i % 251 < 64 ? 0 : i % 7); };
  auto mixed = [&](size_t i) { return (i >> 18) % 2 ? pattern(i) : random(i); };
  struct Case {
    const char* name;
    ZIAByteVec bytes;
    double minShare, maxShare;  // of the stream's size to the bytes'
  };
  const Case cases[] = {
      {"random", make(size_t(1) << 20, random), 1.0, 1.01},
      {"pattern", make(size_t(1) << 20, pattern), 0.0, 0.2},
      {"mixed", make((size_t(5) << 18) + 1234, mixed), 0.5, 0.7},
      {"long mixed", make((size_t(3) << 21) + 77, mixed), 0.5, 0.7},
      {"short random", make(100000, random), 1.0, 1.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZIAByteVec frame = ZIAFrame(c.bytes, TVDeflate);
    const double share = double(frame.size() - 8) / double(c.bytes.size());
    EXPECT_GE(share, c.minShare);
    EXPECT_LE(share, c.maxShare);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(frame.data(), 1, frame.size(), f);
    const int32_t offset = 0;
    std::fwrite(&offset, 1, 4, f);
    TVStateStream stream;
    ASSERT_TRUE(TVAttachStateStream(f, &stream));
    ZIAByteVec back(c.bytes.size());
    EXPECT_EQ(zrestoreCB(back.data(), int64_t(back.size()), &stream), 1);
    std::fclose(f);
    EXPECT_TRUE(back == c.bytes);
    // Written straight to a file, the stream is the same, behind the same length word.
    std::FILE* direct = std::tmpfile();
    ASSERT_NE(direct, nullptr);
    ASSERT_TRUE(TVWriteStateFile(direct, {std::span<const uint8_t>(c.bytes)}));
    ZIAByteVec file(size_t(std::ftell(direct)));
    std::rewind(direct);
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), direct), file.size());
    std::fclose(direct);
    ZIAByteVec expected = frame;
    expected.insert(expected.end(), 4, 0);
    EXPECT_TRUE(file == expected);
    std::FILE* refusing = std::fopen("/dev/null", "rb");
    ASSERT_NE(refusing, nullptr);
    EXPECT_FALSE(TVWriteStateFile(refusing, {std::span<const uint8_t>(c.bytes)}));
    std::fclose(refusing);
    // A pipe cannot seek back to the length word: it gets the same bytes all the same.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ZIAByteVec piped;
    std::thread reader([&] {
      uint8_t buf[65536];
      for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) piped.insert(piped.end(), buf, buf + got);
    });
    std::FILE* pipeOut = fdopen(fds[1], "wb");
    ASSERT_NE(pipeOut, nullptr);
    EXPECT_TRUE(TVWriteStateFile(pipeOut, {std::span<const uint8_t>(c.bytes)}));
    std::fclose(pipeOut);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(piped == expected);
  }
}

TEST(TVRestore, WithoutOutTextTheFingerprintIsStillReadAndChecked) {
  Source src;
  src.Load("counter.tv");
  std::vector<ZIAByteVec> reads = src.Write();
  {
    Target dst;
    ASSERT_EQ(dst.Restore(reads, true, false), 0);
    EXPECT_EQ(dst.reader.pos, dst.reader.bytes.size());
    EXPECT_EQ(dst.textLength, int64_t(reads[kText].size()));
    EXPECT_EQ(dst.b.engine()->descUsed, ZIAFrameFixedWords(ZIAFrameAt(dst.b.engine(), 0)))
        << "the text's object is dropped";
  }
  reads[kText].back() ^= 1;
  Target dst;
  EXPECT_EQ(dst.Restore(reads, true, false), ZIA_ERR_INIT);
  dst.ExpectEmptyAndUsable();
}

// A state is valid only for the rows registered when it was written: compiled code calls them by global index.
// Another table set, an extra row, a missing or altered fingerprint: 600 with a line on fd 2, before any restore
// handler runs, and no partial runtime.
TEST(TVRestore, AStateOfOtherTablesOrWithoutFingerprintIsRefusedBeforeAnyRestoredCodeRuns) {
  static const ZIAXFnStruct extraRows[2] = {{nullptr, nullptr, 0, "extrarow", {0, 0, 0, 0}, {}}, {}};
  TVStartUpTables noFileIO;
  noFileIO.fileIO = false;
  const std::string other = "written for other extension functions";
  const std::string none = "carries no fingerprint";
  struct Case {
    const char* what;
    TVStartUpTables tables;
    bool extraRow;
    std::function<void(std::vector<ZIAByteVec>&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"no file-I/O table", noFileIO, false, nullptr, other},
      {"one more row", {}, true, nullptr, other},
      {"no fingerprint", {}, false, [](auto& r) { HeaderOf(r).textBytes = 0; r[kText].clear(); }, none},
      {"a digit changed", {}, false, [](auto& r) { r[kText].back() ^= 1; }, other},
      {"another text", {}, false, [](auto& r) { r[kText].assign(5, 'x'); HeaderOf(r).textBytes = 5; }, none},
      {"a text too long to be one", {}, false,
       [](auto& r) { r[kText].assign(4096, 'x'); HeaderOf(r).textBytes = 4096; }, none},
  };
  for (const Case& c : cases) {
    Source src(kBlockBytes, c.tables);
    if (c.extraRow) {
      ASSERT_EQ(ZIA_AddExtensionFunctions(src.b.engine(), extraRows, true), 0);
    }
    src.Load("counter.tv");
    std::vector<ZIAByteVec> reads = src.Write();
    if (c.change) c.change(reads);
    Target dst;
    EXPECT_EQ(dst.Restore(reads), ZIA_ERR_INIT) << c.what;
    EXPECT_NE(dst.b.host.err.find(c.message), std::string::npos) << c.what << ": " << dst.b.host.err;
    EXPECT_EQ(dst.b.host.out, "") << "no restore handler ran: " << c.what;
    EXPECT_EQ(dst.text, nullptr) << c.what;
    dst.ExpectEmptyAndUsable();
  }
  // The row counts of both sides are named.
  Source src(kBlockBytes, noFileIO);
  src.Load("counter.tv");
  Target dst;
  ASSERT_EQ(dst.Restore(src.Write()), ZIA_ERR_INIT);
  const std::string expected = "(the state: " + std::to_string(ZIATotalRowCount(src.b.engine())) +
                               " rows; this program: " + std::to_string(ZIATotalRowCount(dst.b.engine())) + " rows)";
  EXPECT_NE(dst.b.host.err.find(expected), std::string::npos) << dst.b.host.err;
}

// The comparison comes after the state's plug-ins are loaded: rows the loader registers count.
TEST(TVRestore, RowsTheExtensionLoaderRegistersAreInTheComparedRegistration) {
  static const ZIAXFnStruct pluginRows[2] = {{nullptr, nullptr, 0, "pluginrow", {0, 0, 0, 0}, {}}, {}};
  Source src;
  ASSERT_EQ(ZIA_AddExtensionFunctions(src.b.engine(), pluginRows, true), 0);
  src.Load("counter.tv");
  TVSaveOptions options;
  options.extensions = "plugin";
  const std::vector<ZIAByteVec> reads = src.Write(options);
  auto registers = [](TV_struct* c, const char*, int64_t, void*) {
    return ZIA_AddExtensionFunctions(TVEngine(c), pluginRows, true);
  };
  auto registersNothing = [](TV_struct*, const char*, int64_t, void*) { return 0; };
  {
    Target dst;
    EXPECT_EQ(dst.Restore(reads, true, true, registers), 0) << dst.b.host.err;
    EXPECT_EQ(dst.b.host.out, "counter restored\ncounter second z=7\n");
  }
  Target dst;
  EXPECT_EQ(dst.Restore(reads, true, true, registersNothing), ZIA_ERR_INIT);
  dst.ExpectEmptyAndUsable();
}

TEST(TVRestore, AFailingRestoreHandlerEndsOnlyItsInstancesHandlers) {
  Source src;
  src.Load("failing.tv");
  src.Load("counter.tv");
  Target dst;
  ASSERT_EQ(dst.Restore(src.Write()), 0);
  EXPECT_EQ(dst.b.host.out, "counter restored\ncounter second z=7\n");
  EXPECT_NE(dst.b.host.err.find("in restore handler"), std::string::npos) << dst.b.host.err;
}

// The source's engine region grew on its own: the target's, split in the start-up proportions, is too small
// for the engine part until it grows after reading the engine header, then reads again from the stored place.
// The target's default sandbox mode before the restore is a floor the state's saved byte may raise, never
// lower; with it on, the restored document's first restore handler already runs sandboxed and writes nothing,
// even through a function the document marked trusted before it was saved.
TEST(TVRestore, TheRuntimesSandboxModeHoldsForEveryRestoredInstanceFromItsFirstHandler) {
  struct Case {
    bool floor, saved, trusted;
    bool writes, defaultAfter;
  } cases[] = {
      {false, false, false, true, false},
      {false, true, false, true, true},
      {true, false, false, false, true},
      {true, true, false, false, true},
      {false, false, true, true, false},
      {true, false, true, false, true},
  };
  char dir[] = "/tmp/tv_probe_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/written";
  for (const Case& c : cases) {
    std::remove(path.c_str());
    Source src;
    int64_t id = -1;
    const std::string text = Sample("probe.tv") + (c.trusted ? "init sandboxtrust('probe')\n" : "");
    ASSERT_EQ(TVLoadAndInitDocument(&src.b.tv, "probe.tv", text, &id), 0) << src.b.host.err;
    ASSERT_EQ(ZIA_PushUtf8String(src.b.engine(), int64_t(path.size()), path.c_str()), 0);
    ASSERT_EQ(TVSetTVVar(src.b.tv, id, -1, VarId(src.b.tv, "path"), 0), 0);
    ZIA_RemoveObjects(src.b.engine(), 0, 1);
    src.b.tv->defaultSandbox = c.saved;
    Target dst;
    TV_SetDefaultSandboxMode(dst.b.tv, c.floor);
    ASSERT_EQ(dst.Restore(src.Write()), 0) << dst.b.host.err;
    const bool written = std::ifstream(path).good();
    EXPECT_EQ(written, c.writes) << c.floor << c.saved << c.trusted;
    EXPECT_EQ(dst.b.host.out, c.writes ? "probe wrote\n" : "") << c.floor << c.saved << c.trusted;
    EXPECT_EQ(dst.b.host.err.find("Security violation") != std::string::npos, !c.writes) << dst.b.host.err;
    EXPECT_EQ(TV_GetInstanceSandboxMode(dst.b.tv, id), c.floor) << c.floor << c.saved;
    EXPECT_EQ(TV_GetDefaultSandboxMode(dst.b.tv), c.defaultAfter) << c.floor << c.saved;
  }
  std::remove(path.c_str());
  rmdir(dir);
}

// A state's engine threads run their code outside any handler's sandbox: with the Sandbox mode preference on
// they are removed before any restored code runs, and the user is told; without it they stay.
TEST(TVRestore, TheStatesEngineThreadsDoNotRunInSandboxMode) {
  for (const bool floor : {false, true}) {
    Source src;
    src.Load("counter.tv");
    ZIAContext* e = src.b.engine();
    const int64_t rec = ZIAAddTestThread(e, 64, 32);
    ZIAVarMem(e)[rec + ZIA_THREAD_SLEEP_STAMP] = e->varByteOffset + ZIAWordsToBytes(rec);  // its own words
    Target dst;
    TV_SetDefaultSandboxMode(dst.b.tv, floor);
    ASSERT_EQ(dst.Restore(src.Write()), 0) << dst.b.host.err;
    EXPECT_EQ(TVEngine(dst.b.tv)->threadList != 0, !floor) << floor;
    EXPECT_EQ(dst.b.host.err.find("engine threads do not run in sandbox mode") != std::string::npos, floor)
        << dst.b.host.err;
    EXPECT_EQ(dst.b.host.out, "counter restored\ncounter second z=7\n") << floor;
  }
}

TEST(TVRestore, AnEnginePartThatDoesNotFitGrowsTheBlockAndIsReadAgain) {
  Source src(1 << 20);
  src.Load("counter.tv");
  // The engine's variable memory grows and is filled: a state keeps its values, not its free space.
  ASSERT_TRUE(TVExpandMem(&src.b.tv, ZIA_ERR_VAR_OVERFLOW));
  for (int k = 0; k < 12; ++k)
    ASSERT_EQ(src.b.Command("kept" + std::to_string(k) + " = ones(1, 5000);"), 0) << src.b.host.err;
  std::vector<ZIAByteVec> reads = src.Write();
  const std::string expected = Describe(src.b.tv);
  // A state asking for no more than the block it meets: the engine part finds out what it lacks.
  HeaderOf(reads).minBlockBytes = 1 << 20;

  Target dst(1 << 20);
  ASSERT_EQ(dst.Restore(reads), 0) << dst.b.host.err;
  EXPECT_EQ(dst.reader.seeks, 1);
  EXPECT_EQ(Describe(dst.b.tv), expected);

  // Without a seek callback the engine's overflow code comes back and nothing was restored.
  Target noSeek(1 << 20);
  EXPECT_EQ(noSeek.Restore(reads, false), ZIA_ERR_VAR_OVERFLOW);
  noSeek.ExpectEmptyAndUsable();
}

// Variables grown one element at a time hold spare room in their blocks; the state leaves it out (every value
// block is exactly its value) and restores to the same values as variables made at once.
TEST(TVRestore, VariablesGrownByStepsAreSavedWithoutSpareRoom) {
  const char* show = "fprintf('%g %s %g %d %g %d\\n', sum(v), ch, sum(L), numel(c), c{end}, s.f(end))";
  Source grown;
  ASSERT_EQ(grown.b.Command("v = []; for k = 1:300, v(end+1) = k; end; ch = ''; for k = 1:20, ch(end+1) = 'a'; end;"
                            "L = logical([]); for k = 1:9, L(end+1) = true; end;"
                            "c = {}; for k = 1:40, c{end+1} = k; end; s.f = []; for k = 1:30, s.f(end+1) = k; end;"),
            0)
      << grown.b.host.err;
  auto spareWords = [](ZIAContext* e) {
    int64_t words = 0;
    const int64_t* mem = ZIAVarMem(e);
    for (int64_t pos = 0; pos < e->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos]))
      if ((uint64_t(mem[pos]) & (ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE)) == (ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE))
        words += ZIAHeapBlockSize(mem[pos]) - ZIA_ELEMENT_HEADER_WORDS - mem[pos + 2];
    return words;
  };
  EXPECT_GT(spareWords(grown.b.engine()), 0) << "growth by steps keeps spare room";
  const std::vector<ZIAByteVec> reads = grown.Write();
  EXPECT_EQ(spareWords(grown.b.engine()), 0);

  Source direct;
  ASSERT_EQ(direct.b.Command("v = 1:300; ch = repmat('a', 1, 20); L = true(1, 9); c = num2cell(1:40);"
                             "s.f = 1:30;"),
            0)
      << direct.b.host.err;
  Target fromGrown, fromDirect;
  ASSERT_EQ(fromGrown.Restore(reads), 0) << fromGrown.b.host.err;
  ASSERT_EQ(fromDirect.Restore(direct.Write()), 0) << fromDirect.b.host.err;
  EXPECT_EQ(spareWords(fromGrown.b.engine()), 0);
  ASSERT_EQ(fromGrown.b.Command(show), 0) << fromGrown.b.host.err;
  ASSERT_EQ(fromDirect.b.Command(show), 0) << fromDirect.b.host.err;
  EXPECT_EQ(fromGrown.b.host.out, "45150 aaaaaaaaaaaaaaaaaaaa 9 40 40 30\n");
  EXPECT_EQ(fromGrown.b.host.out, fromDirect.b.host.out);
  // The restored variables go on growing.
  ASSERT_EQ(fromGrown.b.Command("v(end+1) = 1; fprintf('%d', numel(v))"), 0);
  EXPECT_EQ(fromGrown.b.host.out.substr(fromGrown.b.host.out.size() - 3), "301");
}

// A state holds what the runtime uses, not the free space of its block: after the variable store, the
// engine's variable memory and the plot blocks grow (a value dropped, a display list moved behind a free
// block), the state's reads of them are no larger, and it restores into a small block to the same documents
// and display list. A store saved without its free tail is laid out again for the region it comes to.
TEST(TVRestore, AStateKeepsTheUsedPartsOfTheStoresNotTheirFreeSpace) {
  Source src(1 << 20);
  const int64_t drawn = src.Load("handlers.tv");
  src.Load("counter.tv");
  ASSERT_EQ(src.b.Command("kept = 1:100; dropped = ones(1, 3000); clear dropped"), 0) << src.b.host.err;
  const std::vector<ZIAByteVec> small = src.Write();
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(TVExpandMem(&src.b.tv, TV_ERR_VAR_TOO_LARGE_FOR_UNDO));
    ASSERT_TRUE(TVExpandMem(&src.b.tv, ZIA_ERR_VAR_OVERFLOW));
    ASSERT_TRUE(TVExpandMem(&src.b.tv, TV_ERR_PLOT_OVERFLOW));
  }
  // The display list moves to the largest free block, leaving a free block in front of it.
  TVPlotBlockArea* area = TVPlotArea(src.b.tv);
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(area, drawn, &list, &length));
  const std::vector<double> display(list, list + length);
  TVReleasePlotBlock(area, drawn);
  int64_t capacity = 0;
  TVGetPlotFreeBlock(area, &list, &capacity, false, nullptr);
  ASSERT_GE(capacity, length);
  std::memcpy(list, display.data(), display.size() * sizeof(double));
  TVUsePlotFreeBlock(area, drawn, list, length);
  ASSERT_GT(list - TVPlotSequence(area), int64_t(display.size()) + 2) << "a free block lies in front";
  const std::vector<ZIAByteVec> grown = src.Write();
  const int kEngineVars = kEngineHeader + 3;
  for (int piece : {kEngineVars, int(kPlot), int(kVarHeader), int(kVarHeap)})
    EXPECT_EQ(grown[size_t(piece)].size(), small[size_t(piece)].size()) << piece;
  // The store's image: the header and the groups in use, a size of exactly the saved words.
  const auto* image = reinterpret_cast<const TVVariableMgr*>(grown[kVarHeader].data());
  EXPECT_EQ(image->heapStart * 8, int64_t(grown[kVarHeader].size()));
  EXPECT_EQ(image->size, int64_t(grown[kVarHeader].size() + grown[kVarHeap].size()));
  const std::string expected = Describe(src.b.tv);
  Target dst(1 << 20);
  ASSERT_EQ(dst.Restore(grown), 0) << dst.b.host.err;
  EXPECT_EQ(Describe(dst.b.tv), expected);
  ASSERT_EQ(dst.b.Command("fprintf('%d', sum(kept))"), 0) << dst.b.host.err;
  EXPECT_EQ(dst.b.host.out.substr(dst.b.host.out.size() - 4), "5050");
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(dst.b.tv), drawn, &list, &length));
  EXPECT_EQ(std::memcmp(list, display.data(), display.size() * sizeof(double)), 0);
  EXPECT_EQ(length, int64_t(display.size()));
  // The restored area spans its region again, less a slot for one more instance.
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(dst.b.tv)) + TV_PLOT_AREA_OVERHEAD_WORDS,
            (dst.b.tv->plotAreaSize - (dst.b.tv->instanceCount + 1) * TV_INSTANCE_BYTES) / 8);
}

// A state whose plot blocks have a free block in front of a list, saved as compacted: the restore does not
// take the flag on trust, and the list comes back where the state put it.
// A state holds what its document keeps, not what it once used: after a recursion whose frames held marked
// words and whose deepest call left an error message behind, the saved variable memory is as long as after a
// shallow one (no block stays at the deepest moment's height) and holds none of the freed words.
TEST(TVRestore, AStateAfterADeepRecursionHoldsNoFreedMemory) {
  const double marker = 0.6180339887498949;
  std::vector<size_t> sizes;
  for (const int depth : {2, 20000}) {
    SCOPED_TRACE(depth);
    const std::string doc = "title \"Deep\"\nvariable depth\nfunctions {@\nfunction l = rr(n, N)\n"
                            "  v = zeros(1, 6) + 0.6180339887498949;\n"
                            "  if n >= N\n    try, error('deep:end', 'at the bottom'); catch, end\n    l = n;\n"
                            "    return;\n  end\n  l = rr(n + 1, N) + 0 * v(1);\nend\n@}\ninit depth = rr(1, " +
                            std::to_string(depth) + ")\nfigure \"F\"\ndraw plot(1:3, [1 depth 2])\n";
    Source src;
    int64_t id = -1;
    ASSERT_EQ(TVLoadAndInitDocument(&src.b.tv, "deep.tv", doc, &id), 0) << src.b.host.err;
    const std::vector<ZIAByteVec> reads = src.Write();
    const ZIAByteVec& vars = reads[kEngineHeader + 3];
    sizes.push_back(vars.size());
    for (size_t at = 0; at + 8 <= vars.size(); at += 8) {
      double word = 0;
      std::memcpy(&word, vars.data() + at, 8);
      ASSERT_NE(word, marker) << "a freed frame's word at byte " << at;
    }
    Target dst;
    ASSERT_EQ(dst.Restore(reads), 0);
    EXPECT_EQ(dst.b.Command("assert(true)"), 0);
  }
  EXPECT_LE(sizes[1], sizes[0] + 1024);
}

TEST(TVRestore, PlotBlocksWithAFreeBlockInsideAreNotTakenAsCompacted) {
  Source src;
  const int64_t drawn = src.Load("handlers.tv");
  std::vector<ZIAByteVec> reads = src.Write();
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(src.b.tv), drawn, &list, &length));
  const std::vector<double> display(list, list + length);
  // A free block of 8 words in front of the sequence; the flag byte says compacted.
  ZIAByteVec& plot = reads[kPlot];
  const double hole = -8;
  plot.insert(plot.begin() + 16, reinterpret_cast<const uint8_t*>(&hole), reinterpret_cast<const uint8_t*>(&hole) + 8);
  plot.insert(plot.begin() + 24, 56, 0);
  int64_t n = 0;
  std::memcpy(&n, plot.data(), 8);
  n += 8;
  std::memcpy(plot.data(), &n, 8);
  plot[8] = 1;
  HeaderOf(reads).plotBlockBytes += 64;
  HeaderOf(reads).minBlockBytes += 64;
  Target dst;
  ASSERT_EQ(dst.Restore(reads), 0) << dst.b.host.err;
  EXPECT_FALSE(TVPlotAreaCompacted(TVPlotArea(dst.b.tv)));
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(dst.b.tv), drawn, &list, &length));
  EXPECT_EQ(std::memcmp(list, display.data(), display.size() * sizeof(double)), 0);
  EXPECT_EQ(list - TVPlotSequence(TVPlotArea(dst.b.tv)), 8 + TV_PLOT_BLOCK_HEADER_WORDS);
}

TEST(TVRestore, ExtensionNamesGoToTheLoaderInOrder) {
  Source src;
  src.Load("counter.tv");
  struct Seen {
    std::vector<std::string> names;
    int answer = 0;
  };
  auto loader = [](TV_struct*, const char* name, int64_t length, void* data) {
    auto* seen = static_cast<Seen*>(data);
    seen->names.emplace_back(name, size_t(length));
    return seen->answer;
  };
  TVSaveOptions options;
  options.extensions = "alpha;beta";
  const std::vector<ZIAByteVec> reads = src.Write(options);
  {
    Target dst;
    Seen seen;
    ASSERT_EQ(dst.Restore(reads, true, true, loader, &seen), 0);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(dst.b.tv->instanceCount, 1);
  }
  {
    Target dst;
    EXPECT_EQ(dst.Restore(reads), ZIA_ERR_ILLEGAL) << "a list and no loader";
    dst.ExpectEmptyAndUsable();
  }
  {
    Target dst;
    Seen seen;
    seen.answer = 4321;
    EXPECT_EQ(dst.Restore(reads, true, true, loader, &seen), 4321) << "the loader's code, unchanged";
    EXPECT_EQ(seen.names.size(), 1u);
  }
  // Names only: a path, "..", an empty name or one past the limit never reaches the loader.
  for (const std::string& bad : std::vector<std::string>{"../evil", "a/b", "alpha;", "c:x", std::string(256, 'n')}) {
    TVSaveOptions o;
    o.extensions = bad;
    Target dst;
    Seen seen;
    EXPECT_EQ(dst.Restore(src.Write(o), true, true, loader, &seen), ZIA_ERR_INIT) << bad;
    for (const std::string& n : seen.names) EXPECT_TRUE(n == "alpha") << bad;
  }
}

TEST(TVRestore, TruncatedStatesFailWithTheCodeOfWhereTheyEnd) {
  Source src;
  src.Load("handlers.tv");
  const std::vector<ZIAByteVec> reads = src.Write();
  const ZIAByteVec whole = ZIARawStream(reads);
  size_t beforeRecords = 0;
  for (int p = 0; p < kRecords; ++p) beforeRecords += reads[size_t(p)].size();
  struct Case {
    const char* what;
    size_t keep;
    int code;
  };
  const Case cases[] = {
      {"empty", 0, ZIA_ERR_EOF},
      {"inside the header", 500, ZIA_ERR_EOF},
      {"before the list length", 872, ZIA_ERR_EOF},
      {"inside the engine header", 880 + 100, ZIA_ERR_EOF},
      {"inside the records", beforeRecords + 16, ZIA_ERR_INIT},
      {"before the variable heap", whole.size() - reads[kText].size() - reads[kVarHeap].size(), ZIA_ERR_INIT},
  };
  for (const Case& c : cases) {
    Target dst;
    dst.reader.bytes.assign(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep));
    EXPECT_EQ(TV_RestoreAll(&dst.b.tv, nullptr, nullptr, nullptr, &ZIAStreamReader::read, &ZIAStreamReader::seek,
                            &dst.reader, nullptr, nullptr),
              c.code)
        << c.what;
    dst.ExpectEmptyAndUsable();
    EXPECT_EQ(dst.b.host.out, "") << "no restore handler ran: " << c.what;
  }
}

TEST(TVRestore, ANameRegionTooSmallForTheSavedTableGives10002) {
  Source src;
  src.Load("counter.tv");
  std::vector<ZIAByteVec> reads = src.Write();
  Target dst;
  HeaderOf(reads).nameBytes = dst.b.tv->nameAreaSize + 8;
  EXPECT_EQ(dst.Restore(reads), TV_ERR_TOO_SMALL_NAME_BUF);
  dst.ExpectEmptyAndUsable();
}

// Broken invariants in the regions read after the engine part: 600 and an empty runtime.
TEST(TVRestore, BrokenRegionsGive600AndLeaveNoPartialRuntime) {
  Source src;
  const int64_t a = src.Load("handlers.tv");
  src.Load("counter.tv");
  ASSERT_EQ(TVV_CreateNewFrame(Vars(src.b.tv), a, 6), 0);
  SetReal(src.b, a, "x", 5);
  const std::vector<ZIAByteVec> good = src.Write();
  const int64_t recordWords = int64_t(good[kRecords].size() / 8);
  auto instance = [](std::vector<ZIAByteVec>& r, int64_t slot) {
    const size_t n = r[kInstances].size() / TV_INSTANCE_BYTES;
    return reinterpret_cast<TVInstance*>(r[kInstances].data() + (n - 1 - size_t(slot)) * TV_INSTANCE_BYTES);
  };
  // Word index of the first group record and of the heap's first block in their pieces.
  const int64_t groupStart = 7;
  struct Case {
    const char* what;
    std::function<void(std::vector<ZIAByteVec>&)> change;
  };
  const Case cases[] = {
      {"a record of size 1", [](auto& r) { WordsOf(r, kRecords)[1] = 1; }},
      {"a record past the used words", [&](auto& r) { WordsOf(r, kRecords)[1] = recordWords + 1; }},
      {"an unknown record kind", [](auto& r) { WordsOf(r, kRecords)[0] = 4; }},
      {"a chain that ends short of libUsed",
       [](auto& r) { HeaderOf(r).libWords -= 1; r[kRecords].resize(r[kRecords].size() - 8); }},
      {"a file header of no instance", [](auto& r) { WordsOf(r, kRecords)[2] = 77; }},
      {"two instances with one id", [&](auto& r) { instance(r, 1)->id = instance(r, 0)->id; }},
      {"an id not below nextInstanceId", [&](auto& r) { instance(r, 1)->id = HeaderOf(r).nextInstanceId; }},
      {"an empty grid", [&](auto& r) { instance(r, 0)->rows = 0; }},
      {"a grid of 31 subplots", [&](auto& r) { instance(r, 0)->cols = 31; }},
      {"a figure offset naming no figure record", [&](auto& r) { instance(r, 0)->subplots[0].figure = 1; }},
      {"a handler offset past the document", [&](auto& r) { instance(r, 0)->subplots[0].handlers[0] = recordWords; }},
      {"a language naming no section", [&](auto& r) { instance(r, 0)->language = 0; }},
      {"an unterminated font name", [&](auto& r) { std::memset(instance(r, 0)->styles.fonts[1].name, 'a', 32); }},
      {"an unknown current instance", [](auto& r) { HeaderOf(r).currentInstance = 99; }},
      {"a name count past the saved table", [](auto& r) { WordsOf(r, kNames)[1] += 1; }},
      {"a repeated name id", [](auto& r) { WordsOf(r, kNames)[2 + 5] = WordsOf(r, kNames)[2]; }},
      {"a plot block of length 0", [](auto& r) { WordsOf(r, kPlot)[2] = 0; }},
      {"a plot sequence length at odds with the area", [](auto& r) { WordsOf(r, kPlot)[0] -= 1; }},
      {"a store of 17 frames", [&](auto& r) { WordsOf(r, kVarHeader)[groupStart + 3] = 17; }},
      {"a current frame past the frames", [&](auto& r) { WordsOf(r, kVarHeader)[groupStart + 4] = 5; }},
      {"a group size at odds with its count", [&](auto& r) { WordsOf(r, kVarHeader)[groupStart + 2] += 1; }},
      {"a group count past the area", [](auto& r) { WordsOf(r, kVarHeader)[3] = 1000; }},
      {"a shared value's count below its references", [](auto& r) {
         int64_t* heap = WordsOf(r, kVarHeap);
         int64_t at = 0;
         while (heap[at] < 2) at += 2 + heap[at + 1];  // the frame copy shares values
         heap[at] -= 1;
       }},
      {"a count above its references", [](auto& r) { WordsOf(r, kVarHeap)[0] += 1; }},
      {"a heap block past the heap", [](auto& r) { WordsOf(r, kVarHeap)[1] = int64_t(1) << 40; }},
      {"a value larger than its block", [](auto& r) { WordsOf(r, kVarHeap)[2 + 1] = 1000; }},
      {"a slot naming the middle of a block", [&](auto& r) {
         int64_t* g = WordsOf(r, kVarHeader) + groupStart;
         int64_t* slot = g + 5 + 2 * g[2] + 1;  // frame 0, first variable
         *slot = 1;
       }},
      {"a heap that is not the saved size",
       [](auto& r) { HeaderOf(r).varHeapWords -= 2; r[kVarHeap].resize(r[kVarHeap].size() - 16); }},
  };
  {
    Target dst;
    ASSERT_EQ(dst.Restore(good), 0) << "the unchanged state restores";
  }
  for (const Case& c : cases) {
    std::vector<ZIAByteVec> reads = good;
    c.change(reads);
    Target dst;
    EXPECT_EQ(dst.Restore(reads), ZIA_ERR_INIT) << c.what;
    dst.ExpectEmptyAndUsable();
    EXPECT_EQ(dst.b.host.out, "") << c.what;
  }
}

// Header words no writer makes are refused before the block grows for them.
TEST(TVRestore, ImplausibleHeadersAreRefusedBeforeAnyGrowth) {
  Source src;
  src.Load("counter.tv");
  const std::vector<ZIAByteVec> good = src.Write();
  const std::function<void(TVStateHeader&)> changes[] = {
      [](TVStateHeader& h) { h.minBlockBytes = int64_t(1) << 50; },
      [](TVStateHeader& h) { h.instanceCount = -1; },
      [](TVStateHeader& h) { h.plotBlockBytes = 12; },
      [](TVStateHeader& h) { h.varHeaderBytes = 8; },
      [](TVStateHeader& h) { h.libWords = h.minBlockBytes; },
      [](TVStateHeader& h) { h.textBytes = -5; },
      [](TVStateHeader& h) { h.currentInstance = -7; },
  };
  for (const auto& change : changes) {
    std::vector<ZIAByteVec> reads = good;
    change(HeaderOf(reads));
    Target dst;
    EXPECT_EQ(dst.Restore(reads), ZIA_ERR_INIT);
    EXPECT_EQ(dst.b.growCalls, 0);
    dst.ExpectEmptyAndUsable();
  }
}

// Mutated and truncated states, seeded from the writer's output: every restore either succeeds with a sound
// runtime or fails leaving an empty one; nothing crashes (run under the sanitizers too). Mutations hit the
// structural words the restore checks (sizes, counts, ids, offsets, record words, block headers, slots), the
// header and text bytes, and display-list data; stored values and compiled code are trusted beyond their sizes.
TEST(TVRestore, MutatedAndTruncatedStatesNeverCrashNorLeaveAPartialRuntime) {
  Source src;
  const int64_t a = src.Load("handlers.tv");
  src.Load("counter.tv");
  ASSERT_EQ(TVV_CreateNewFrame(Vars(src.b.tv), a, 6), 0);
  SetReal(src.b, a, "x", 3);
  const std::vector<ZIAByteVec> seed = src.Write();

  // Word positions (piece, word) whose values the checks own.
  std::vector<std::pair<int, size_t>> words;
  for (size_t w = 0; w < 14; ++w) words.push_back({kHeader, w});
  for (size_t w = 0; w < 6; ++w) words.push_back({kEngineHeader, w});
  {
    const int64_t* p = reinterpret_cast<const int64_t*>(seed[kPlot].data());
    words.push_back({kPlot, 0});
    for (size_t at = 2; at < seed[kPlot].size() / 8 - 3;) {
      words.push_back({kPlot, at});
      const double len = std::fabs(ZIALoadDouble(p + at));
      if (len < 1) break;
      at += size_t(len);
    }
  }
  const size_t nInstances = seed[kInstances].size() / TV_INSTANCE_BYTES;
  for (size_t k = 0; k < nInstances; ++k) {
    const size_t base = k * TV_INSTANCE_BYTES / 8;
    for (size_t off : {0, 1, 109, 110, 111, 5133, 5132}) words.push_back({kInstances, base + off});
    for (size_t h = 0; h < 3; ++h) words.push_back({kInstances, base + (1016 + 1184) / 8 + h});
  }
  {
    const int64_t* r = reinterpret_cast<const int64_t*>(seed[kRecords].data());
    for (size_t at = 0; at < seed[kRecords].size() / 8 && r[at + 1] >= 2; at += size_t(r[at + 1])) {
      words.push_back({kRecords, at});
      words.push_back({kRecords, at + 1});
      if (r[at] == TV_REC_FILE_HEADER) words.push_back({kRecords, at + 2});
    }
  }
  for (size_t w = 0; w < 2 + 3 * 5; ++w) words.push_back({kNames, w});
  for (size_t w = 0; w < 7 + 40 && w < seed[kVarHeader].size() / 8; ++w) words.push_back({kVarHeader, w});
  {
    const int64_t* h = reinterpret_cast<const int64_t*>(seed[kVarHeap].data());
    const size_t n = seed[kVarHeap].size() / 8;
    for (size_t at = 0; at + 1 < n; at += 2 + size_t(h[at + 1])) {
      words.push_back({kVarHeap, at});
      words.push_back({kVarHeap, at + 1});
      if (h[at] > 0) words.push_back({kVarHeap, at + 3});
    }
  }
  const int bytePieces[] = {kHeader, kNames, kText, kPlot};
  const int64_t values[] = {0, 1, -1, 2, -2, -3, 7, 8, 16, 17, 31, 40, 41088, int64_t(1) << 31, int64_t(1) << 62,
                            INT64_MIN, INT64_MAX};

  // Each round changes a copy of the whole stream in place: the pieces lie end to end in it.
  const ZIAByteVec seedStream = ZIARawStream(seed);
  std::vector<size_t> pieceAt(seed.size() + 1, 0);
  for (size_t k = 0; k < seed.size(); ++k) pieceAt[k + 1] = pieceAt[k] + seed[k].size();

  std::mt19937_64 rng(88);
  int restored = 0;
  const int rounds = 400;
  for (int round = 0; round < rounds; ++round) {
    ZIAByteVec stream;
    const int kind = int(rng() % 10);
    if (kind < 3) {
      stream.assign(seedStream.begin(), seedStream.begin() + ptrdiff_t(rng() % seedStream.size()));
    } else {
      stream = seedStream;
      const int changes = 1 + int(rng() % 3);
      for (int i = 0; i < changes; ++i) {
        if (kind < 8) {
          const auto [piece, w] = words[rng() % words.size()];
          uint8_t* p = stream.data() + pieceAt[size_t(piece)] + 8 * w;
          int64_t old = 0;
          std::memcpy(&old, p, 8);
          const int64_t v = rng() % 2 ? values[rng() % std::size(values)] : old + int64_t(rng() % 9) - 4;
          std::memcpy(p, &v, 8);
        } else {
          const size_t piece = size_t(bytePieces[rng() % std::size(bytePieces)]);
          const size_t size = seed[piece].size();
          if (size > 0) stream[pieceAt[piece] + rng() % size] ^= uint8_t(1 + rng() % 255);
        }
      }
    }
    Target dst(1 << 20);
    dst.b.maxBytes = 32 << 20;
    const int code = dst.RestoreStream(std::move(stream));
    if (code == 0) {
      ++restored;
      for (int64_t k = 0; k < dst.b.tv->instanceCount; ++k) {
        const TVInstance* inst = TVInstanceSlot(dst.b.tv, k);
        EXPECT_EQ(TV_IsInteractive(dst.b.tv, inst->id), true) << "round " << round;
      }
      EXPECT_EQ(dst.b.Command("q = 2 * 3;"), 0) << "round " << round;
    } else {
      dst.ExpectEmptyAndUsable();
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "round " << round << " code " << code;
        break;
      }
    }
  }
  EXPECT_GT(restored, 0);
  EXPECT_LT(restored, rounds);
}

// What a damaged state's changes may fall in besides the engine's and the runtime's words: nothing else, the
// handlers' compiled code (whole words), the instruction units of the handlers and of the compiled functions
// of the code area (one 16-bit unit each), or the functions' instructions and headers changed in ways that
// keep every stack depth the check computes (see DamageInstructions).
// kDocumentWords: every change falls in a word of the document records (their code included) or of the
// instance records.
enum class CodeDamage { kNone, kHandlerWords, kInstructionUnits, kInstructions, kDocumentWords };

// What a user does right after a state opens, for every instance: its figure rebuilt and drawn in a view,
// each menu, import and export entry (their conditions asked first), idle, a key, a press, a drag, a
// release and the figure menu's commands. The codes do not matter: nothing may crash, and the drawing host
// receives no number that is not finite. The number of drawing calls made.
int64_t UseLikeAUser(TVTestBlock& b) {
  // Drawn on a recording host, which must receive finite numbers only.
  TVRecordingPlot plot;
  TV_SetPlotCallbacks(b.tv, &plot.callbacks);
  TV_SetPlotUserData(b.tv, plot.user());
  struct Restore {
    TVTestBlock& b;
    TVRecordingPlot& plot;
    ~Restore() {
      EXPECT_EQ(plot.nonFinite, 0) << "non-finite numbers reached the drawing host";
      TV_SetPlotCallbacks(b.tv, nullptr);
      TV_SetPlotUserData(b.tv, nullptr);
    }
  } restore{b, plot};
  std::vector<int64_t> ids(size_t(TV_GetNumberOfInstances(b.tv)));
  TV_GetInstanceIDs(b.tv, ids.data());
  for (const int64_t id : ids) {
    if (!TVGetInstance(b.tv, id)) continue;
    TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
    (void)TV_MakeSubPlots(&b.tv, id);
    TV_DrawSubPlots(b.tv, id, true);
    for (const int64_t selector : {TV_ENTRIES_MENU, TV_ENTRIES_IMPORT, TV_ENTRIES_EXPORT}) {
      std::vector<int64_t> entries;
      for (int64_t at = -1; TV_GetNextEntry(b.tv, id, selector, &at, nullptr, nullptr, nullptr, nullptr) == 0;)
        entries.push_back(at);
      for (const int64_t entry : entries) {
        if (!TVGetInstance(b.tv, id)) break;
        (void)TV_GetMenuEntryFlags(&b.tv, id, entry, 1, "2", 1);
        if (selector == TV_ENTRIES_MENU) {
          (void)TV_ExecMenuCmd(&b.tv, id, entry);
        } else if (selector == TV_ENTRIES_IMPORT) {
          (void)TV_Import(&b.tv, id, entry, "3", 1);
        } else {
          const char* text = nullptr;
          int64_t length = 0;
          (void)TV_Export(&b.tv, id, entry, -1, &text, &length);
        }
      }
    }
    if (!TVGetInstance(b.tv, id)) continue;
    (void)TV_Idle(&b.tv, id);
    (void)TV_Keydown(&b.tv, id, 'k');
    (void)TV_MouseDown(&b.tv, id, false, 200, 150);
    (void)TV_MouseDrag(&b.tv, id, false, 230, 120);
    (void)TV_MouseUp(&b.tv, id, false);
    (void)TV_MakeSubPlots(&b.tv, id);
    // The figure menu's commands over the whole selection, each state asked first as the menu asks it: scale
    // options, locks, zoom, synchronisation and its group, camera, figure options, grids, then a fixed layout.
    if (!TVGetInstance(b.tv, id)) continue;
    (void)TV_FirstUnusedSubPlotScaleSyncId(b.tv, id);
    (void)TV_GUICommand(b.tv, id, 10);
    for (int64_t command = 12; command <= 40; ++command) {
      bool mixed = false;
      (void)TV_GUIIsCommandChecked(b.tv, id, command, &mixed);
      if (TV_GUIIsCommandEnabled(b.tv, id, command)) (void)TV_GUICommand(b.tv, id, command);
    }
    (void)TV_GUICommand(b.tv, id, 24);
    (void)TV_GUICommand(b.tv, id, 70);
    (void)TV_MakeSubPlots(&b.tv, id);
    TV_DrawSubPlots(b.tv, id, true);
  }
  return int64_t(plot.calls.size());
}

// A state whose style table (the runtime's default or an instance's) holds a number no figure can mean is
// refused naming the table; the ends of each range restore.
TEST(TVRestoreStyles, StyleNumbersPastTheirRangesAreRefused) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    void (*change)(TVStyleTable&, double);
    std::vector<double> past, ends;
  };
  const Case cases[] = {
      {"a margin", [](TVStyleTable& t, double v) { t.plotmargin.right = v; }, {1e308, -1e308, inf, nan, 1000.5},
       {1000, -1000}},
      {"a centred label size", [](TVStyleTable& t, double v) { t.plotmargin.centeredLabelHeight = v; }, {-inf, 2000},
       {0}},
      {"a font size", [](TVStyleTable& t, double v) { t.fonts[TV_FONT_TICK].size = v; }, {1e308, -1, nan}, {0, 1000}},
      {"a line width", [](TVStyleTable& t, double v) { t.styles[TV_STYLE_GRID].lineWidth = int64_t(v); },
       {1e9 + 1, -1e18}, {1e9, -1e9}},
      {"a marker size", [](TVStyleTable& t, double v) { t.styles[TV_STYLE_LEGEND].markerSize = int64_t(v); },
       {9e18, -1e9 - 1}, {0, 1e9}},
  };
  Source src;
  const int64_t id = src.Load("counter.tv", TV_SAMPLE_DIR);
  for (const Case& c : cases)
    for (const bool ofInstance : {false, true})
      for (const bool past : {true, false})
        for (const double v : past ? c.past : c.ends) {
          SCOPED_TRACE(std::string(c.what) + (ofInstance ? " of an instance " : " of the runtime ") +
                       std::to_string(v));
          TVTestBlock& b = src.b;
          TVStyleTable& table = ofInstance ? TVGetInstance(b.tv, id)->styles : b.tv->styles;
          const TVStyleTable kept = table;
          c.change(table, v);
          const std::vector<ZIAByteVec> reads = src.Write();
          table = kept;
          Target dst;
          const int code = dst.Restore(reads);
          if (past) {
            EXPECT_EQ(code, 600);
            ASSERT_NE(TVLastRestoreRefusal(), nullptr);
            EXPECT_NE(std::string(TVLastRestoreRefusal()).find("style table"), std::string::npos)
                << TVLastRestoreRefusal();
          } else {
            EXPECT_EQ(code, 0);
          }
        }
}

// Every number of a style table, by entry and field, with values past its range: the ten styles' widths and
// marker sizes (millionths), the six fonts' sizes, the six margins.
struct StyleField {
  std::string name;
  std::function<void(TVStyleTable&, double)> set;
  std::vector<double> past;
};
std::vector<StyleField> EveryStyleField() {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<StyleField> fields;
  for (int k = 0; k < TV_STYLE_COUNT; ++k) {
    const std::vector<double> past = {9.2e18, -9.2e18, 1e9 + 1, -1e9 - 1};
    fields.push_back({std::string(kTVStyleTableKeys[k]) + " LineWidth",
                      [k](TVStyleTable& t, double v) { t.styles[k].lineWidth = int64_t(v); }, past});
    fields.push_back({std::string(kTVStyleTableKeys[k]) + " Size",
                      [k](TVStyleTable& t, double v) { t.styles[k].markerSize = int64_t(v); }, past});
  }
  for (int k = 0; k < TV_FONT_COUNT; ++k)
    fields.push_back({std::string(kTVStyleTableKeys[TV_STYLE_COUNT + k]) + " Size",
                      [k](TVStyleTable& t, double v) { t.fonts[k].size = v; }, {nan, inf, -inf, -1, 1000.5}});
  double TVMargin_struct::*const margins[] = {&TVMargin_struct::left, &TVMargin_struct::right,
                                              &TVMargin_struct::top, &TVMargin_struct::bottom,
                                              &TVMargin_struct::centeredLabelWidth,
                                              &TVMargin_struct::centeredLabelHeight};
  const char* const names[] = {"Left", "Right", "Top", "Bottom", "CenteredLabelWidth", "CenteredLabelHeight"};
  for (int k = 0; k < 6; ++k)
    fields.push_back({std::string("plotmargin ") + names[k],
                      [m = margins[k]](TVStyleTable& t, double v) { t.plotmargin.*m = v; },
                      {nan, inf, -inf, 1e308, -1000.5}});
  return fields;
}

// The style table of the first style-table element of the instance's plot list (subplotstyle's), or null.
double* PlotListStyleTable(TV_struct* tv, int64_t id) {
  double* list = nullptr;
  int64_t length = 0;
  if (!TVGetPlotBlock(TVPlotArea(tv), id, &list, &length)) return nullptr;
  TVElementRef ref;
  for (int64_t at = 0; TVElementAt(list, length, at, &ref); at = ref.index + TV_EL_HEADER_DOUBLES + ref.n)
    if (ref.kind == TV_EL_STYLE_TABLE && ref.n == TV_STYLE_TABLE_DOUBLES) return list + ref.index + TV_EL_HEADER_DOUBLES;
  return nullptr;
}

// Every field of every style table a state keeps (the runtime's, an instance's, and those subplotstyle keeps
// as elements of the saved plot lists) is checked with the same ranges: a value past its range is refused as
// damage naming a style table, and the untouched state restores.
TEST(TVRestoreStyles, EveryFieldOfEveryKeptStyleTablePastItsRangeIsRefused) {
  Source src;
  const int64_t id = src.Load("plot_list_styles.tv");
  ASSERT_NE(PlotListStyleTable(src.b.tv, id), nullptr);
  enum Where { kRuntime, kInstance, kPlotList };
  for (const StyleField& f : EveryStyleField())
    for (const Where where : {kRuntime, kInstance, kPlotList})
      for (const double v : f.past) {
        SCOPED_TRACE(f.name + " in table " + std::to_string(int(where)) + " at " + std::to_string(v));
        TV_struct* tv = src.b.tv;
        double* element = PlotListStyleTable(tv, id);
        ASSERT_NE(element, nullptr);
        TVStyleTable table;
        std::memcpy(&table, where == kRuntime    ? static_cast<const void*>(&tv->styles)
                            : where == kInstance ? static_cast<const void*>(&TVGetInstance(tv, id)->styles)
                                                 : element,
                    sizeof table);
        const TVStyleTable kept = table;
        f.set(table, v);
        void* at = where == kRuntime    ? static_cast<void*>(&tv->styles)
                   : where == kInstance ? static_cast<void*>(&TVGetInstance(tv, id)->styles)
                                        : static_cast<void*>(element);
        std::memcpy(at, &table, sizeof table);
        const std::vector<ZIAByteVec> reads = src.Write();
        // Saving compacts the plot blocks: the element is found again.
        std::memcpy(where == kPlotList ? static_cast<void*>(PlotListStyleTable(tv, id)) : at, &kept, sizeof kept);
        Target dst;
        EXPECT_EQ(dst.Restore(reads), 600);
        ASSERT_NE(TVLastRestoreRefusal(), nullptr);
        EXPECT_NE(std::string(TVLastRestoreRefusal()).find("style table"), std::string::npos)
            << TVLastRestoreRefusal();
        dst.ExpectEmptyAndUsable();
      }
  Target dst;
  EXPECT_EQ(dst.Restore(src.Write()), 0);
}

// A compiled function of the code read: its first unit, its entry and end, its instruction starts.
struct StoredFunction {
  size_t from = 0, entry = 0, end = 0;
  std::vector<size_t> starts;
};

// Opcodes below the extension rows grouped by operand layout and stack effect: swapping one for another of its
// group leaves the instruction's length and every depth as they were.
std::map<std::vector<int>, std::vector<int16_t>> SameLayoutAndEffect() {
  std::map<std::vector<int>, std::vector<int16_t>> groups;
  for (int op = 0; op < ZIA_INSTR_COUNT; ++op) {
    const ZIAInstrDescr& d = instrDescr[op];
    const ZIAInstrEffect& e = instrEffect[op];
    groups[{d.operandKind, d.nOperands, e.takes, e.pushes, e.reaches, e.flow}].push_back(int16_t(op));
  }
  return groups;
}

// One damage of the kinds the check's depths do not show, to the function f of the code at `code`: an opcode
// swapped for another of the same layout and effect, two neighbouring units changed together, two neighbouring
// instructions swapped, or a header unit (a count or an input slot) changed.
void DamageInstructions(std::mt19937_64& rng, uint8_t* code, const StoredFunction& f) {
  static const std::map<std::vector<int>, std::vector<int16_t>> groups = SameLayoutAndEffect();
  const auto get = [code](size_t u) {
    int16_t v = 0;
    std::memcpy(&v, code + 2 * u, 2);
    return v;
  };
  const auto set = [code](size_t u, int16_t v) { std::memcpy(code + 2 * u, &v, 2); };
  const int16_t values[] = {0, 1, -1, 2, -2, 3, 64, 4097, 32767, -32768};
  const size_t n = f.starts.size();
  switch (rng() % 4) {
    case 0: {
      const size_t at = f.starts[rng() % n];
      const int16_t op = get(at);
      if (op < 0 || op >= ZIA_OP_FIRST_EXTENSION) return set(at, int16_t(ZIA_OP_FIRST_EXTENSION + rng() % 64));
      const ZIAInstrDescr& d = instrDescr[op];
      const ZIAInstrEffect& e = instrEffect[op];
      const std::vector<int16_t>& same = groups.at({d.operandKind, d.nOperands, e.takes, e.pushes, e.reaches, e.flow});
      return set(at, same[rng() % same.size()]);
    }
    case 1: {
      const size_t u = f.entry + rng() % (f.end - f.entry);
      set(u, rng() % 2 ? values[rng() % std::size(values)] : int16_t(get(u) + rng() % 9 - 4));
      if (u + 1 < f.end) set(u + 1, rng() % 2 ? values[rng() % std::size(values)] : int16_t(rng()));
      return;
    }
    case 2: {
      if (n < 2) return;
      const size_t k = rng() % (n - 1);
      const size_t a = f.starts[k], b = f.starts[k + 1], c = k + 2 < n ? f.starts[k + 2] : f.end;
      std::rotate(code + 2 * a, code + 2 * b, code + 2 * c);
      return;
    }
    default: {
      // Units 1..3 of the header (locals, inputs, outputs), or an input slot.
      const size_t slots = f.entry - f.from - ZIA_CODE_HEADER_UNITS;
      const int64_t nLocals = std::max<int64_t>(get(f.from + 1), 0);  // an earlier change may have made it odd
      const size_t u = rng() % 2 || slots == 0 ? f.from + 1 + rng() % 3 : f.from + ZIA_CODE_HEADER_UNITS + rng() % slots;
      set(u, rng() % 2 ? int16_t(int64_t(rng() % (nLocals + 2)) - 1) : values[rng() % std::size(values)]);
    }
  }
}

// Damaged states of every sample document, the engine's stacks, variables, table and keys included: each
// restore (its restore handlers run) either succeeds with a runtime that runs code, or fails with 600 naming
// its check and leaves an empty runtime; nothing crashes (run under the sanitizers too). With code damage
// half the changes fall in compiled code. Each state that restores is then used as a user would use it
// (UseLikeAUser). TV_STATE_FUZZ_ROUNDS and TV_STATE_FUZZ_SEED in the environment set the number of states and
// the seed (a larger run by hand).
void DamageStatesOfEverySample(int64_t defaultRounds, uint64_t defaultSeed, CodeDamage damage) {
  // Damaged instructions run as the restore check lets them, not at the depths a compiler would give them.
  struct WatchOff {
    bool was = ZIADepthWatchOff;
    explicit WatchOff(bool off) { ZIADepthWatchOff = was || off; }
    ~WatchOff() { ZIADepthWatchOff = was; }
  } watchOff(damage == CodeDamage::kInstructionUnits || damage == CodeDamage::kInstructions);
  const bool damageCode = damage != CodeDamage::kNone;
  const char* envRounds = std::getenv("TV_STATE_FUZZ_ROUNDS");
  const char* envSeed = std::getenv("TV_STATE_FUZZ_SEED");
  const int64_t rounds = envRounds ? std::strtoll(envRounds, nullptr, 10) : defaultRounds;
  const uint64_t seed = envSeed ? std::strtoull(envSeed, nullptr, 10) : defaultSeed;
  // TV_STATE_FUZZ_FROM: the states before this one are made but not restored (to reach one state of a run).
  const char* envFrom = std::getenv("TV_STATE_FUZZ_FROM");
  const int64_t from = envFrom ? std::strtoll(envFrom, nullptr, 10) : 0;
  std::mt19937_64 rng(seed);
  struct Doc {
    const char* name;
    std::string dir;
    bool kept = false;  // loaded as the application loads it, its path and source kept
  };
  const Doc docs[] = {{"counter.tv", TV_SAMPLE_DIR},      {"handlers.tv", TV_SAMPLE_DIR},
                      {"failing.tv", TV_SAMPLE_DIR},      {"byte_order_mark.tv", TV_SAMPLE_DIR},
                      {"open_last_line.tv", TV_SAMPLE_DIR}, {"values.tv", TV_EXAMPLES_DIR},
                      {"sliders.tv", TV_EXAMPLES_DIR},    {"oscillation.tv", TV_EXAMPLES_DIR},
                      {"every_record.tv", TV_SAMPLE_DIR, true}};
  std::vector<ZIAByteVec> streams;
  std::vector<std::vector<size_t>> pieceStarts;
  std::vector<std::vector<size_t>> recordWords;  // words of the records outside the handlers' code
  std::vector<std::vector<size_t>> codeWords;    // words of the handlers' code
  std::vector<std::vector<size_t>> functionUnits;  // units of the code area's compiled functions
  std::vector<std::vector<StoredFunction>> functions;
  std::vector<std::vector<int64_t>> recordOffsets;  // values a damaged offset may take
  for (const Doc& d : docs) {
    Source src;
    if (d.kept)
      src.LoadKept(d.name, d.dir);
    else
      src.Load(d.name, d.dir);
    const std::vector<ZIAByteVec> reads = src.Write();
    ASSERT_EQ(reads.size(), size_t(kText) + 1) << d.name;
    std::vector<size_t> at(reads.size() + 1, 0);
    for (size_t k = 0; k < reads.size(); ++k) at[k + 1] = at[k] + reads[k].size();
    streams.push_back(ZIARawStream(reads));
    pieceStarts.push_back(at);
    // A handler record: kind, size, line, two counts and their ids, the function's header and its code.
    const int64_t* r = reinterpret_cast<const int64_t*>(reads[kRecords].data());
    const int64_t used = int64_t(reads[kRecords].size() / 8);
    std::vector<size_t> outside, code;
    for (int64_t rec = 0; rec + 1 < used && r[rec + 1] >= 2; rec += r[rec + 1]) {
      const bool handler = r[rec] == TV_REC_INIT || r[rec] == TV_REC_RESTORE || r[rec] == TV_REC_MAKE ||
                           r[rec] == TV_REC_BEFOREDUMP || r[rec] == TV_REC_TERMINATE || r[rec] == TV_REC_INPUT ||
                           r[rec] == TV_REC_OUTPUT;
      const int64_t codeAt = handler ? rec + 2 + 3 + r[rec + 3] + r[rec + 4] + ZIA_ELEMENT_HEADER_WORDS : used;
      for (int64_t w = rec; w < rec + r[rec + 1] && w < used; ++w)
        (w < codeAt ? outside : code).push_back(size_t(w));
    }
    recordWords.push_back(outside);
    codeWords.push_back(code);
    // Offsets from the file header (word 0) that name a record or the words after its kind and size.
    std::vector<int64_t> offsets;
    for (int64_t rec = 0; rec + 1 < used && r[rec + 1] >= 2; rec += r[rec + 1])
      for (int64_t k = 0; k < 4; ++k) offsets.push_back(rec + k);
    recordOffsets.push_back(offsets);
    // A user function's saved position is its first unit in the code read, plus one; it runs to the next one.
    const int64_t* table = reinterpret_cast<const int64_t*>(reads[kEngineHeader + 4].data());
    const int64_t entries = int64_t(reads[kEngineHeader + 4].size() / 32);
    const int64_t codeUnits = int64_t(reads[kEngineHeader + 5].size() / 2);
    std::vector<int64_t> starts;
    for (int64_t k = 0; k < entries; ++k)
      if (table[4 * k] != 1 && table[4 * k + 2] > 0) starts.push_back(table[4 * k + 2] - 1);
    std::sort(starts.begin(), starts.end());
    std::vector<size_t> units;
    std::vector<StoredFunction> fns;
    const auto* units16 = reinterpret_cast<const ZIAUnit*>(reads[kEngineHeader + 5].data());
    for (int64_t k = 0; k < entries; ++k) {
      if (table[4 * k] >= 0 || table[4 * k + 2] <= 0) continue;
      const int64_t from = table[4 * k + 2] - 1;
      const auto next = std::upper_bound(starts.begin(), starts.end(), from);
      const int64_t end = next == starts.end() ? codeUnits : *next;
      for (int64_t u = from; u < end; ++u) units.push_back(size_t(u));
      StoredFunction f{size_t(from), size_t(from + ZIACodeEntryUnits(ZIAReadCodeHeader(units16 + from))), size_t(end), {}};
      for (size_t u = f.entry; u < f.end; u += size_t(ZIAGetInstrLength(units16 + u))) f.starts.push_back(u);
      if (!f.starts.empty()) fns.push_back(f);
    }
    functionUnits.push_back(units);
    functions.push_back(fns);
  }
  // The engine header, descriptor stack, data stack, variables, function table and keys; the runtime's parts.
  const int pieces[] = {kEngineHeader, kEngineHeader + 1, kEngineHeader + 2, kEngineHeader + 3, kEngineHeader + 4,
                        kEngineHeader + 6, kHeader, kPlot, kInstances, kRecords, kNames, kVarHeader, kVarHeap};
  const int64_t values[] = {0, 1, -1, 2, -2, 7, 8, 16, 31, 32, int64_t(1) << 31, int64_t(1) << 62, INT64_MIN,
                            INT64_MAX};
  int64_t restored = 0, drawn = 0;
  std::map<std::string, int64_t> refusals;
  for (int64_t round = 0; round < rounds; ++round) {
    // A run asked for by hand names each state first: an abort's state is the last one named.
    if (envRounds) std::fprintf(stderr, "state %lld of seed %llu\n", static_cast<long long>(round),
                                static_cast<unsigned long long>(seed));
    const size_t doc = size_t(rng() % std::size(docs));
    const std::vector<size_t>& at = pieceStarts[doc];
    ZIAByteVec stream = streams[doc];
    const int changes = 1 + int(rng() % 3);
    for (int i = 0; i < changes; ++i) {
      if (damage == CodeDamage::kDocumentWords) {
        // Any word of the records, or of an instance record (half of those among its subplots' own words:
        // synchronisation, figure and handler offsets), set to a value, moved a little, or made another
        // record's offset.
        const bool inRecords = rng() % 2;
        const size_t piece = inRecords ? size_t(kRecords) : size_t(kInstances);
        const size_t words = (at[piece + 1] - at[piece]) / 8;
        if (words == 0) continue;
        size_t word = rng() % words;
        if (!inRecords && rng() % 2) {
          const size_t instance = word / (TV_INSTANCE_BYTES / 8);
          const size_t sp = rng() % 4;
          word = instance * (TV_INSTANCE_BYTES / 8) + (offsetof(TVInstance, subplots) + sp * TV_SUBPLOT_BYTES +
                                                       offsetof(TVSubplot, syncGroup)) / 8 + rng() % 14;
        }
        uint8_t* p = stream.data() + at[piece] + 8 * word;
        int64_t old = 0;
        std::memcpy(&old, p, 8);
        const std::vector<int64_t>& offsets = recordOffsets[doc];
        const int kind = int(rng() % 4);
        const int64_t v = kind == 0   ? values[rng() % std::size(values)]
                          : kind == 1 ? int64_t(uint64_t(old) + rng() % 9 - 4)
                          : kind == 2 ? offsets[rng() % offsets.size()]
                                      : int64_t(uint64_t(old) ^ (uint64_t(1) << (rng() % 64)));
        std::memcpy(p, &v, 8);
        continue;
      }
      // With code damage, half the changes fall in the handlers' code.
      const bool inCode = damageCode && rng() % 2;
      if (inCode && damage == CodeDamage::kInstructions) {
        if (functions[doc].empty()) continue;
        DamageInstructions(rng, stream.data() + at[kEngineHeader + 5],
                           functions[doc][rng() % functions[doc].size()]);
        continue;
      }
      if (inCode && damage == CodeDamage::kInstructionUnits) {
        // One 16-bit unit of a handler's code or of a compiled function.
        const bool inFunction = rng() % 2 ? !functionUnits[doc].empty() : codeWords[doc].empty();
        const std::vector<size_t>& pool = inFunction ? functionUnits[doc] : codeWords[doc];
        if (pool.empty()) continue;
        const size_t pick = pool[rng() % pool.size()];
        const size_t byte = inFunction ? at[kEngineHeader + 5] + 2 * pick : at[kRecords] + 8 * pick + 2 * (rng() % 4);
        int16_t old = 0;
        std::memcpy(&old, stream.data() + byte, 2);
        const int16_t units[] = {0, 1, -1, 2, -2, 3, 7, 16, 32767, -32768, ZIA_OP_drop, ZIA_OP_returnFunction};
        const int kind = int(rng() % 4);
        const int16_t v = kind == 0   ? units[rng() % std::size(units)]
                          : kind == 1 ? int16_t(uint16_t(old) + rng() % 9 - 4)
                          : kind == 2 ? int16_t(rng())
                                      : int16_t(uint16_t(old) ^ (1u << (rng() % 16)));
        std::memcpy(stream.data() + byte, &v, 2);
        continue;
      }
      const size_t piece = inCode ? size_t(kRecords) : size_t(pieces[rng() % std::size(pieces)]);
      const std::vector<size_t>& inRecords = inCode ? codeWords[doc] : recordWords[doc];
      const size_t words = piece == kRecords ? inRecords.size() : (at[piece + 1] - at[piece]) / 8;
      if (words == 0) continue;
      const size_t word = piece == kRecords ? inRecords[rng() % words] : rng() % words;
      uint8_t* p = stream.data() + at[piece] + 8 * word;
      int64_t old = 0;
      std::memcpy(&old, p, 8);
      const int kind = int(rng() % 4);
      const int64_t v = kind == 0   ? values[rng() % std::size(values)]
                        : kind == 1 ? int64_t(uint64_t(old) + rng() % 9 - 4)
                        : kind == 2 ? int64_t(rng())
                                    : int64_t(uint64_t(old) ^ (uint64_t(1) << (rng() % 64)));
      std::memcpy(p, &v, 8);
    }
    if (round < from) continue;
    Target dst(1 << 20);
    dst.b.maxBytes = 64 << 20;
    const int code = dst.RestoreStream(std::move(stream));
    if (code == 0) {
      ++restored;
      drawn += UseLikeAUser(dst.b);
      // A damaged name may leave a sound runtime whose document's library is gone: an error, said.
      if (dst.b.Command("q = 2 * 3;") != 0) {
        EXPECT_NE(dst.b.host.err, "") << "round " << round;
      }
    } else {
      dst.ExpectEmptyAndUsable();
      if (code == ZIA_ERR_INIT) {
        const size_t named = dst.b.host.err.find("The saved state is damaged: ");
        const size_t fingerprint = dst.b.host.err.find("The saved state ");
        EXPECT_NE(fingerprint, std::string::npos) << "round " << round << ": a refusal says why";
        if (named != std::string::npos) {
          const size_t from = named + std::strlen("The saved state is damaged: ");
          ++refusals[dst.b.host.err.substr(from, dst.b.host.err.find('\n', from) - from)];
        }
      }
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round << " of seed " << seed << " code " << code;
      break;
    }
  }
  std::ostringstream summary;
  summary << rounds << " damaged states, " << restored << " restored (" << drawn << " drawing calls); refusals:";
  for (const auto& [what, n] : refusals) summary << " " << what << " " << n << ";";
  std::printf("%s\n", summary.str().c_str());
  EXPECT_GT(restored, 0);
  EXPECT_GT(drawn, restored) << "the restored states' figures reach the drawing host";
  EXPECT_LT(restored, rounds);
}

TEST(TVRestore, DamagedEnginePartsOfEverySampleNeverCrashTheRestoreOrItsHandlers) {
  DamageStatesOfEverySample(600, 156, CodeDamage::kNone);
}

TEST(TVRestore, DamagedHandlerCodeOfEverySampleNeverCrashesTheRestoreOrItsHandlers) {
  DamageStatesOfEverySample(400, 157, CodeDamage::kHandlerWords);
}

TEST(TVRestore, DamagedInstructionsOfEverySampleAreRefusedOrStopCleanly) {
  DamageStatesOfEverySample(400, 166, CodeDamage::kInstructionUnits);
}

TEST(TVRestore, InstructionsSwappedOrChangedKeepingTheirDepthsAreRefusedOrStopCleanly) {
  DamageStatesOfEverySample(400, 172, CodeDamage::kInstructions);
}

TEST(TVRestore, DamagedDocumentAndInstanceRecordsAreRefusedOrUsedWithoutCrashing) {
  DamageStatesOfEverySample(800, 4242, CodeDamage::kDocumentWords);
}

// The word index of the n-th record of `kind` in a state's records; -1 when there is none.
int64_t RecordAt(std::vector<ZIAByteVec>& reads, int64_t kind, int n = 0) {
  const int64_t* r = WordsOf(reads, kRecords);
  const int64_t used = int64_t(reads[kRecords].size() / 8);
  for (int64_t at = 0; at + 1 < used && r[at + 1] >= 2; at += r[at + 1])
    if (r[at] == kind && n-- == 0) return at;
  return -1;
}

// The instance record of slot k in a state's instance array (slot 0 last).
TVInstance* InstanceOf(std::vector<ZIAByteVec>& reads, size_t k) {
  const size_t n = reads[kInstances].size() / TV_INSTANCE_BYTES;
  return reinterpret_cast<TVInstance*>(reads[kInstances].data() + (n - 1 - k) * TV_INSTANCE_BYTES);
}

// A document with a record of every kind a document text makes, loaded as the application loads it (its
// path and source kept): the state restores, and a user reaches its handlers of every kind.
TEST(TVRestore, AStateWithEveryRecordKindRestoresAndAnswersAUser) {
  Source src;
  const int64_t id = src.LoadKept("every_record.tv");
  std::vector<ZIAByteVec> reads = src.Write();
  for (int64_t kind = TV_REC_FILE_HEADER; kind <= TV_REC_KEPT_SCRIPT; ++kind) {
    // Kind 4 is never written; "use" and "extension" need a library and a plug-in, kind 55 a script.
    const bool absent =
        kind == 4 || kind == TV_REC_USE || kind == TV_REC_EXTENSION || kind == TV_REC_KEPT_SCRIPT;
    EXPECT_EQ(RecordAt(reads, kind) >= 0, !absent) << "kind " << kind;
  }
  Target dst;
  ASSERT_EQ(dst.Restore(reads), 0) << dst.b.host.err;
  UseLikeAUser(dst.b);
  EXPECT_EQ(dst.b.host.err, "");
  EXPECT_NE(dst.b.host.out.find("up\n"), std::string::npos) << "the mouseup handler ran: " << dst.b.host.out;
  // The key handler of "k" set k.
  int64_t words = 0;
  int64_t* payload = nullptr;
  ASSERT_EQ(TVV_GetVariable(Vars(dst.b.tv), id, 0, VarId(dst.b.tv, "k"), &words, &payload), 0);
  ASSERT_GT(words, 4);
  EXPECT_EQ(ZIALoadDouble(payload + 4), 1.0);
}

// One changed word of a document record or an instance record that a later read would trust: each state is
// refused naming its check, before any handler runs, and leaves an empty runtime. Handler items of every kind,
// their counts, ids and function; texts; file headers; language aliases; watch lists; handler offsets that
// name the start of something other than a handler item of their slot's kind.
TEST(TVRestore, DamagedRecordWordsAreRefusedNamingTheirCheck) {
  Source src;
  src.LoadKept("every_record.tv");
  const std::vector<ZIAByteVec> good = src.Write();
  {
    Target dst;
    ASSERT_EQ(dst.Restore(good), 0) << "the unchanged state restores: " << dst.b.host.err;
  }
  using Reads = std::vector<ZIAByteVec>;
  const auto word = [](Reads& r, int64_t kind, int64_t k) -> int64_t& {
    return WordsOf(r, kRecords)[RecordAt(r, kind) + k];
  };
  // The handler item of a record, as an offset from the file header (word 0).
  const auto item = [](Reads& r, int64_t kind) { return TVRecordHandlerItem(WordsOf(r, kRecords), RecordAt(r, kind)); };
  const auto draw = [](Reads& r) -> int64_t& { return InstanceOf(r, 0)->subplots[0].handlers[TV_SP_DRAW]; };
  struct Case {
    const char* what;
    const char* check;
    std::function<void(Reads&)> change;
  };
  const Case cases[] = {
      // The function's header words read as ids.
      {"a draw item's output count one larger", "a handler's inputs",
       [&](Reads& r) { word(r, TV_REC_DRAW, 4) += 1; }},
      {"an idle item's input count one larger", "a handler's inputs",
       [&](Reads& r) { word(r, TV_REC_IDLE, 3) += 1; }},
      {"a mouseout item's counts swapped for a larger output count", "a handler's outputs",
       [&](Reads& r) { word(r, TV_REC_MOUSEOUT, 4) = 1; }},
      {"an idle output that is a standard name", "a handler's outputs",
       [&](Reads& r) { word(r, TV_REC_IDLE, 5) = TV_VAR_PARAM; }},
      {"a mousedrag output that only idle handlers assign", "a handler's outputs",
       [&](Reads& r) { word(r, TV_REC_MOUSEDRAG, 6) = TV_VAR_IDLERATE; }},
      {"a make input that names no variable", "a handler's inputs",
       [&](Reads& r) { word(r, TV_REC_MAKE, 6) = 5000; }},
      {"a resize function that is no inline function", "a handler's function",
       [&](Reads& r) { WordsOf(r, kRecords)[item(r, TV_REC_RESIZE) + 3 + ZIA_OBJ_KIND] = ZIA_TAG_CHAR_ARRAY; }},
      {"a menu record read as an idle item", "a handler item's counts or size",
       [&](Reads& r) { word(r, TV_REC_MENU, 0) = TV_REC_IDLE; }},
      {"a title longer than its record", "a record's text", [&](Reads& r) { word(r, TV_REC_TITLE, 2) += 16; }},
      {"a title without its NUL", "a record's text", [&](Reads& r) { word(r, TV_REC_TITLE, 2) -= 1; }},
      {"a separator one word longer", "the document records",
       [&](Reads& r) { word(r, TV_REC_SEPARATOR, 1) += 1; }},
      {"a figure record one word longer", "a record's size", [&](Reads& r) {
         // The next record's kind and size words become the name's; the size words still chain up.
         const int64_t at = RecordAt(r, TV_REC_FIGURE);
         int64_t* w = WordsOf(r, kRecords);
         w[at + 1] += w[at + w[at + 1] + 1];
       }},
      {"a file header's library past the table", "a file header's library",
       [&](Reads& r) { word(r, TV_REC_FILE_HEADER, 3) = 100000; }},
      {"a language alias naming the title", "a language alias",
       [&](Reads& r) { word(r, TV_REC_LANGUAGE_ALIAS, 2) = RecordAt(r, TV_REC_TITLE); }},
      {"a watch count past its record", "a watch record's count", [&](Reads& r) { word(r, TV_REC_WATCH, 2) = 50; }},
      {"a watched name that is no variable", "a watch record's variables",
       [&](Reads& r) { word(r, TV_REC_WATCH, 3) = TV_VAR_PARAM; }},
      {"a kept source's block past its text", "a kept source's block",
       [&](Reads& r) { word(r, TV_REC_KEPT_SOURCE, 3) = word(r, TV_REC_KEPT_SOURCE, 5); }},
      {"a draw offset naming the title record", "a subplot's handler offset",
       [&](Reads& r) { draw(r) = RecordAt(r, TV_REC_TITLE); }},
      {"a draw offset naming a word of the file header", "a subplot's handler offset", [&](Reads& r) { draw(r) = 4; }},
      {"a draw offset naming a menu's handler item", "a subplot's handler offset",
       [&](Reads& r) { draw(r) = item(r, TV_REC_MENU); }},
      {"a draw offset naming the mousedown handler", "a subplot's handler offset",
       [&](Reads& r) { draw(r) = item(r, TV_REC_MOUSEDOWN); }},
      {"a draw offset inside its handler item", "a subplot's handler offset", [&](Reads& r) { draw(r) += 1; }},
      {"a mouseup offset naming the draw record", "a subplot's handler offset",
       [&](Reads& r) { InstanceOf(r, 0)->subplots[0].handlers[TV_SP_MOUSEUP] = RecordAt(r, TV_REC_DRAW); }},
  };
  for (const Case& c : cases) {
    Reads reads = good;
    c.change(reads);
    Target dst;
    EXPECT_EQ(dst.Restore(reads), ZIA_ERR_INIT) << c.what;
    EXPECT_NE(dst.b.host.err.find(std::string("The saved state is damaged: ") + c.check), std::string::npos)
        << c.what << ": " << dst.b.host.err;
    EXPECT_EQ(dst.b.host.out, "") << c.what;
    dst.ExpectEmptyAndUsable();
  }
}

// One changed word of an instance record beside its offsets, held to what documents and their hosts make:
// each state is refused naming its check and leaves an empty runtime; the same words at the edges of what is
// made restore, and a scale synchronisation of the whole selection then gives a group within the edge.
TEST(TVRestore, DamagedInstanceWordsAreRefusedNamingTheirCheck) {
  Source src;
  const int64_t id = src.LoadKept("every_record.tv");
  const std::vector<ZIAByteVec> good = src.Write();
  using Reads = std::vector<ZIAByteVec>;
  const auto inst = [](Reads& r) { return InstanceOf(r, 0); };
  constexpr int64_t kTop = TV_MAX_SYNC_GROUP;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    const char* check;  // null: restores
    std::function<void(Reads&)> change;
  };
  const Case cases[] = {
      {"a sync group of 2^63 - 1", "a subplot's scale synchronisation",
       [&](Reads& r) { inst(r)->subplots[0].syncGroup = INT64_MAX, inst(r)->subplots[0].syncKind = 8; }},
      {"a sync group one past the largest, kind none", "a subplot's scale synchronisation",
       [&](Reads& r) { inst(r)->subplots[0].syncGroup = kTop + 1; }},
      {"a sync group one below the least in the last subplot", "a subplot's scale synchronisation",
       [&](Reads& r) { inst(r)->subplots[29].syncGroup = -kTop - 1, inst(r)->subplots[29].syncKind = 2; }},
      {"a sync group of -2^63", "a subplot's scale synchronisation",
       [&](Reads& r) { inst(r)->subplots[3].syncGroup = INT64_MIN; }},
      {"a sync kind of 0", "a subplot's scale synchronisation", [&](Reads& r) { inst(r)->subplots[0].syncKind = 0; }},
      {"a sync kind of 6", "a subplot's scale synchronisation", [&](Reads& r) { inst(r)->subplots[1].syncKind = 6; }},
      {"a sync kind of -1", "a subplot's scale synchronisation",
       [&](Reads& r) { inst(r)->subplots[0].syncKind = -1; }},
      {"a capacity of 31 subplots", "an instance's subplot capacity", [&](Reads& r) { inst(r)->maxSubplots = 31; }},
      {"a capacity of none", "an instance's subplot capacity", [&](Reads& r) { inst(r)->maxSubplots = 0; }},
      {"a selection of subplot 31", "an instance's selection",
       [&](Reads& r) { inst(r)->selection = int64_t(1) << 30; }},
      {"a selection of every bit", "an instance's selection", [&](Reads& r) { inst(r)->selection = -1; }},
      {"a hovered subplot 31", "an instance's hovered subplot", [&](Reads& r) { inst(r)->mouseOverElement = 30; }},
      {"a hovered subplot -2", "an instance's hovered subplot", [&](Reads& r) { inst(r)->mouseOverElement = -2; }},
      {"a drawing area's edge NaN", "an instance's drawing area", [&](Reads& r) { inst(r)->areaX1 = kNaN; }},
      {"a drawing area's edge infinite", "an instance's drawing area", [&](Reads& r) { inst(r)->areaY0 = -kInf; }},
      {"a document's size infinite", "an instance's drawing area",
       [&](Reads& r) { inst(r)->preferredWidth = kInf; }},
      {"a document's size negative", "an instance's drawing area",
       [&](Reads& r) { inst(r)->preferredHeight = -1; }},
      {"a spring above 1", "an instance's springs", [&](Reads& r) { inst(r)->springs[0][1] = 1.5; }},
      {"a spring NaN in the last subplot", "an instance's springs", [&](Reads& r) { inst(r)->springs[29][5] = kNaN; }},
      {"a spring below 0", "an instance's springs", [&](Reads& r) { inst(r)->springs[4][0] = -0.25; }},
      // The edges of what is made.
      {"sync groups of the largest and least ids beside subplot 0", nullptr,
       [&](Reads& r) {
         inst(r)->cols = 2;
         inst(r)->subplots[1].syncGroup = kTop, inst(r)->subplots[1].syncKind = 2;
         inst(r)->subplots[29].syncGroup = -kTop, inst(r)->subplots[29].syncKind = 8;
       }},
      {"a capacity of one subplot, all 30 selected, subplot 30 hovered", nullptr,
       [&](Reads& r) {
         inst(r)->maxSubplots = 1;
         inst(r)->selection = (int64_t(1) << 30) - 1;
         inst(r)->mouseOverElement = 29;
       }},
      {"a document's size set, springs at 0 and 1", nullptr,
       [&](Reads& r) {
         inst(r)->preferredWidth = 1e300, inst(r)->preferredHeight = 0.5;
         inst(r)->springs[0][0] = 0, inst(r)->springs[0][1] = 1;
       }},
  };
  for (const Case& c : cases) {
    Reads reads = good;
    c.change(reads);
    Target dst;
    const int code = dst.Restore(reads);
    if (!c.check) {
      ASSERT_EQ(code, 0) << c.what << ": " << dst.b.host.err;
      TVInstance* restored = TVGetInstance(dst.b.tv, id);
      ASSERT_NE(restored, nullptr) << c.what;
      restored->selection = 1;
      TV_SetScaleSyncForSelection(dst.b.tv, id, 2);
      EXPECT_GE(restored->subplots[0].syncGroup, 0) << c.what;
      EXPECT_LE(restored->subplots[0].syncGroup, kTop) << c.what;
      continue;
    }
    EXPECT_EQ(code, ZIA_ERR_INIT) << c.what;
    EXPECT_NE(dst.b.host.err.find(std::string("The saved state is damaged: ") + c.check), std::string::npos)
        << c.what << ": " << dst.b.host.err;
    EXPECT_EQ(dst.b.host.out, "") << c.what;
    dst.ExpectEmptyAndUsable();
  }
}

// Every word of an instance record but the scales of subplots 1 to 29 (which are subplot 0's kind) set in turn
// to each extreme (the largest and least words, -1, an infinite and the largest double), in a figure of three
// subplots whose menu synchronises two: each state is refused naming its check and leaves an empty runtime, or
// restores and is used as a user would use it, its figure menu's commands included. Nothing may crash.
TEST(TVRestore, EachInstanceWordAtEachExtremeIsRefusedOrUsedSafely) {
  Source src;
  src.Load("sync_groups.tv");
  const std::vector<ZIAByteVec> good = src.Write();
  std::vector<size_t> words;
  for (size_t w = 0; w < TV_INSTANCE_BYTES / 8; ++w) {
    const size_t byte = 8 * w, subplots = offsetof(TVInstance, subplots);
    const bool laterScale = byte >= subplots + TV_SUBPLOT_BYTES && byte < offsetof(TVInstance, springs) &&
                            (byte - subplots) % TV_SUBPLOT_BYTES < sizeof(TVScale);
    if (!laterScale) words.push_back(w);
  }
  // The last two: the bits of an infinite double and of the largest finite one.
  const int64_t extremes[] = {INT64_MAX, INT64_MIN, -1, int64_t(0x7FF0000000000000), int64_t(0x7FEFFFFFFFFFFFFF)};
  int64_t restored = 0, refused = 0;
  for (const size_t w : words) {
    for (const int64_t v : extremes) {
      std::vector<ZIAByteVec> reads = good;
      reinterpret_cast<int64_t*>(InstanceOf(reads, 0))[w] = v;
      Target dst;
      if (dst.Restore(reads) == 0) {
        ++restored;
        UseLikeAUser(dst.b);
      } else {
        ++refused;
        EXPECT_NE(dst.b.host.err.find("The saved state is damaged: "), std::string::npos) << "word " << w;
        dst.ExpectEmptyAndUsable();
      }
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "word " << w << " set to " << v;
        return;
      }
    }
  }
  std::printf("%zu words: %lld states restored, %lld refused\n", words.size(), static_cast<long long>(restored),
              static_cast<long long>(refused));
}

// A handler whose code leaves fewer values than its item's outputs (a call's output count changed in a
// damaged state, which the code check cannot tell from a call that asks for fewer): the event stops with an
// error, and the values below the handler's are left as they were.
TEST(TVRestore, AHandlerWhoseCodeLeavesOtherThanItsOutputsStopsWithAnError) {
  Source src;
  const int64_t id = src.LoadKept("every_record.tv");
  const std::vector<ZIAByteVec> good = src.Write();
  for (const int16_t nargout : {0, 1}) {
    std::vector<ZIAByteVec> reads = good;
    // The idle handler's call deal(t + 1, 0.5) with two outputs.
    int64_t* w = WordsOf(reads, kRecords);
    const int64_t item = TVRecordHandlerItem(w, RecordAt(reads, TV_REC_IDLE));
    const int64_t* object = w + item + 3 + w[item + 1] + w[item + 2];
    auto* units = reinterpret_cast<int16_t*>(const_cast<int64_t*>(object) + ZIA_ELEMENT_HEADER_WORDS);
    const int64_t n = ZIAObjPayloadWords(object) * 4;
    int64_t at = 0;
    while (at + 2 < n && !(units[at] == ZIA_OP_deal && units[at + 1] == 2 && units[at + 2] == 2)) ++at;
    ASSERT_LT(at + 2, n) << "the call is in the code";
    units[at + 2] = nargout;
    Target dst;
    ASSERT_EQ(dst.Restore(reads), 0) << nargout << ": " << dst.b.host.err;
    TV_SetDrawingArea(&dst.b.tv, id, 0, 400, 0, 300);
    EXPECT_EQ(TV_MakeSubPlots(&dst.b.tv, id), 0) << dst.b.host.err;
    EXPECT_EQ(TV_Idle(&dst.b.tv, id), ZIA_ERR_INCORRECT_NARGOUT) << nargout;
    EXPECT_NE(dst.b.host.err.find("Wrong number of output arguments"), std::string::npos) << dst.b.host.err;
    EXPECT_EQ(dst.b.Command("q = 2 * 3;"), 0) << nargout;
    EXPECT_EQ(dst.b.Command("disp(q)"), 0);
    EXPECT_NE(dst.b.host.out.find("6"), std::string::npos);
  }
}

// Damaged state files: a restore handler's call by name that takes six values where its code pushed one (it
// would take its frame's words for values), a thread list whose head is the largest word, a compiled
// function whose code no longer keeps its stack depths, and damage to handlers that only a user's events
// would run (a draw item, an idle handler, a subplot's handler offset, a subplot's synchronisation group).
// Each is refused
// naming its check, before any handler runs, and clearing the runtime afterwards follows nothing of it.
TEST(TVRestore, DamagedStateFilesAreRefusedBeforeAnyHandlerRuns) {
  const std::pair<const char*, const char*> files[] = {
      {"restore_handler_call_count.state", "an instruction that takes values below its frame's"},
      {"thread_list_head_max.state", "the key pool"},
      // A compiled function whose changed code leaves paths of different stack depths meeting: run, it
      // broke its frame chain.
      {"restore_handler_stack_depths.state", "stack depths that differ where paths meet"},
      // A draw item's output count one larger, read back: its function's header words taken for input ids.
      {"draw_item_count.state", "a handler's inputs"},
      // An idle handler's code that ends as a thread ends.
      {"idle_handler_end_of_thread.state", "an instruction that does not belong in this kind of code"},
      // A subplot's draw offset that names a word of another record.
      {"subplot_handler_offset.state", "a subplot's handler offset"},
      // A subplot's synchronisation group of 2^63 - 1, past which the next free id would overflow.
      {"sync_group_overflow.state", "a subplot's scale synchronisation"}};
  for (const auto& [name, check] : files) {
    std::FILE* f = std::fopen((std::string(TV_SAMPLE_DIR) + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr) << name;
    TVStateStream stream;
    ASSERT_TRUE(TVAttachStateStream(f, &stream)) << name;
    Target dst;
    EXPECT_EQ(TV_RestoreAll(&dst.b.tv, nullptr, nullptr, nullptr, &zrestoreCB, &zseekCB, &stream, nullptr, nullptr),
              ZIA_ERR_INIT)
        << name;
    std::fclose(f);
    EXPECT_NE(dst.b.host.err.find(std::string("The saved state is damaged: ") + check), std::string::npos)
        << name << ": " << dst.b.host.err;
    EXPECT_EQ(dst.b.host.out, "") << name;
    EXPECT_EQ(TVEngine(dst.b.tv)->threadList, 0) << name;
    dst.ExpectEmptyAndUsable();
  }
}

}  // namespace

namespace {

// Damaged state files whose code keeps every stack depth: each is refused naming its check, or restores and
// stops where the damage is met with an error said on standard error; nothing crashes, and the runtime goes
// on running commands. A built-in given no inputs (triu, repmat), an end of code in a function and an end of
// thread in a handler, and two inputs stored in one slot are the check's to refuse; what an extension row
// pushes (one value where its call asked for 4,097) is seen where the call returns. A chain step moved so
// that a reference is left as a chain's value stops the store with an error, which the document's own try
// catches: its restore handler prints its line, and no slot or element ever holds the reference.
TEST(TVRestore, DamageThatKeepsTheStackDepthsIsRefusedOrStopsWithAnError) {
  struct Case {
    const char* file;
    const char* check;  // null: restored, stopping with `error` (null: caught, the handler printing `out`)
    const char* error;
    const char* out = nullptr;
  };
  const Case cases[] = {
      {"builtin_without_inputs.state", "an input count the built-in does not take", nullptr},
      {"repmat_without_inputs.state", "an input count the built-in does not take", nullptr},
      {"end_of_code_in_function.state", "an instruction that does not belong in this kind of code", nullptr},
      {"end_of_thread_in_handler.state", "an instruction that does not belong in this kind of code", nullptr},
      {"two_inputs_one_slot.state", "two inputs in one slot", nullptr},
      {"extension_output_count.state", nullptr, "Wrong number of output arguments"},
      {"chain_step_moved.state", nullptr, nullptr, "restored t40 26\n"},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::fopen((std::string(TV_SAMPLE_DIR) + "/" + c.file).c_str(), "rb");
    ASSERT_NE(f, nullptr) << c.file;
    TVStateStream stream;
    ASSERT_TRUE(TVAttachStateStream(f, &stream)) << c.file;
    Target dst;
    const int code =
        TV_RestoreAll(&dst.b.tv, nullptr, nullptr, nullptr, &zrestoreCB, &zseekCB, &stream, nullptr, nullptr);
    std::fclose(f);
    if (c.check) {
      EXPECT_EQ(code, ZIA_ERR_INIT) << c.file;
      EXPECT_NE(dst.b.host.err.find(std::string("The saved state is damaged: ") + c.check), std::string::npos)
          << c.file << ": " << dst.b.host.err;
      dst.ExpectEmptyAndUsable();
    } else {
      EXPECT_EQ(code, 0) << c.file;
      if (c.error) {
        EXPECT_NE(dst.b.host.err.find(c.error), std::string::npos) << c.file << ": " << dst.b.host.err;
      } else {
        EXPECT_EQ(dst.b.host.err, "") << c.file;
        EXPECT_NE(dst.b.host.out.find(c.out), std::string::npos) << c.file << ": " << dst.b.host.out;
      }
      EXPECT_EQ(dst.b.Command("q = 2 * 3;"), 0) << c.file;
    }
  }
}

}  // namespace

namespace {

// A document whose one function has n statements r = r + a * (k mod 7), k < n - 1, after r = 0.
std::string LongFunctionDocument(int n) {
  std::string text = "title \"Long\"\nvariable x\nfunctions {@\nfunction r = big(a)\n  r = 0;\n";
  for (int k = 0; k + 1 < n; ++k) text += "  r = r + a * " + std::to_string(k % 7) + ";\n";
  return text + "end\n@}\ninit x = big(1)\nrestore disp(big(2))\n";
}

// The restore check's room is the block's to give, not a condition of the state: a state with a function of
// 2,000 statements, written in a large block, restores into blocks small and large (which grow for the check)
// and its restore handler runs the function; loading it says nothing of the memory errors growth answered.
TEST(TVRestore, AStateWithALongFunctionRestoresInBlocksOfEverySize) {
  const std::string dir = ::testing::TempDir();
  const std::string name = "long_function_2000.tv";
  {
    std::ofstream out(dir + "/" + name);
    out << LongFunctionDocument(2000);
  }
  Source src(1 << 20);
  src.Load(name.c_str(), dir);
  EXPECT_EQ(src.b.host.err, "");
  const std::vector<ZIAByteVec> reads = src.Write();
  for (const int64_t bytes : {int64_t(1) << 20, int64_t(4) << 20, int64_t(32) << 20}) {
    Target dst(bytes);
    EXPECT_EQ(dst.Restore(reads), 0) << bytes << ": " << dst.b.host.err;
    EXPECT_NE(dst.b.host.out.find("11982\n"), std::string::npos) << bytes << ": " << dst.b.host.out;
    EXPECT_EQ(dst.b.host.err, "") << bytes;
  }
}

}  // namespace
