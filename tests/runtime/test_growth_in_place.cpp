// A runtime block grown in place: nothing the runtime or its host keeps goes stale, and handlers that run out
// of memory go on where they ran short, without a word on standard error.
#include <gtest/gtest.h>

#include <string>

#include "runtime/tv_exec.h"
#include "runtime/tv_varstore.h"
#include "runtime_fixture.h"

namespace {

int CountOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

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
  EXPECT_EQ(b.host.err, "") << "growth is silent";
}

// An engine growth far larger than the regions behind the engine, in a block reserved up to a large cap: the
// plot blocks and the variable store move past their old places, and only what they use is copied. Their free
// space is marked beforehand; at the new place it reads as the fresh memory it is.
TEST(GrowthInPlace, AnEngineGrowthCopiesOnlyTheUsedPartsOfTheRegionsBehind) {
  TVTestBlock b;
  b.maxBytes = int64_t(1) << 30;
  ASSERT_EQ(b.Start(1 << 20), 0);
  if (b.mem.reserved == 0) GTEST_SKIP() << "no address space reserved";
  int64_t id = 0;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure("variable v\ninit v = 1:1000\nfigure \"A\"\ndraw plot(v(1:3))\n", &id));
  // Regions of several megabytes behind the engine, mostly free.
  while (b.tv->plotAreaSize < (8 << 20)) ASSERT_TRUE(TVExpandMem(&b.tv, TV_ERR_PLOT_OVERFLOW));
  while (b.tv->varAreaSize < (8 << 20)) ASSERT_TRUE(TVExpandMem(&b.tv, TV_ERR_VAR_TOO_LARGE_FOR_UNDO));
  const std::vector<int64_t> kinds = b.ListKinds(id);
  ASSERT_FALSE(kinds.empty());

  constexpr unsigned char kMark = 0x5a;
  auto freePlot = [&](double** list, int64_t* bytes) {
    int64_t capacity = 0;
    TVGetPlotFreeBlock(TVPlotArea(b.tv), list, &capacity, false, nullptr);
    *bytes = capacity * 8;
  };
  auto usedHeap = [&] {
    auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS));
    int64_t groupWords = 0, used = 0;
    TVV_SavedExtent(vars, &groupWords, &used);
    const int64_t* heap = reinterpret_cast<int64_t*>(vars) + vars->heapStart;
    return std::vector<int64_t>(heap, heap + used);
  };
  auto freeHeap = [&](char** tail, int64_t* bytes) {
    auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS));
    int64_t groupWords = 0, used = 0;
    TVV_SavedExtent(vars, &groupWords, &used);
    // The free block after the last used one: two header words, then its payload.
    *tail = reinterpret_cast<char*>(reinterpret_cast<int64_t*>(vars) + vars->heapStart + used + 2);
    *bytes = 8 * (vars->heapWords - used - 2);
  };
  auto marked = [&](const char* p, int64_t bytes) {
    int64_t n = 0;
    for (int64_t k = 0; k < bytes; ++k) n += static_cast<unsigned char>(p[k]) == kMark;
    return n;
  };
  const std::vector<int64_t> values = usedHeap();
  ASSERT_GT(values.size(), 1000u);
  double* plotFree = nullptr;
  char* heapFree = nullptr;
  int64_t plotBytes = 0, heapBytes = 0;
  freePlot(&plotFree, &plotBytes);
  freeHeap(&heapFree, &heapBytes);
  ASSERT_GT(plotBytes, 4 << 20);
  ASSERT_GT(heapBytes, 4 << 20);
  std::memset(plotFree, kMark, size_t(plotBytes));
  std::memset(heapFree, kMark, size_t(heapBytes));

  // The engine asks for three times the block: everything behind it lands in fresh memory.
  const int64_t oldSize = TVCurrentSize(b.tv);
  TVEngine(b.tv)->shortfallBytes = 3 * oldSize;
  TV_struct* const before = b.tv;
  ASSERT_TRUE(TVExpandMem(&b.tv, ZIA_ERR_DATA_OVERFLOW));
  ASSERT_EQ(b.tv, before) << "grown in place";
  ASSERT_GE(TVRegionStart(b.tv, TV_REGION_PLOT) - reinterpret_cast<char*>(b.tv), oldSize);

  freePlot(&plotFree, &plotBytes);
  freeHeap(&heapFree, &heapBytes);
  EXPECT_EQ(marked(reinterpret_cast<const char*>(plotFree), plotBytes), 0) << "free plot blocks were copied";
  EXPECT_EQ(marked(heapFree, heapBytes), 0) << "the store's free heap was copied";
  // What is in use came along: the display list and the store's values, which stay sound; drawing goes on.
  EXPECT_EQ(b.ListKinds(id), kinds);
  EXPECT_EQ(usedHeap(), values);
  auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS));
  EXPECT_TRUE(TVV_CheckRestored(vars, b.tv->varAreaSize, b.engine()));
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_EQ(b.ListKinds(id), kinds);
}

// Handlers that need far more than the block holds: the engine's stacks (make), the display list (draw), the
// variable store (init). Each prints a mark per attempt.
TEST(GrowthInPlace, HandlersOutOfMemoryRunOnceAndSilently) {
  struct Case {
    const char* what;
    const char* doc;
  };
  const Case cases[] = {
      {"make", "variable y\nfunctions {@\nfunction r = mk()\n  fprintf('run\\n');\n  r = ones(1, 4e5);\nend\n@}\n"
               "make y = mk()\nfigure \"A\"\ndraw plot(y(1:3))\n"},
      {"draw", "functions {@\nfunction dr()\n  fprintf('run\\n');\n  plot(1:4e5, rand(1, 4e5));\nend\n@}\n"
               "figure \"A\"\ndraw dr()\n"},
      {"init", "variable big\nfunctions {@\nfunction r = mk()\n  fprintf('run\\n');\n  r = rand(700);\nend\n@}\n"
               "init big = mk()\nfigure \"A\"\ndraw plot(big(1, 1:3))\n"},
      // A document variable the handler's own code reads, after a call that prints: each read takes the
      // name, the last ones short of room.
      {"read", "variable big, n\nfunctions {@\nfunction r = note()\n  fprintf('run\\n');\n  r = 0;\nend\n"
               "function r = said(r)\n  fprintf('n %d\\n', r);\nend\n@}\ninit big = ones(1, 5e4)\n"
               "init n = said(note() + numel([big, big, big, big, big, big, big, big]))\nfigure \"A\"\n"
               "draw plot(1:3, [1 2 3] * n)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler's runs in a block large enough from the start, then from a small one.
    TVTestBlock roomy;
    ASSERT_EQ(roomy.Start(256 << 20), 0);
    int64_t id = 0;
    ASSERT_NO_FATAL_FAILURE(roomy.LoadOneFigure(c.doc, &id));
    const int runs = CountOf(roomy.host.out, "run");
    TVTestBlock b;
    b.inPlace = true;
    ASSERT_EQ(b.Start(1 << 20), 0);
    ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(c.doc, &id));
    // The block grows where each allocation runs short: the handler runs as often as in the roomy block.
    EXPECT_EQ(CountOf(b.host.out, "run"), runs) << b.host.out;
    EXPECT_EQ(b.host.out, roomy.host.out);
    EXPECT_EQ(b.host.err, "");
    EXPECT_GT(b.mem.size, 3 << 20);
  }
}

// Extension rows short of room. A row that leaves its inputs as they were runs again once the block has grown
// where it lies; one that took them first cannot, and its error reaches the code (run again, it would take
// whatever lay below for its inputs).
int gRowCalls = 0;
int AskForRoom(ZIAContext* ctx) {
  ctx->shortfallBytes = int64_t(1) << 20;
  return ZIA_ERR_DATA_OVERFLOW;
}
int KeepsInputs(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (++gRowCalls == 1) return AskForRoom(ctx);
  double sum = 0;
  for (int64_t k = 0; k < nIn; ++k) {
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int code = ZIA_GetMatrix(ctx, k, &rows, &cols, &re, &im)) return code;
    sum += re[0];
  }
  ZIA_RemoveObjects(ctx, 0, nIn);
  return ZIA_PushReal(ctx, sum);
}
int TakesInputs(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  ++gRowCalls;
  ZIA_RemoveObjects(ctx, 0, nIn);
  return AskForRoom(ctx);
}

TEST(GrowthInPlace, ARowShortOfRoomRunsAgainOnlyWithItsInputs) {
  ZIAXFnStruct rows[] = {
      {KeepsInputs, nullptr, 0, "keepsinputs", {2, 2, 1, 1}, {}},
      {TakesInputs, nullptr, 0, "takesinputs", {2, 2, 1, 1}, {}},
      {},
  };
  const struct {
    const char* command;
    int calls;
    int code;
    const char* out;
  } cases[] = {
      {"fprintf('%g', 5 + keepsinputs(1, 2))", 2, 0, "8"},
      {"fprintf('%g', 5 + takesinputs(1, 2))", 1, ZIA_ERR_DATA_OVERFLOW, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TVTestBlock b;
    b.inPlace = true;
    ASSERT_EQ(b.Start(1 << 20), 0);
    ASSERT_EQ(ZIA_AddExtensionFunctions(b.engine(), rows, false), 0);
    const int64_t before = b.mem.size;
    gRowCalls = 0;
    EXPECT_EQ(b.Command(c.command), c.code);
    EXPECT_EQ(gRowCalls, c.calls);
    EXPECT_EQ(b.host.out, c.out);
    EXPECT_EQ(b.mem.size > before, c.code == 0);
    EXPECT_EQ(b.engine()->currentFrame, 0);
  }
}

// A handler whose need cannot be met: the error is reported once, with the handler, and the block stays
// within its cap; the engine goes on.
TEST(GrowthInPlace, HandlerBeyondTheCapReportsTheFailure) {
  TVTestBlock b;
  b.maxBytes = 4 << 20;
  ASSERT_EQ(b.Start(1 << 20), 0);
  int64_t id = 0;
  ASSERT_EQ(b.Load("figure \"A\"\ndraw plot(1:1e6, rand(1, 1e6))\n", &id), 0);
  TV_ResetTVFile(&b.tv, id);
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 1), 0);
  int64_t figure = -1;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &figure, TV_REC_FIGURE), 0);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, figure, true), 0);
  TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
  b.host.err.clear();
  EXPECT_NE(TV_MakeSubPlots(&b.tv, id), 0);
  EXPECT_EQ(CountOf(b.host.err, "in draw handler"), 1) << b.host.err;
  EXPECT_LE(CountOf(b.host.err, "TV memory expanded"), 1) << b.host.err;
  EXPECT_LE(b.mem.size, 4 << 20);
  ASSERT_EQ(b.Command("fprintf('%d', 1 + 1)"), 0);
  EXPECT_EQ(b.host.out, "2");
}

// Drawings whose data are far larger than the starting block: the first attempt runs out of room once, the
// block grows once for all of the drawing's needs, and the second attempt draws. Growth is silent.
TEST(GrowthInPlace, DrawHandlerNeedingFarMoreThanTheBlockRunsAtMostTwice) {
  struct Case {
    const char* drawing;
    int64_t cap;  // growth cap of the block (0: physical memory)
  };
  const Case cases[] = {
      {"plot(1:3e6)", 0},                      // a range made on the data stack, then the list
      {"x = rand(1, 2e6); plot(x)", 0},        // a local variable, then the list
      {"image(rand(1200))", 0},                // a matrix, then an image element
      {"plot(1:1e6, rand(1, 1e6), 'r.')", 0},  // two vectors side by side on the stack
      // The room asked for beyond the failed check is refused at the cap; the check's own need is granted.
      {"x = ones(1, 3e6); plot(x(1:3))", 64 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawing);
    const std::string doc =
        std::string("functions {@\nfunction dr()\n  fprintf('run\\n');\n  ") + c.drawing + ";\nend\n@}\n"
        "figure \"A\"\ndraw dr()\n";
    TVTestBlock b;
    b.maxBytes = c.cap;
    ASSERT_EQ(b.Start(1 << 20), 0);
    int64_t id = 0;
    ASSERT_EQ(b.Load(doc.c_str(), &id), 0) << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    EXPECT_EQ(CountOf(b.host.out, "run"), 2) << b.host.out;
    EXPECT_EQ(b.host.err, "");
    EXPECT_FALSE(b.ListKinds(id).empty());
    if (c.cap) {
      EXPECT_LE(b.mem.size, c.cap);
    }
  }
}

}  // namespace
