// A test host: captures what the engine writes to fds 1 and 2, offers a controllable abort test and clock.
#pragma once
#include <string>
#include "engine/zia_registry.h"

struct ZIATestHost {
  std::string out, err;      // text written to fd 1 and fd 2
  int writeAnswer = 0;       // what the capture row answers for fds 1 and 2 (e.g. 303 to provoke errors)
  int abortAfterPolls = -1;  // abort test says yes once it has been asked this many times; -1 never
  int abortPolls = 0;
  double now = 0.0;          // seconds returned by the clock, advanced by the test
  double cpuNow = 0.0;       // the same for the CPU-time clock

  // Registers the capture table at the front and installs the abort test and the clock.
  int Install(ZIAContext* ctx);
  // Fills the capture table without registering it (for a start-up sequence that registers it).
  void FillRows();

  ZIAXFnStruct rows[2] = {};
};
