// Call frames on the descriptor stack and the queries that only read them.
// A frame is 22 fixed words followed by its slots; its position is the word index of word 0.
#pragma once
#include "engine/zia_context.h"

enum ZIAFrameWord : int64_t {
  ZIA_FRAME_RETURN_KIND = 0,     // caller's pc area kind; 0 entered from the host, 6 base workspace
  ZIA_FRAME_RETURN_OFFSET = 1,
  ZIA_FRAME_BACK_LINK = 2,       // this position minus the previous frame's position
  ZIA_FRAME_CATCH_KIND = 3,      // catch handler's area kind, 0 = no handler
  ZIA_FRAME_CATCH_OFFSET = 4,
  ZIA_FRAME_CATCH_DEPTH = 5,     // values of enclosing blocks kept when the handler takes an error
  ZIA_FRAME_OWN_CODE_VALUES = 6, // values just above the fixed part holding the frame's own code
  ZIA_FRAME_SUSPEND_KIND = 7,
  ZIA_FRAME_SUSPEND_OFFSET = 8,
  ZIA_FRAME_LIBRARY = 9,
  ZIA_FRAME_CLASS_KEY = 10,      // class of the running method, 0 for a plain function
  ZIA_FRAME_VAR_COUNT = 11,
  ZIA_FRAME_NARGOUT = 12,
  ZIA_FRAME_NARGIN = 13,
  ZIA_FRAME_OUTPUTS = 14,
  ZIA_FRAME_NAMED_SLOTS = 15,    // capacity of named slots, 0 for ordinary frames
  ZIA_FRAME_RECALL_EXT = 16,
  ZIA_FRAME_SANDBOX = 17,
  ZIA_FRAME_LINE = 18,           // current line, -1 unknown
  ZIA_FRAME_FUNCTION = 19,       // function-table index, -1 no function, -2 inline function
  ZIA_FRAME_DEBUGGER = 20,
  ZIA_FRAME_NAMES = 21,          // where the variable names are, see ZIAGetName
  ZIA_FRAME_FIXED_WORDS = 22,    // first slot
};

constexpr int64_t ZIA_FRAME_KIND_FROM_HOST = 0;
constexpr int64_t ZIA_FRAME_KIND_BASE = 6;
constexpr int64_t ZIA_VAR_NAME_BYTES = 32;
constexpr int64_t ZIA_VAR_NAME_WORDS = 4;
constexpr int64_t ZIA_VALUE_DESC_WORDS = 3;

inline int64_t* ZIAFrameAt(ZIAContext* c, int64_t position) { return ZIADescStack(c) + position; }
// True when the 22 fixed words at `position` lie inside the used descriptor stack.
inline bool ZIAFramePositionValid(const ZIAContext* c, int64_t position) {
  return position >= 0 && position + ZIA_FRAME_FIXED_WORDS <= c->descUsed;
}
// Fixed part: the 22 words and the slots, or the slots and their names for a frame with named slots.
inline int64_t ZIAFrameFixedWords(const int64_t* frame) {
  const int64_t named = frame[ZIA_FRAME_NAMED_SLOTS];
  return named > 0 ? ZIA_FRAME_FIXED_WORDS + (1 + ZIA_VAR_NAME_WORDS) * named
                   : ZIA_FRAME_FIXED_WORDS + frame[ZIA_FRAME_VAR_COUNT];
}
inline int64_t ZIAFrameSlotCount(const int64_t* frame) {
  const int64_t named = frame[ZIA_FRAME_NAMED_SLOTS];
  return named > 0 ? named : frame[ZIA_FRAME_VAR_COUNT];
}
inline bool ZIAFrameFromHost(const int64_t* frame) { return frame[ZIA_FRAME_RETURN_KIND] == ZIA_FRAME_KIND_FROM_HOST; }
inline bool ZIAFrameIsBase(const int64_t* frame) { return frame[ZIA_FRAME_RETURN_KIND] == ZIA_FRAME_KIND_BASE; }

// Address of the 32-byte name (NUL-padded, not terminated when 32 long) of local variable `varIndex` of the
// innermost frame that has variables; null when there is none or the frame keeps no names.
const char* ZIAGetName(ZIAContext* ctx, int64_t varIndex);
// True when a function whose implementation is hidden is among the frames entered from code
// (always false with the ignore-private option).
bool ZIAIsInHiddenImplFunction(ZIAContext* ctx);
