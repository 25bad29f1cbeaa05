// Rearranging, copying and serializing stack objects. Everything works in place inside the two stacks.
#include <algorithm>
#include <cstring>
#include "engine/zia_value.h"

namespace {

// Rotates nWords words left by shift (word i receives word i + shift). When either part is short it goes
// through a small buffer and the long part moves in one memmove; otherwise std::rotate swaps blocks. Both
// walk memory in order: a rotation by cycles touches a large payload at strides, a cache miss a word.
void ZIARotateWordsLeft(int64_t* words, int64_t nWords, int64_t shift) {
  if (nWords <= 1) return;
  shift %= nWords;
  if (shift == 0) return;
  constexpr int64_t kBufferWords = 256;
  int64_t buffer[kBufferWords];
  const int64_t rest = nWords - shift;
  if (shift <= kBufferWords) {  // the short deep part goes to the top
    std::memcpy(buffer, words, size_t(ZIAWordsToBytes(shift)));
    std::memmove(words, words + shift, size_t(ZIAWordsToBytes(rest)));
    std::memcpy(words + rest, buffer, size_t(ZIAWordsToBytes(shift)));
  } else if (rest <= kBufferWords) {  // the short top part goes to the bottom
    std::memcpy(buffer, words + shift, size_t(ZIAWordsToBytes(rest)));
    std::memmove(words + rest, words, size_t(ZIAWordsToBytes(shift)));
    std::memcpy(words, buffer, size_t(ZIAWordsToBytes(rest)));
  } else {
    std::rotate(words, words + shift, words + nWords);
  }
}

// Payload words of the top n objects (0 for n <= 0).
inline int64_t ZIATopPayloadWords(ZIAContext* ctx, int64_t n) { return n > 0 ? ZIAPayloadWordsAbove(ctx, n - 1) : 0; }

inline void ZIAMoveWords(int64_t* dst, const int64_t* src, int64_t nWords) {
  if (nWords > 0) std::memmove(dst, src, size_t(ZIAWordsToBytes(nWords)));
}

}  // namespace

int ZIA_RollObjectsN(ZIAContext* ctx, int64_t n, int64_t k) {
  if (k <= 0 || k >= n) return ZIA_OK;
  const int64_t allWords = ZIATopPayloadWords(ctx, n);
  const int64_t deepWords = allWords - ZIATopPayloadWords(ctx, n - k);  // the k deepest payloads
  ZIARotateWordsLeft(ZIADataStack(ctx) + ctx->dataUsed - allWords, allWords, deepWords);
  ZIARotateWordsLeft(ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * n, ZIA_DESC_WORDS * n, ZIA_DESC_WORDS * k);
  return ZIA_OK;
}

// The same stack as the rotations (n, n-1), ..., (2, 1), in time linear in n and the payload words: the
// payload words are reversed as one run, then each payload back into order, then the descriptors.
int ZIA_SwapObjects(ZIAContext* ctx, int64_t n) {
  if (n < 2) return ZIA_OK;
  if (n == 2) return ZIA_RollObjectsN(ctx, 2, 1);
  int64_t* desc = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * n;  // the deepest of the n
  int64_t allWords = 0;
  for (int64_t i = 0; i < n; ++i) allWords += ZIAObjPayloadWords(desc + ZIA_DESC_WORDS * i);
  int64_t* data = ZIADataStack(ctx) + ctx->dataUsed - allWords;
  std::reverse(data, data + allWords);
  // The top payload now lies deepest: walk the descriptors from the top down.
  for (int64_t i = n - 1; i >= 0; --i) {
    const int64_t nWords = ZIAObjPayloadWords(desc + ZIA_DESC_WORDS * i);
    std::reverse(data, data + nWords);
    data += nWords;
  }
  for (int64_t lo = 0, hi = n - 1; lo < hi; ++lo, --hi)
    std::swap_ranges(desc + ZIA_DESC_WORDS * lo, desc + ZIA_DESC_WORDS * (lo + 1), desc + ZIA_DESC_WORDS * hi);
  return ZIA_OK;
}

int ZIA_RemoveObjects(ZIAContext* ctx, int64_t k, int64_t n) {
  if (n <= 0) return ZIA_OK;
  const int64_t keptWords = ZIATopPayloadWords(ctx, k);
  const int64_t removedWords = ZIATopPayloadWords(ctx, k + n) - keptWords;
  int64_t* data = ZIADataStack(ctx) + ctx->dataUsed - keptWords;
  ZIAMoveWords(data - removedWords, data, keptWords);
  ctx->dataUsed -= removedWords;
  int64_t* desc = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * k;
  ZIAMoveWords(desc - ZIA_DESC_WORDS * n, desc, ZIA_DESC_WORDS * k);
  ctx->descUsed -= ZIA_DESC_WORDS * n;
  return ZIA_OK;
}

int ZIA_PickObjects(ZIAContext* ctx, int64_t depth, int64_t n) {
  if (n <= 0) return ZIA_OK;
  const int64_t aboveWords = ZIATopPayloadWords(ctx, depth);
  const int64_t blockWords = ZIATopPayloadWords(ctx, depth + n) - aboveWords;
  int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * n, blockWords);
  if (code) return code;
  // The copies go above the used counts, so source and destination never overlap.
  int64_t* data = ZIADataStack(ctx);
  std::memcpy(data + ctx->dataUsed, data + ctx->dataUsed - aboveWords - blockWords,
              size_t(ZIAWordsToBytes(blockWords)));
  ctx->dataUsed += blockWords;
  int64_t* desc = ZIADescStack(ctx);
  std::memcpy(desc + ctx->descUsed, desc + ctx->descUsed - ZIA_DESC_WORDS * (depth + n),
              size_t(ZIAWordsToBytes(ZIA_DESC_WORDS * n)));
  ctx->descUsed += ZIA_DESC_WORDS * n;
  return ZIA_OK;
}

int ZIA_DRollObjectNoCopy(ZIAContext* ctx, int64_t n) {
  if (n < 2) return ZIA_OK;
  int64_t* desc = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS * n;  // the deepest of the n
  const int64_t* top = ZIADescAt(ctx, 0);
  const int64_t topWords = ZIAObjPayloadWords(top);
  const int64_t otherWords = ZIATopPayloadWords(ctx, n) - topWords;
  int64_t* data = ZIADataStack(ctx) + ctx->dataUsed - topWords - otherWords;
  ZIAMoveWords(data + topWords, data, otherWords);  // the moved object's room ends up below, contents undefined
  int64_t moved[ZIA_DESC_WORDS];
  std::memcpy(moved, top, sizeof moved);
  ZIAMoveWords(desc + ZIA_DESC_WORDS, desc, ZIA_DESC_WORDS * (n - 1));
  std::memcpy(desc, moved, sizeof moved);
  return ZIA_OK;
}

int ZIA_RestoreObject(ZIAContext* ctx) {
  ctx->descUsed += ZIA_DESC_WORDS;
  ctx->dataUsed += ZIAObjPayloadWords(ZIADescAt(ctx, 0));
  return ZIA_OK;
}

// --- Serialized form --------------------------------------------------------------------------------------

int ZIA_GetStackObjectSize(ZIAContext* ctx, int64_t depth, int64_t* outWords) {
  if (outWords) *outWords = ZIAObjPayloadWords(ZIADescAt(ctx, depth)) + ZIA_ELEMENT_HEADER_WORDS;
  return ZIA_OK;
}

int ZIA_CopyStackObject(ZIAContext* ctx, int64_t depth, int64_t* buffer) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  const int64_t nWords = ZIAObjPayloadWords(desc);
  ZIASetObj(buffer, ZIAObjFlags(desc), nWords, ZIAObjKindWord(desc));  // pass-count bits included
  ZIASetElemKeyId(buffer, 0);
  ZIAMoveWords(ZIAElemPayload(buffer), ZIAPayloadAt(ctx, depth), nWords);
  return ZIA_OK;
}

int ZIA_PushObject(ZIAContext* ctx, const int64_t* buffer) {
  // Read the header first: the buffer may lie in the free part of the data stack that the payload takes.
  const int64_t flags = ZIAObjFlags(buffer), nWords = ZIAObjPayloadWords(buffer), kindWord = ZIAObjKindWord(buffer);
  if (nWords < 0) return ZIA_ERR_BAD_SIZE;
  int64_t* payload = nullptr;
  int code = ZIAReserveObject(ctx, flags, nWords, kindWord, &payload);
  if (code) return code;
  ZIAMoveWords(payload, ZIAElemPayload(buffer), nWords);
  return ZIA_OK;
}

// --- Scratch storage --------------------------------------------------------------------------------------

int ZIA_GetTemporaryStorage(ZIAContext* ctx, int64_t nWords, void** outPtr) {
  if (nWords < 0) return ZIA_ERR_BAD_SIZE;
  if (int code = ZIACheckStackRoom(ctx, 0, nWords)) return code;
  if (outPtr) *outPtr = ZIADataStack(ctx) + ctx->dataCapacity - nWords;
  return ZIA_OK;
}

int ZIA_GetAllTemporaryStorage(ZIAContext* ctx, int64_t* outBytes, void** outPtr) {
  if (outBytes) *outBytes = ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed);
  if (outPtr) *outPtr = ZIADataStack(ctx) + ctx->dataUsed;
  return ZIA_OK;
}
