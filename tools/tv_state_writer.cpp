#include "tools/tv_state_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/zia_errors.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_value.h"
#include "host/zia_host_text.h"
#include "runtime/tv_fingerprint.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }
TVNameMgr* Names(TV_struct* c) { return reinterpret_cast<TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES)); }

ZIAByteVec Bytes(const void* p, int64_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return ZIAByteVec(b, b + n);
}

// A heap with no used block is saved as one empty free block: count 0, payload 0.
constexpr int64_t kEmptyHeapWords = 2;

// The variable store's header and group records as a state keeps them: the store is saved only as far as it
// is used, so the header describes a store of exactly the saved words, which a restore lays out again for
// the region it gets.
ZIAByteVec VarStoreHead(TVVariableMgr* vars, const TVStateHeader& h) {
  ZIAByteVec head(size_t(h.varHeaderBytes), 0);
  TVVariableMgr image = *vars;
  image.groupArea = h.varHeaderBytes / 8 - int64_t(sizeof(TVVariableMgr)) / 8;
  image.heapStart = h.varHeaderBytes / 8;
  image.heapWords = h.varHeapWords;
  image.size = h.varHeaderBytes + 8 * h.varHeapWords;
  std::memcpy(head.data(), &image, sizeof image);
  const auto* groups = reinterpret_cast<const uint8_t*>(vars) + sizeof image;
  std::memcpy(head.data() + sizeof image, groups, head.size() - sizeof image);
  return head;
}

// The engine region a state's engine part needs: room for its stacks, variables, table, code and keys in the
// engine's creation proportions. A block grown for a moment (the frames of a deep recursion, since freed) is
// not asked for again.
int64_t EngineRegionBytes(TV_struct* c) {
  ZIAContext* e = TVEngine(c);
  // The largest piece of code after the table: from one code offset to the next, or to the end of the code.
  std::vector<int64_t> starts{ZIA_FN_ENTRY_UNITS * e->fnTableCapacity, e->codeUsed};
  for (int64_t k = 0; k < e->fnTableUsed; ++k)
    if (ZIAFnHasCodeOffset(*ZIAFnEntry(e, k))) starts.push_back(ZIAFnEntry(e, k)->position);
  std::sort(starts.begin(), starts.end());
  int64_t largest = 0;
  for (size_t k = 1; k < starts.size(); ++k) largest = std::max(largest, starts[k] - starts[k - 1]);
  return ZIABlockBytesHoldingState(e, e->descUsed, e->dataUsed, ZIAHeapLiveWords(ZIAVarMem(e), e->varSize), largest,
                                   2 * e->codeUsed - e->keyPoolUsed);
}

}  // namespace

int TVLoadAndInitDocument(TV_struct** handle, const char* fileName, const std::string& source, int64_t* outId,
                          TVExtensionFn extension, void* extensionData) {
  TVLoadRequest r;
  r.extension = extension;
  r.extensionData = extensionData;
  r.fileName = fileName;
  const std::string text = ZIAHostDocumentText(source);
  r.source = text.data();
  r.sourceLength = int64_t(text.size());
  int64_t id = -1;
  if (int code = TV_LoadTVFile(handle, &id, r)) return code;
  if (outId) *outId = id;
  return id >= 0 ? TV_ResetTVFile(handle, id) : 0;
}

void TVPrepareForSave(TV_struct* c) {
  if (c->plotTarget.plotInstance >= 0) TVClosePlotInstance(c);
  ZIAContext* e = TVEngine(c);
  ZIA_CleanStack(e, 0);
  if (e->currentFrame == 0) {
    const int64_t frameWords = ZIAFrameFixedWords(ZIAFrameAt(e, 0));
    const int64_t above = (e->descUsed - frameWords) / ZIA_DESC_WORDS;
    if (above > 0) ZIA_RemoveObjects(e, 0, above);
  }
  // What the state leaves out goes first, so that the header counts what is written: the error messages'
  // blocks, the spare room of values grown by steps.
  ZIAReleaseErrorMessages(e);
  ZIAHeapTrimSpareRoom(e);
  TVV_Pack(Vars(c));
  // The plot blocks as far as they are used: compacted, the area ending one free word behind them. The free
  // rest of the region is never read, so its untouched pages stay unallocated; a restore extends the area to
  // its region again, as the next instance or growth does here.
  TVPlotBlockArea* area = TVPlotArea(c);
  int64_t freeWords = 0;
  TVGetPlotFreeBlock(area, nullptr, nullptr, false, &freeWords);
  const int64_t usedWords = TVPlotSequenceLength(area) - freeWords;
  if (freeWords > 1) TVResizePlotBlocks(area, usedWords + 1 + TV_PLOT_AREA_OVERHEAD_WORDS);
}

TVStateHeader TVMakeStateHeader(TV_struct* c, const TVSaveOptions& o) {
  TVStateHeader h;
  std::memset(&h, 0, sizeof h);
  TVVariableMgr* vars = Vars(c);
  h.hostMaxBytes = o.hostMaxBytes;
  char fingerprint[TV_FINGERPRINT_CAPACITY];
  h.textBytes = TVRegistrationFingerprint(TVEngine(c), fingerprint);
  h.plotBlockBytes = 8 * (TVPlotSequenceLength(TVPlotArea(c)) + TV_PLOT_AREA_OVERHEAD_WORDS);
  h.instanceCount = c->instanceCount;
  h.libWords = c->libUsed;
  h.nameBytes = int64_t(sizeof(TVNameMgr)) + Names(c)->count * int64_t(sizeof(TVNameEntry));
  // The store as far as it is used (VarStoreHead): header and group records, then the heap.
  int64_t groupWords = 0, heapWords = 0;
  TVV_SavedExtent(vars, &groupWords, &heapWords);
  h.varHeaderBytes = int64_t(sizeof(TVVariableMgr)) + 8 * groupWords;
  h.varHeapWords = std::max(heapWords, kEmptyHeapWords);
  h.currentInstance = c->currentInstance;
  h.nextInstanceId = c->nextInstanceId;
  h.defaultSandbox = c->defaultSandbox;
  h.mouseTool = c->mouseTool;
  h.styles = c->styles;
  h.highlightInteractive = c->highlightInteractive;
  h.gestureMoved = c->gesture.moved;
  // From the sizes above; a runtime laid out in spans wrote from all its cap gave it.
  h.minBlockBytes = TVStateMinBlockBytes(h, EngineRegionBytes(c), TVInSpans(c) ? TVSpanCapBytes(c) : TVCurrentSize(c));
  return h;
}

std::vector<std::span<const uint8_t>> TVStatePieces(TV_struct* c, const TVSaveOptions& o,
                                                    std::vector<ZIAByteVec>* made) {
  std::vector<std::span<const uint8_t>> pieces;
  auto view = [&](const void* p, int64_t n) { pieces.emplace_back(static_cast<const uint8_t*>(p), size_t(n)); };
  // A made piece's bytes stay where they are when the list of made pieces grows.
  auto keep = [&](ZIAByteVec bytes) {
    made->push_back(std::move(bytes));
    pieces.emplace_back(made->back().data(), made->back().size());
  };
  const TVStateHeader h = TVMakeStateHeader(c, o);
  keep(Bytes(&h, int64_t(sizeof h)));
  const int64_t listBytes = int64_t(o.extensions.size());
  keep(Bytes(&listBytes, 8));
  if (listBytes > 0) keep(Bytes(o.extensions.data(), listBytes));
  // The engine's variable memory as far as it is used.
  const ZIASavedEngine engine = ZIACaptureEngine(TVEngine(c), true);
  for (ZIAByteVec& piece : ZIAStateReads(engine)) keep(std::move(piece));
  view(TVPlotArea(c), h.plotBlockBytes);
  const char* array = TVRegionStart(c, TV_REGION_PLOT) + c->plotAreaSize - h.instanceCount * TV_INSTANCE_BYTES;
  view(array, h.instanceCount * TV_INSTANCE_BYTES);
  view(TVRegionStart(c, TV_REGION_LIB), 8 * h.libWords);
  view(Names(c), h.nameBytes);
  TVVariableMgr* vars = Vars(c);
  keep(VarStoreHead(vars, h));
  static constexpr int64_t kEmptyHeap[kEmptyHeapWords] = {0, 0};
  const int64_t* heap = reinterpret_cast<const int64_t*>(vars) + vars->heapStart;
  int64_t groupWords = 0, heapWords = 0;
  TVV_SavedExtent(vars, &groupWords, &heapWords);
  view(heapWords > 0 ? heap : kEmptyHeap, 8 * h.varHeapWords);
  char fingerprint[TV_FINGERPRINT_CAPACITY];
  keep(Bytes(fingerprint, TVRegistrationFingerprint(TVEngine(c), fingerprint)));
  return pieces;
}

std::vector<ZIAByteVec> TVStateReads(TV_struct* c, const TVSaveOptions& o) {
  std::vector<ZIAByteVec> made;
  std::vector<ZIAByteVec> reads;
  for (std::span<const uint8_t> piece : TVStatePieces(c, o, &made)) reads.emplace_back(piece.begin(), piece.end());
  return reads;
}

ZIAByteVec TVDeflateAt(std::span<const uint8_t> bytes, int level) {
  // The bound's buffer is left uncleared: only the pages the compressed form reaches are touched, which for a
  // large and mostly regular read is a small part of it.
  uLongf n = compressBound(uLong(bytes.size()));
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[n]);
  if (compress2(buffer.get(), &n, bytes.data(), uLong(bytes.size()), level) != Z_OK) return {};
  return ZIAByteVec(buffer.get(), buffer.get() + n);
}

namespace {

// TVDeflate works a piece at a time and first deflates a sample of each piece on its own at level 1 (a run
// from each quarter): a piece whose sample keeps more than kStoreShare of its size is stored rather than
// compressed. The stream switches between the two with deflateParams, so it stays one zlib stream that any
// reader inflates.
constexpr size_t kPieceBytes = size_t(256) << 10;
constexpr size_t kSampleRuns = 4;
constexpr size_t kSampleRunBytes = size_t(4) << 10;
constexpr double kStoreShare = 0.5;

bool PieceCompresses(z_stream* trial, const uint8_t* piece, size_t nBytes) {
  uint8_t sink[kSampleRuns * kSampleRunBytes];
  if (deflateReset(trial) != Z_OK) return true;
  const size_t run = std::min(kSampleRunBytes, nBytes / kSampleRuns);
  trial->next_out = sink;
  trial->avail_out = uInt(double(run * kSampleRuns) * kStoreShare);
  int rc = Z_OK;
  for (size_t k = 0; k < kSampleRuns && rc == Z_OK; ++k) {
    trial->next_in = const_cast<uint8_t*>(piece + k * (nBytes / kSampleRuns));
    trial->avail_in = uInt(run);
    rc = deflate(trial, k + 1 < kSampleRuns ? Z_NO_FLUSH : Z_FINISH);
  }
  // Z_STREAM_END within the room: the sample shrank below the share.
  return rc == Z_STREAM_END;
}

// The stream's output goes out a buffer at a time, handed on whenever its room runs low: the stream is the same
// whatever takes it (a vector or a file), since zlib sizes stored blocks by the room it is given. No buffer
// the size of the bytes is made.
constexpr size_t kOutBytes = size_t(1) << 20;
// Room kept before each piece, more than a level change's flush of the pending block can write.
constexpr size_t kPieceRoom = size_t(256) << 10;

struct DeflateSink {
  bool (*put)(const uint8_t* bytes, size_t n, void* data);
  void* data;
};

// One zlib stream of the bytes, each piece deflated at `level` or stored, handed to the sink in order; false
// on a zlib failure or a refused write (the sink then has part of the stream).
bool DeflatePiecesTo(std::span<const uint8_t> bytes, int level, const DeflateSink& sink) {
  const std::unique_ptr<uint8_t[]> out(new uint8_t[kOutBytes]);
  z_stream zs{}, trial{};
  if (deflateInit(&zs, level) != Z_OK) return false;
  if (deflateInit(&trial, 1) != Z_OK) {
    deflateEnd(&zs);
    return false;
  }
  zs.next_out = out.get();
  zs.avail_out = uInt(kOutBytes);
  bool written = true;
  auto drain = [&] {
    const size_t n = kOutBytes - zs.avail_out;
    written = written && (n == 0 || sink.put(out.get(), n, sink.data));
    zs.next_out = out.get();
    zs.avail_out = uInt(kOutBytes);
    return written;
  };
  int current = level, rc = Z_OK;
  for (size_t at = 0; written && rc == Z_OK && at < bytes.size(); at += kPieceBytes) {
    const size_t n = std::min(kPieceBytes, bytes.size() - at);
    const int want = PieceCompresses(&trial, bytes.data() + at, n) ? level : 0;
    if (zs.avail_out < kPieceRoom && !drain()) break;
    if (want != current && deflateParams(&zs, want, Z_DEFAULT_STRATEGY) != Z_OK) rc = Z_STREAM_ERROR;
    current = want;
    zs.next_in = const_cast<uint8_t*>(bytes.data() + at);
    zs.avail_in = uInt(n);
    while (rc == Z_OK && zs.avail_in > 0) {
      if (zs.avail_out == 0 && !drain()) break;
      rc = deflate(&zs, Z_NO_FLUSH);
    }
  }
  while (written && rc == Z_OK) {
    if (zs.avail_out == 0 && !drain()) break;
    rc = deflate(&zs, Z_FINISH);
  }
  deflateEnd(&zs);
  deflateEnd(&trial);
  return rc == Z_STREAM_END && drain();
}

bool AppendTo(const uint8_t* bytes, size_t n, void* data) {
  static_cast<ZIAByteVec*>(data)->insert(static_cast<ZIAByteVec*>(data)->end(), bytes, bytes + n);
  return true;
}

bool WriteTo(const uint8_t* bytes, size_t n, void* data) {
  return std::fwrite(bytes, 1, n, static_cast<std::FILE*>(data)) == n;
}

// Whether TVDeflate takes the bytes piece by piece rather than in one call at its level.
bool InPieces(std::span<const uint8_t> bytes) { return bytes.size() > kPieceBytes; }

// One read framed into the file as TVDeflate frames it, the stream written as it is made: the length word is
// written behind it. False when a write or a seek fails.
bool WriteDeflatedFrame(std::FILE* out, std::span<const uint8_t> bytes) {
  const long start = std::ftell(out);
  const int64_t placeholder = 0;
  if (start < 0 || std::fwrite(&placeholder, 1, 8, out) != 8) return false;
  if (!DeflatePiecesTo(bytes, TV_STATE_ZLIB_LEVEL, DeflateSink{&WriteTo, out})) return false;
  const long end = std::ftell(out);
  const int64_t n = int64_t(end) - int64_t(start) - 8;
  return end >= 0 && std::fseek(out, start, SEEK_SET) == 0 && std::fwrite(&n, 1, 8, out) == 8 &&
         std::fseek(out, end, SEEK_SET) == 0;
}

}  // namespace

ZIAByteVec TVDeflate(std::span<const uint8_t> bytes) {
  if (!InPieces(bytes)) return TVDeflateAt(bytes, TV_STATE_ZLIB_LEVEL);
  // Reserved, not touched: the pages the stream does not reach are never used.
  ZIAByteVec out;
  out.reserve(compressBound(uLong(bytes.size())));
  if (DeflatePiecesTo(bytes, TV_STATE_ZLIB_LEVEL, DeflateSink{&AppendTo, &out})) return out;
  return TVDeflateAt(bytes, TV_STATE_ZLIB_LEVEL);
}

ZIAByteVec TVStateFile(const std::vector<ZIAByteVec>& reads, ZIACompressFn compress) {
  ZIAByteVec out = ZIAFramedStream(reads, compress);
  const int32_t streamOffset = 0;
  const auto* b = reinterpret_cast<const uint8_t*>(&streamOffset);
  out.insert(out.end(), b, b + sizeof streamOffset);
  return out;
}

bool TVWriteStateFile(std::FILE* out, const std::vector<std::span<const uint8_t>>& reads, ZIACompressFn compress) {
  auto put = [out](const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, out) == n; };
  for (std::span<const uint8_t> r : reads) {
    if (r.size() <= 8) {
      if (!put(r.data(), r.size())) return false;
      continue;
    }
    // Streamed where the file can seek back to its length word; a pipe takes the read deflated whole.
    if (compress == &TVDeflate && InPieces(r) && std::ftell(out) >= 0) {
      if (!WriteDeflatedFrame(out, r)) return false;
      continue;
    }
    const ZIAByteVec z = compress(r);
    const int64_t n = int64_t(z.size());
    if (!put(&n, sizeof n) || !put(z.data(), z.size())) return false;
  }
  const int32_t streamOffset = 0;
  return put(&streamOffset, sizeof streamOffset);
}
