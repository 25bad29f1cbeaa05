/*
 * Locates the part of an object's payload that belongs to a given class, walking its embedded
 * parents with an explicit stack; the parent test tells where each level's parents stop.
 */
#include "engine/zia_object.h"

#include "engine/zia_value.h"

bool ZIAIsParentElement(const int64_t* e) {
  return ZIAObjIsClassObject(e) && !ZIAObjIsVarRef(e) && ZIAObjKindWord(e) == ZIAElemKeyId(e);
}

int ZIAFindObjectParent(ZIAContext* ctx, const int64_t* payload, int64_t nWords, int64_t objectClass,
                        int64_t classKey, int64_t* outWordOffset, int64_t* outWords) {
  (void)ctx;
  // Must precede the equality test, which would otherwise accept class 0 when asked for class 0.
  if (objectClass == 0) return ZIA_ERR_WRONG_TYPE;
  if (objectClass == classKey) {
    *outWordOffset = 0;
    *outWords = nWords;
    return ZIA_OK;
  }
  // Depth-first walk; each level keeps its cursor and end.
  constexpr int kMaxDepth = 32;
  const int64_t* cursor[kMaxDepth];
  const int64_t* end[kMaxDepth];
  int level = 0;
  cursor[0] = payload;
  end[0] = payload + nWords;
  while (level >= 0) {
    const int64_t* e = cursor[level];
    if (e >= end[level] || !ZIAIsParentElement(e)) {
      --level;  // the first element that is no parent ends the level
      continue;
    }
    // Stepping past e before descending lets the walk resume at its next sibling.
    cursor[level] = ZIAElemNext(e);
    if (ZIAObjKindWord(e) == classKey) {
      *outWordOffset = ZIAElemPayload(e) - payload;
      *outWords = ZIAObjPayloadWords(e);
      return ZIA_OK;
    }
    // A match at the 32nd level is still found; only descending below it fails.
    if (level + 1 >= kMaxDepth) return ZIA_ERR_DATA_OVERFLOW;
    ++level;
    cursor[level] = ZIAElemPayload(e);
    end[level] = ZIAElemPayload(e) + ZIAObjPayloadWords(e);
  }
  return ZIA_ERR_UNDEF_FIELD;
}

