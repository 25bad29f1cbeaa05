// The simplex search row in a whole engine, stepped by hand: every step first runs with too little room and
// must then leave the stack as it found it, so that the step repeated after the block has grown makes each
// evaluation once; the run ends where the same search through the language ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "interp/full_engine.h"
#include "interp/resumable_steps.h"
#include "numerics/zia_simplex_search.h"

namespace {

void* Letter(char c) { return reinterpret_cast<void*>(uintptr_t(static_cast<unsigned char>(c))); }

struct SimplexSteps : ZIAResumableSteps {
  // Runs one entry of the row, growing its room until the entry succeeds.
  void StepAfterGrowth(int64_t nIn, int64_t nOut, char letter) {
    ZIAResumableSteps::StepAfterGrowth(&XF_FMinSearch, nIn, nOut, Letter(letter));
  }
  // The point the state row asks for: a vertex, or a point on the line through the centroid along the offset.
  void Point(double* x) {
    const double* st = reinterpret_cast<const double*>(ZIAPayloadAt(ctx, 0));
    const double* offset = reinterpret_cast<const double*>(ZIAPayloadAt(ctx, 1));
    const double* centroid = reinterpret_cast<const double*>(ZIAPayloadAt(ctx, 2));
    const double* simplex = reinterpret_cast<const double*>(ZIAPayloadAt(ctx, 4));
    const int state = int(st[0]);
    const int64_t k = int64_t(st[2]);
    const double t = state == 2 ? -1 : state == 3 ? -2 : 0.5;
    for (int i = 0; i < 2; ++i)
      x[i] = state == 1 || state == 5 ? simplex[i * 3 + k] : centroid[i] + t * offset[i];
  }
};

double Cost(const double* x) { return (x[0] - 1) * (x[0] - 1) + 2 * (x[1] + 3) * (x[1] + 3) + x[0] * x[1] / 4; }

TEST_F(SimplexSteps, EveryStepSurvivesTooLittleRoom) {
  // The same search through the language, for its evaluation count and its answer.
  ASSERT_EQ(Command("function y = h(x), fprintf('.'); y = (x(1) - 1)^2 + 2*(x(2) + 3)^2 + x(1)*x(2)/4; end\n"
                    "[x, f, c] = fminsearch(@h, [0 0]); fprintf('\\n%.17g %.17g\\n', x(1), x(2));"),
            0)
      << host.err;
  const std::string reference = host.out;
  const int64_t languageEvaluations = int64_t(reference.find('\n'));
  for (const bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descriptors" : "data");
    cutDesc = desc;
    const int64_t base = ctx->currentFrame, startDesc = ctx->descUsed;
    ASSERT_EQ(ZIA_PushString(ctx, 3, "abs"), 0);
    double* re = nullptr;
    ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 2, &re, nullptr), 0);
    re[0] = re[1] = 0;
    StepAfterGrowth(2, 3, 'm');
    int64_t evaluations = 0;
    while (ctx->currentFrame > base) {
      ZIA_CleanStack(ctx, ctx->currentFrame);
      double x[2];
      Point(x);
      ASSERT_EQ(ZIA_PushReal(ctx, Cost(x)), 0);
      ++evaluations;
      StepAfterGrowth(-2, 3, 'm');
    }
    EXPECT_EQ(evaluations, languageEvaluations);
    ASSERT_EQ(ctx->descUsed, startDesc + 3 * ZIA_DESC_WORDS);
    double* got = nullptr;
    int64_t rows = 0, cols = 0;
    ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &got, nullptr), 0);
    char* end = nullptr;
    const double x1 = std::strtod(reference.c_str() + languageEvaluations, &end);
    EXPECT_EQ(got[0], x1);
    EXPECT_EQ(got[1], std::strtod(end, nullptr));
    ZIA_RemoveObjects(ctx, 0, 3);
  }
}

}  // namespace
