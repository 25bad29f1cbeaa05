// Fake wall and processor clocks for a runtime's chrono function: each timer slot keeps the reading of the
// clock it was last reset on, and a reading is the chosen clock's time minus that. Tests move the clocks;
// the `spend` row lets handler code use processor time.
#pragma once
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "runtime/tv_runtime.h"

struct TVFakeClocks {
  double wall = 0;
  double cpu = 0;
  double slots[16] = {};  // the engine's four slots, then the runtime's
  ZIAXFnStruct rows[2] = {};

  static double Read(void* stamp, int cpuTime, int reset, void* data) {
    auto* self = static_cast<TVFakeClocks*>(data);
    const double now = cpuTime ? self->cpu : self->wall;
    double* s = static_cast<double*>(stamp);
    const double elapsed = now - *s;
    if (reset) *s = now;
    return elapsed;
  }

  // spend(t[, v]): advances the processor clock by t seconds; gives v (when an output is asked for).
  static int Spend(ZIAContext* e, int64_t nIn, int64_t nOut, void* param) {
    double value = 0, t = 0;
    if (nIn == 2)
      if (int code = ZIA_PopReal(e, &value)) return code;
    if (int code = ZIA_PopReal(e, &t)) return code;
    static_cast<TVFakeClocks*>(param)->cpu += t;
    return nOut != 0 ? ZIA_PushReal(e, value) : 0;
  }

  // Installs the clocks as the runtime's chrono function and registers the spend row.
  int Install(TV_struct* tv) {
    TV_InstallChronoFunction(tv, &Read, slots, sizeof(double), this);
    rows[0].function = &Spend;
    rows[0].parameter = this;
    std::strcpy(rows[0].name, "spend");
    rows[0].flags[0] = 1;
    rows[0].flags[1] = 2;
    rows[0].flags[2] = 0;
    rows[0].flags[3] = 1;
    rows[1] = ZIAXFnStruct{};
    return ZIA_AddExtensionFunctions(TVEngine(tv), rows, true);
  }
};
