#include "builtins/zia_subs.h"

#include "builtins/zia_structs.h"
#include "compiler/zia_call.h"
#include "engine/zia_access.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_index.h"
#include "engine/zia_keys.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_string.h"

namespace {

bool IsListOrCell(const int64_t* d) {
  return ZIAObjIsCollection(d) && (ZIAObjKindWord(d) == ZIA_COLL_LIST || ZIAObjKindWord(d) == ZIA_COLL_CELL_ARRAY);
}

// The values subsref and subsasgn take as x.
bool IsSubsTarget(const int64_t* d) {
  if (ZIAObjIsCollection(d)) return IsListOrCell(d) || ZIAObjKindWord(d) == ZIA_COLL_STRUCT;
  return ZIAObjIsBinary(d) ? ZIAObjIsTypedArray(d) : ZIAObjIsPlainMatrix(d);
}

// The index type and the subs of the descriptor s at sDepth (x lies just below it). A structure s gets a
// copy of its subs field pushed on top (*outPushed 1); any other s is the subs itself and x tells the type.
// type holds the type's characters (*outTypeLength -1 when longer than any type). Nothing stays on failure.
int ReadDescriptor(ZIAContext* ctx, int64_t sDepth, char (&type)[3], int64_t* outTypeLength, int64_t* outPushed) {
  *outPushed = 0;
  if (!ZIA_IsStruct(ctx, sDepth)) {
    const int64_t* x = ZIADescAt(ctx, sDepth + 1);
    const char* shorthand = IsListOrCell(x) ? "{}" : ZIAObjIsCollection(x) ? "." : "()";
    *outTypeLength = shorthand[1] ? 2 : 1;
    type[0] = shorthand[0], type[1] = shorthand[1], type[2] = 0;
    return ZIA_OK;
  }
  const int64_t typeKey = ZIA_FindKey(ctx, "type", 4), subsKey = ZIA_FindKey(ctx, "subs", 4);
  if (typeKey == 0 || subsKey == 0) return ZIA_ERR_UNDEF_FIELD;
  const bool array = ZIAObjKindWord(ZIADescAt(ctx, sDepth)) == ZIA_COLL_STRUCT_ARRAY;
  const auto pushField = [&](int64_t keyId) {  // s is one deeper after each push
    const int64_t depth = sDepth + *outPushed;
    return array ? ZIA_PushFieldFromStructArray(ctx, depth, 1, keyId) : ZIA_PushFieldFromStruct(ctx, depth, keyId);
  };
  if (int code = pushField(typeKey)) return code;
  int64_t length = 0;
  int code = ZIA_GetString(ctx, 0, type, sizeof type, &length);
  ZIA_RemoveObjects(ctx, 0, 1);
  if (code == ZIA_ERR_OBJ_TOO_LARGE) {
    length = -1;
  } else if (code) {
    return code;
  }
  *outTypeLength = length;
  if ((code = pushField(subsKey))) return code;
  *outPushed = 1;
  return ZIA_OK;
}

// Pushes the index values of the subs at subsDepth: the elements of a list or cell array, else the subs
// itself. A ":" string is a colon: it sets bit k of the mask for position k and pushes nothing; any other
// string gives ZIA_ERR_BAD_INDEX_TYPE. At most 16 positions (104). Nothing stays on failure.
int GatherIndices(ZIAContext* ctx, int64_t subsDepth, int64_t* outCount, uint32_t* outMask, int64_t* outPushed) {
  *outCount = 0, *outMask = 0, *outPushed = 0;
  const bool listed = IsListOrCell(ZIADescAt(ctx, subsDepth));
  int64_t count = 1;
  if (listed)
    if (int code = ZIAGetCellArrayOrStruct(ctx, subsDepth, ZIA_FILTER_CELL, nullptr, nullptr, &count, nullptr, nullptr))
      return code;
  if (count > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  uint32_t mask = 0;
  int64_t pushed = 0;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t depth = subsDepth + pushed;
    int code = listed ? ZIA_PushElFromList(ctx, depth, k + 1) : ZIA_PickObjects(ctx, depth, 1);
    if (!code && ZIA_IsCharArray(ctx, 0)) {
      char text[2];
      int64_t length = 0;
      const bool colon = ZIA_GetString(ctx, 0, text, sizeof text, &length) == ZIA_OK && length == 1 && text[0] == ':';
      ZIA_RemoveObjects(ctx, 0, 1);
      if (colon) mask |= 1u << k;
      else code = ZIA_ERR_BAD_INDEX_TYPE;
    } else if (!code) {
      ++pushed;
    }
    if (code) {
      ZIA_RemoveObjects(ctx, 0, pushed);
      return code;
    }
  }
  *outCount = count, *outMask = mask, *outPushed = pushed;
  return ZIA_OK;
}

bool IsIndexType(const char* type, int64_t length) {
  return length == 2 && ((type[0] == '(' && type[1] == ')') || (type[0] == '{' && type[1] == '}'));
}

int64_t FrameLibrary(ZIAContext* ctx) {
  return ctx->currentFrame < 0 ? 0 : ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY];
}

}  // namespace

int MS_subsref(ZIAContext* ctx) {
  // [x, s]
  if (!IsSubsTarget(ZIADescAt(ctx, 1))) return ZIA_ERR_WRONG_ARG_TYPE;
  char type[3];
  int64_t typeLength = 0, c = 0;
  if (int code = ReadDescriptor(ctx, 0, type, &typeLength, &c)) return code;
  // [x, s, subs?]; c counts the subs copy.
  if (typeLength == 1 && type[0] == '.') {
    if (c == 0) return MS_GetField(ctx);  // [x, name]
    ZIA_RollObjectsN(ctx, 3, 1);          // [s, subs, x]
    ZIA_RollObjectsN(ctx, 2, 1);          // [s, x, subs]
    if (int code = MS_GetField(ctx)) {
      ZIA_RollObjectsN(ctx, 2, 1);
      ZIA_RollObjectsN(ctx, 3, 2);
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    return ZIA_RemoveObjects(ctx, 1, 1);  // [field]
  }
  int code = IsIndexType(type, typeLength) ? ZIA_OK : ZIA_ERR_UNKNOWN_OPT;
  int64_t count = 0, m = 0;
  uint32_t mask = 0;
  if (!code) code = GatherIndices(ctx, 0, &count, &mask, &m);
  if (code) {
    ZIA_RemoveObjects(ctx, 0, c);
    return code;
  }
  // [x, s, subs?, i1 .. im] -> [s, subs?, x, i1 .. im]: x right below its indices.
  const int64_t n = m + 2 + c;
  ZIA_RollObjectsN(ctx, n, 1);
  ZIA_RollObjectsN(ctx, m + 1, m);
  code = type[0] == '(' ? MS_extractmat(ctx, count, mask, 0, FrameLibrary(ctx), 1)
                        : MS_extractarrayel(ctx, 0, count, mask, 0);
  if (code) {
    ZIA_RollObjectsN(ctx, m + 1, 1);
    ZIA_RollObjectsN(ctx, n, n - 1);
    ZIA_RemoveObjects(ctx, 0, m + c);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 1 + c);
}

int MS_subsasgn(ZIAContext* ctx, int64_t library) {
  // [x, s, v]
  if (!IsSubsTarget(ZIADescAt(ctx, 2))) return ZIA_ERR_WRONG_ARG_TYPE;
  char type[3];
  int64_t typeLength = 0, c = 0;
  if (int code = ReadDescriptor(ctx, 1, type, &typeLength, &c)) return code;
  // [x, s, v, subs?]
  if (typeLength == 1 && type[0] == '.') {
    if (c == 0) return MS_SetField(ctx);  // [x, name, v]
    ZIA_RollObjectsN(ctx, 4, 1);          // [s, v, subs, x]
    ZIA_RollObjectsN(ctx, 3, 2);          // [s, x, v, subs]
    ZIA_RollObjectsN(ctx, 2, 1);          // [s, x, subs, v]
    if (int code = MS_SetField(ctx)) {
      ZIA_RollObjectsN(ctx, 2, 1);
      ZIA_RollObjectsN(ctx, 3, 1);
      ZIA_RollObjectsN(ctx, 4, 3);
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    return ZIA_RemoveObjects(ctx, 1, 1);  // [x']
  }
  ZIA_RollObjectsN(ctx, 1 + c, c);  // [x, s, subs?, v]: the value on top
  int code = IsIndexType(type, typeLength) ? ZIA_OK : ZIA_ERR_UNKNOWN_OPT;
  int64_t count = 0, m = 0;
  uint32_t mask = 0;
  if (!code) code = GatherIndices(ctx, 1, &count, &mask, &m);
  if (code) {
    ZIA_RollObjectsN(ctx, 1 + c, 1);
    ZIA_RemoveObjects(ctx, 0, c);
    return code;
  }
  // [x, s, subs?, v, i1 .. im] -> [s, subs?, v, i1 .. im, x], the inputs of the sequence below; s and the
  // subs copy are left under its result and go with its frame.
  const int64_t n = m + 3 + c;
  ZIA_RollObjectsN(ctx, n, 1);
  const bool paren = type[0] == '(';
  ZIAUnit words[16];
  int64_t nUnits = 0;
  const auto put = [&](int64_t word) { words[nUnits++] = ZIAUnit(word); };
  put(ZIA_OP_setVar), put(0);                  // x -> local 0
  put(ZIA_OP_refVarForAssign), put(0);         // an assignment chain on it
  put(ZIA_OP_roll), put(m + 1), put(m);        // v ref i1 .. im
  if (paren) {
    put(ZIA_OP_assignChainIndex), put(count), put(mask);
  } else {
    put(ZIA_OP_indexBrace), put(count), put(mask);
    put(ZIA_OP_assignChain);
  }
  put(ZIA_OP_getVar), put(0);
  code = ZIAPushAsmCode(ctx, words, nUnits, n, 1, 1, library, true);
  if (code) {
    ZIA_RollObjectsN(ctx, n, n - 1);
    ZIA_RemoveObjects(ctx, 0, m);
    ZIA_RollObjectsN(ctx, 1 + c, 1);
    ZIA_RemoveObjects(ctx, 0, c);
  }
  return code;
}

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int ZIARtSubsref(ZIAContext* c, Args) { return MS_subsref(c); }
int ZIARtSubsasgn(ZIAContext* c, Args) { return MS_subsasgn(c, FrameLibrary(c)); }
}  // namespace

void ZIABindSubsRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_subsref, ZIARtSubsref},
      {ZIA_RT_MS_subsasgn, ZIARtSubsasgn},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
