#include "linalg/zia_fft_cache.h"

#include "engine/zia_registry.h"

namespace {

constexpr int64_t kCapacity = 0, kUsed = 1, kSlot0 = 2;
constexpr int64_t kLength = 0, kKind = 1, kOffset = 2, kSize = 3;

// The record's words when it is there and its header is sound, else null; *capacity its table doubles.
int64_t* Record(ZIAContext* ctx, int64_t* capacity) {
  int64_t words = 0;
  int64_t* w = ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, &words);
  if (!w || words < ZIA_DFT_CACHE_HEADER_WORDS) return nullptr;
  const int64_t cap = w[kCapacity];
  if (cap < 0 || cap > words - ZIA_DFT_CACHE_HEADER_WORDS || w[kUsed] < 0 || w[kUsed] > cap) return nullptr;
  *capacity = cap;
  return w;
}

int64_t* Slot(int64_t* w, int64_t i) { return w + kSlot0 + 4 * i; }

double* Tables(int64_t* w) { return reinterpret_cast<double*>(w + ZIA_DFT_CACHE_HEADER_WORDS); }

}  // namespace

const double* ZIADftCacheFind(ZIAContext* ctx, int64_t n, bool real, int64_t tableDoubles) {
  int64_t cap = 0;
  int64_t* w = Record(ctx, &cap);
  if (!w) return nullptr;
  for (int64_t i = 0; i < ZIA_DFT_CACHE_SLOTS; ++i) {
    int64_t* s = Slot(w, i);
    if (s[kLength] != n || s[kKind] != (real ? 2 : 1)) continue;
    if (s[kSize] == tableDoubles && s[kOffset] >= 0 && s[kOffset] <= cap - tableDoubles) return Tables(w) + s[kOffset];
    s[kLength] = 0;  // an entry that does not fit its length is dropped
  }
  return nullptr;
}

double* ZIADftCacheRoom(ZIAContext* ctx, int64_t n, bool real, int64_t tableDoubles) {
  int64_t cap = 0;
  int64_t* w = Record(ctx, &cap);
  if (!w || n < 1 || tableDoubles < 0 || tableDoubles > cap) return nullptr;
  int64_t free = -1;
  for (int64_t i = 0; i < ZIA_DFT_CACHE_SLOTS && free < 0; ++i)
    if (Slot(w, i)[kLength] == 0) free = i;
  if (free < 0 || w[kUsed] > cap - tableDoubles) {
    for (int64_t i = 0; i < ZIA_DFT_CACHE_SLOTS; ++i) Slot(w, i)[kLength] = 0;
    w[kUsed] = 0;
    free = 0;
  }
  int64_t* s = Slot(w, free);
  s[kLength] = n;
  s[kKind] = real ? 2 : 1;
  s[kOffset] = w[kUsed];
  s[kSize] = tableDoubles;
  w[kUsed] += tableDoubles;
  return Tables(w) + s[kOffset];
}

void ZIADftCacheEnsure(ZIAContext* ctx) {
  if (ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, nullptr)) return;
  int64_t cap = ctx->dataCapacity / 32;
  cap = cap < ZIA_DFT_CACHE_MAX_DOUBLES ? cap : ZIA_DFT_CACHE_MAX_DOUBLES;
  const int64_t words = ZIA_DFT_CACHE_HEADER_WORDS + cap;
  // Only where the record leaves most of the free data stack free; a later call may try again.
  if (cap < 1024 || ctx->dataCapacity - ctx->dataUsed < 4 * words) return;
  void* data = nullptr;
  if (ZIA_ClientData(ctx, ZIA_DFT_CACHE_NAME, 8 * words, &data) != ZIA_OK) return;
  static_cast<int64_t*>(data)[kCapacity] = cap;  // the rest is zero: no entries, nothing used
}
