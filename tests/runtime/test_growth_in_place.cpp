// A runtime block grown in place: nothing the runtime or its host keeps goes stale.
#include <gtest/gtest.h>

#include <string>

#include "runtime/tv_exec.h"
#include "runtime_fixture.h"

namespace {

double ReadClock(void*, int, int, void*) { return 0.0; }
int NeverAbort(void*) { return 0; }

TEST(GrowthInPlace, AHundredfoldKeepsEveryPointerTheRuntimeAndHostHold) {
  constexpr int64_t kStart = 1 << 20;
  TVTestBlock b;
  ASSERT_EQ(b.Start(kStart), 0);
  int64_t id = 0;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure("figure \"A\"\ndraw plot([1 2 3], [4 5 6])\n", &id));
  TVRecordingPlot plot;
  b.Install(&plot);
  int hostFigure = 0;
  TV_SetFigureData(b.tv, id, &hostFigure);
  double slots[8] = {};
  TV_InstallChronoFunction(b.tv, &ReadClock, slots, sizeof(double), nullptr);
  TV_SetAbortCallback(b.tv, &NeverAbort, nullptr);
  ASSERT_EQ(b.Command("keep = 1:5;"), 0);
  ZIAContext* const engine = b.engine();
  TV_struct* const tv = b.tv;
  const ZIAXFnStruct* const firstRow = ZIA_GetExtensionFunctionInd(engine, 0);
  const ZIAXFn firstFunction = firstRow->function;

  // Every region in turn, until the block is a hundred times its first size.
  const int codes[] = {3, 10001, 1, 10006, 6, 10009, 4};
  for (int step = 0; b.mem.size < 100 * kStart; ++step)
    ASSERT_TRUE(TVExpandMem(&b.tv, codes[step % 7])) << step;
  EXPECT_EQ(b.tv, tv) << "grown in place";
  EXPECT_EQ(b.mem.base, static_cast<void*>(tv));
  EXPECT_EQ(b.engine(), engine);
  EXPECT_EQ(getZIAPtrCB(&b.tv), engine);
  EXPECT_EQ(tv->fnUserData.context, tv);
  EXPECT_EQ(engine->defaultClientData, &tv->fnUserData);
  EXPECT_EQ(tv->plotCB, &plot.callbacks);
  EXPECT_EQ(tv->plotData, plot.user());
  EXPECT_EQ(tv->timerSlots, reinterpret_cast<char*>(slots + 4));
  EXPECT_EQ(engine->abortFn, &NeverAbort);
  void* figure = nullptr;
  TV_GetFigure(tv, id, &figure);
  EXPECT_EQ(figure, &hostFigure);
  // The registered tables: the same rows, reached through the grown block.
  EXPECT_EQ(ZIA_GetExtensionFunctionInd(engine, 0)->function, firstFunction);
  EXPECT_STREQ(ZIA_GetExtensionFunctionInd(engine, 0)->name, firstRow->name);

  // Code, variables, documents and drawing still work.
  ASSERT_EQ(b.Command("fprintf('%d', sum(keep))"), 0);
  EXPECT_EQ(b.host.out, "15");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  plot.calls.clear();
  TV_DrawSubPlots(b.tv, id, false);
  EXPECT_FALSE(plot.calls.empty());
}

}  // namespace
