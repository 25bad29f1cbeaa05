#include "tools/zia_state_writer.h"

#include "engine/zia_errors.h"
#include "engine/zia_fntable.h"
#include "engine/zia_heap.h"
#include <algorithm>
#include <cstring>

namespace {

template <typename T>
void ZIAAppend(ZIAByteVec& out, const T* p, size_t n) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n * sizeof(T));
}

// Words of the variable memory up to the end of its last block in use: only block headers are read.
int64_t UsedVariableWords(const int64_t* mem, int64_t size) {
  int64_t end = 0;
  for (int64_t pos = 0; pos < size; pos += 1 + ZIAHeapBlockSize(mem[pos]))
    if (ZIAHeapBlockInUse(mem[pos])) end = std::min(size, pos + 1 + ZIAHeapBlockSize(mem[pos]));
  return end;
}

// Each run of free blocks made one free block of zeros: a state never carries the old contents of freed memory
// (the frames of a recursion, values the program deleted), and a run of zeros costs next to nothing compressed.
void ZeroFreeBlocks(int64_t* mem, int64_t size) {
  for (int64_t pos = 0; pos < size;) {
    const int64_t n = ZIAHeapBlockSize(mem[pos]);
    if (pos + 1 + n > size) return;  // a broken chain: written as it is, for the restore's check to refuse
    if (ZIAHeapBlockInUse(mem[pos])) {
      pos += 1 + n;
      continue;
    }
    const int64_t merged = ZIAHeapMergeFree(mem, size, pos);
    std::fill(mem + pos + 1, mem + pos + 1 + merged, int64_t(0));
    pos += 1 + merged;
  }
}

}  // namespace

void ZIASavedEngine::setCounts() {
  header[ZIA_STATE_DESC_USED] = int64_t(desc.size());
  header[ZIA_STATE_DATA_USED] = int64_t(data.size());
  header[ZIA_STATE_VAR_WORDS] = int64_t(vars.size());
  header[ZIA_STATE_FN_ENTRIES] = int64_t(fnTable.size()) / ZIA_FN_ENTRY_WORDS;
  header[ZIA_STATE_CODE_UNITS] = int64_t(code.size());
  header[ZIA_STATE_KEY_BYTES] = int64_t(keys.size());
}

ZIASavedEngine ZIACaptureEngine(ZIAContext* ctx, bool usedVariablesOnly) {
  // The error messages' blocks are named by no saved word (a restore starts without messages): left in, one
  // made at the deepest moment of a recursion would keep the whole variable memory below it in the state.
  ZIAReleaseErrorMessages(ctx);
  ZIAHeapTrimSpareRoom(ctx);
  ZIASavedEngine s;
  auto& h = s.header;
  h[ZIA_STATE_CURRENT_FRAME] = ctx->currentFrame;
  h[ZIA_STATE_PC_KIND] = ctx->pc.areaKind;
  h[ZIA_STATE_PC_SIMPLE] = ctx->pc.simple;
  h[ZIA_STATE_PC_OFFSET] = ctx->pc.offset;
  h[ZIA_STATE_THREAD_LIST] = ctx->threadList;
  h[ZIA_STATE_THREAD_WORD] = ctx->threadWord;
  for (int i = 0; i < 3; ++i) h[ZIA_STATE_THREAD_WORDS + i] = ctx->threadWords[i];
  h[ZIA_STATE_DISP_DIGITS] = ctx->dispDigits;
  h[ZIA_STATE_DISP_LETTER] = ctx->dispLetter;
  h[ZIA_STATE_DISP_IMAG] = ctx->dispImag;
  h[ZIA_STATE_DISP_LOOSE] = ctx->dispLoose;
  h[ZIA_STATE_DISP_EXTRA] = ctx->dispExtra;
  h[ZIA_STATE_DISP_EXTRA_FLAG] = ctx->dispExtraFlag == 0 ? 1 : 0;

  s.desc.assign(ZIADescStack(ctx), ZIADescStack(ctx) + ctx->descUsed);
  s.data.assign(ZIADataStack(ctx), ZIADataStack(ctx) + ctx->dataUsed);
  const int64_t varWords = usedVariablesOnly ? UsedVariableWords(ZIAVarMem(ctx), ctx->varSize) : ctx->varSize;
  s.vars.assign(ZIAVarMem(ctx), ZIAVarMem(ctx) + varWords);
  ZeroFreeBlocks(s.vars.data(), varWords);
  const int64_t* table = ZIAFunctionTable(ctx);
  s.fnTable.assign(table, table + ZIA_FN_ENTRY_WORDS * ctx->fnTableUsed);
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity;
  for (size_t e = 0; e < s.fnTable.size(); e += ZIA_FN_ENTRY_WORDS)
    if (ZIAFnEntryHasCode(&s.fnTable[e])) s.fnTable[e + 2] -= tableUnits - 1;
  s.code.assign(ZIACodeArea(ctx) + tableUnits, ZIACodeArea(ctx) + ctx->codeUsed);
  s.keys.assign(ZIACodeEnd(ctx) + ctx->keyPoolUsed, ZIACodeEnd(ctx));
  s.setCounts();
  return s;
}

void ZIATrimSavedVariables(ZIASavedEngine* s) {
  s->vars.resize(size_t(UsedVariableWords(s->vars.data(), int64_t(s->vars.size()))));
  s->setCounts();
}

std::vector<ZIAByteVec> ZIAStateReads(const ZIASavedEngine& s) {
  std::vector<ZIAByteVec> reads(8);
  ZIAAppend(reads[0], s.header.data(), s.header.size());
  ZIAAppend(reads[1], s.desc.data(), s.desc.size());
  ZIAAppend(reads[2], s.data.data(), s.data.size());
  ZIAAppend(reads[3], s.vars.data(), s.vars.size());
  ZIAAppend(reads[4], s.fnTable.data(), s.fnTable.size());
  ZIAAppend(reads[5], s.code.data(), s.code.size());
  ZIAAppend(reads[6], s.keys.data(), s.keys.size());
  ZIAAppend(reads[7], &s.trailer, 1);
  return reads;
}

ZIAByteVec ZIARawStream(const std::vector<ZIAByteVec>& reads) {
  size_t total = 0;
  for (const ZIAByteVec& r : reads) total += r.size();
  ZIAByteVec out;
  out.reserve(total);
  for (const ZIAByteVec& r : reads) out.insert(out.end(), r.begin(), r.end());
  return out;
}

ZIAByteVec ZIAZlibStored(std::span<const uint8_t> bytes) {
  ZIAByteVec out = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary; (0x7801 % 31) == 0
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(bytes.size() - pos, 65535);
    const bool last = pos + n == bytes.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored); the block header ends on a byte boundary
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(~n));
    out.push_back(uint8_t(~n >> 8));
    out.insert(out.end(), bytes.begin() + pos, bytes.begin() + pos + n);
    pos += n;
  } while (pos < bytes.size());
  uint32_t a = 1, b = 0;  // Adler-32, stored big-endian
  for (uint8_t c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
  return out;
}

ZIAByteVec ZIAFrame(std::span<const uint8_t> bytes, ZIACompressFn compress) {
  ZIAByteVec z = compress(bytes);
  ZIAByteVec out;
  const int64_t n = int64_t(z.size());
  ZIAAppend(out, &n, 1);
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

ZIAByteVec ZIAFramedStream(const std::vector<ZIAByteVec>& reads, ZIACompressFn compress) {
  // Each compressed form is appended once, behind its length (ZIAFrame's layout).
  std::vector<ZIAByteVec> compressed(reads.size());
  size_t total = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].size() > 8) compressed[i] = compress(reads[i]);
    total += reads[i].size() <= 8 ? reads[i].size() : 8 + compressed[i].size();
  }
  ZIAByteVec out;
  out.reserve(total + sizeof(int32_t));  // the state file's trailing offset fits without a copy
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].size() <= 8) {
      out.insert(out.end(), reads[i].begin(), reads[i].end());
      continue;
    }
    const int64_t n = int64_t(compressed[i].size());
    ZIAAppend(out, &n, 1);
    out.insert(out.end(), compressed[i].begin(), compressed[i].end());
    ZIAByteVec().swap(compressed[i]);
  }
  return out;
}

int ZIAStreamReader::read(void* dst, int64_t nBytes, void* self) {
  auto* r = static_cast<ZIAStreamReader*>(self);
  const int call = int(r->requests.size());
  r->requests.push_back(nBytes);
  if (call == r->failAtCall || nBytes < 0 || uint64_t(nBytes) > r->bytes.size() - r->pos) return 0;
  if (nBytes > 0) std::memcpy(dst, r->bytes.data() + r->pos, size_t(nBytes));
  r->pos += size_t(nBytes);
  return 1;
}

int ZIAStreamReader::seek(int mode, int32_t* position, void* self) {
  auto* r = static_cast<ZIAStreamReader*>(self);
  if (mode == 0) {
    if (r->pos > size_t(INT32_MAX)) return 0;
    *position = int32_t(r->pos);
    return 1;
  }
  if (*position < 0 || size_t(*position) > r->bytes.size()) return 0;
  r->pos = size_t(*position);
  ++r->seeks;
  return 1;
}
