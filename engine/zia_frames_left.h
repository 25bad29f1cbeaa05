// A count of the frames left in this process, for checks that follow one frame, and the switch of the
// interpreter's depth watch.
#pragma once
#include <cstdint>

// Frames left (returns, unwinding, catches, thread switches) since the process started, so that a check that
// follows one frame tells it from a later frame at the same position.
extern uint64_t ZIAFramesLeft;

// Builds with assertions hold every instruction to the stack depth the code gives it (engine/zia_interp.cpp).
// Code that no compiler made (damaged saved states run on purpose) is not held to that rule: whatever passed
// the restore check runs or stops with an error, so tests that run such code turn the watch off.
extern bool ZIADepthWatchOff;
