// Functions kept as compiled code in the program's constant data and run in place (program-counter area kind
// 5). Their source is numerics/stored/<name>.zia; the build compiles it with tools/zia_storecode into a
// generated source of this library, and a test compiles it again and compares.
#pragma once
#include <cstdint>
#include "engine/zia_base.h"

enum ZIAStoredFunction : int {
  ZIA_STORED_ODE_W_EVENTS,  // ode_w_events: explicit Runge-Kutta with events, time events and the past solution
  ZIA_STORED_ODE23S,        // ode23s: Rosenbrock 2(3) with events
  ZIA_STORED_COUNT,
};

extern const ZIAUnit kZIAStoredUnits[];
extern const int64_t kZIAStoredUnitCount;
extern const int64_t kZIAStoredHeaders[ZIA_STORED_COUNT];

// Binds the stored code as the engine's static area.
void ZIABindStoredCode();
