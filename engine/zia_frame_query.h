// Call frames on the descriptor stack and the queries that only read them.
// A frame is 22 fixed words followed by its slots; its position is the word index of word 0.
#pragma once
#include <atomic>

#include "engine/zia_frame.h"


constexpr int64_t ZIA_FRAME_KIND_FROM_HOST = 0;
constexpr int64_t ZIA_FRAME_KIND_BASE = ZIA_FRAME_BASE_WORKSPACE;
// Each name of a variable-name table takes one entry of this many bytes, NUL-padded (a name of exactly this
// length has no terminator).
constexpr int64_t ZIA_VAR_NAME_BYTES = 32;
// Slots are signed 16-bit operands of the code: a variable-name table holds at most this many names.
constexpr int64_t ZIA_MAX_VAR_NAMES = 32767;
constexpr int64_t ZIA_VAR_NAME_WORDS = 4;
constexpr int64_t ZIA_VALUE_DESC_WORDS = 3;

inline bool ZIAFramePositionValid(const ZIAContext* c, int64_t position) {
  return position >= 0 && position <= c->descUsed - ZIA_FRAME_FIXED_WORDS;  // no sum to overflow
}
inline bool ZIAFrameFromHost(const int64_t* frame) { return frame[ZIA_FR_RETURN_KIND] == ZIA_FRAME_KIND_FROM_HOST; }
inline bool ZIAFrameIsBase(const int64_t* frame) { return frame[ZIA_FR_RETURN_KIND] == ZIA_FRAME_KIND_BASE; }
// True when the frame's catch handler takes an error; a security violation passes over sandboxed frames.
inline bool ZIAFrameTakesError(const int64_t* frame, bool securityViolation) {
  return frame[ZIA_FR_CATCH_KIND] != ZIA_AREA_NONE && !(securityViolation && frame[ZIA_FR_SANDBOX]);
}
// Values a taking frame keeps above its fixed words: those of its enclosing blocks and of its own code.
inline int64_t ZIAFrameKeptValues(const int64_t* frame) {
  // Both words are counts the restore bounds; the sum is taken without overflow for any others.
  int64_t kept = 0;
  if (__builtin_add_overflow(frame[ZIA_FR_CATCH_DEPTH], frame[ZIA_FR_CODE_VALUES], &kept)) return INT64_MAX;
  return kept > 0 ? kept : 0;
}

// Address of the 32-byte name (NUL-padded, not terminated when 32 long) of local variable `varIndex` of the
// innermost frame that has variables; null when there is none or the frame keeps no names.
const char* ZIAGetName(ZIAContext* ctx, int64_t varIndex);
// True when a function whose implementation is hidden is among the frames entered from code
// (always false with the ignore-private option). Past a few frames it first asks whether the function table
// holds a hidden function at all, so that an error deep in a recursion costs no walk of every frame.
bool ZIAIsInHiddenImplFunction(ZIAContext* ctx);
// Frames and table entries ZIAIsInHiddenImplFunction visited, for all engines of the process: what tests count.
inline std::atomic<int64_t> ZIAHiddenQuerySteps{0};
