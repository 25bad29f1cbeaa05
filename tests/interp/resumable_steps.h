// Steps of a resumable row called directly: the data or descriptor stack is cut to a few free words so that
// the step fails, then given back; each failure must be a memory code that changed nothing, and the step must
// succeed once it has room. The function's frame a step sets up is ended by hand (EndCall).
#pragma once
#include <gtest/gtest.h>

#include "engine/zia_registry.h"
#include "interp/full_engine.h"
#include "support/engine_fixture.h"

struct ZIAResumableSteps : ZIAFullEngine {
  bool cutDesc = false;  // cut the descriptor stack instead of the data stack
  int64_t base = -1;     // the frame the calls return to

  // Cuts the chosen stack to `spare` free words; gives the old capacity back.
  int64_t Cut(int64_t spare) {
    int64_t& capacity = cutDesc ? ctx->descCapacity : ctx->dataCapacity;
    const int64_t old = capacity;
    capacity = (cutDesc ? ctx->descUsed : ctx->dataUsed) + spare;
    return old;
  }
  // Runs one entry of the row with 0, 1, 2, ... spare words until it succeeds.
  // A failure changes nothing, so one snapshot serves every try (compared through a reused buffer).
  void StepAfterGrowth(ZIAXFn row, int64_t nIn, int64_t nOut, void* param = nullptr, int64_t maxSpare = 1024) {
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    for (int64_t spare = 0; spare < maxSpare; ++spare) {
      const int64_t old = Cut(spare);
      const int code = row(ctx, nIn, nOut, param);
      (cutDesc ? ctx->descCapacity : ctx->dataCapacity) = old;
      if (code == ZIA_OK) return;
      ASSERT_TRUE(ZIAIsMemoryError(code)) << code;
      ASSERT_TRUE(ZIAUnchangedSince(ctx, before)) << "spare " << spare << " code " << code;
    }
    FAIL() << "the step never found room";
  }
  // Ends the call a successful step set up: its frame and arguments go.
  void EndCall() {
    ASSERT_GT(ctx->currentFrame, base);
    ZIA_CleanStack(ctx, ctx->currentFrame);
    ASSERT_EQ(ctx->currentFrame, base);
  }
};
