// A count of the frames left in this process, for checks that follow one frame.
#pragma once
#include <cstdint>

// Frames left (returns, unwinding, catches, thread switches) since the process started, so that a check that
// follows one frame tells it from a later frame at the same position.
extern uint64_t ZIAFramesLeft;
