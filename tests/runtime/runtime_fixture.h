// A runtime context in a host block (reserved address space grown in place), started by the system's start-up
// sequence with fds 1 and 2 captured.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_keys.h"
#include "support/recording_plot.h"
#include "support/test_host.h"
#include "host/zia_host_block.h"

struct TVTestBlock {
  ZIAHostBlock mem;
  TV_struct* tv = nullptr;
  ZIATestHost host;
  int64_t maxBytes = 0;  // growth cap (0: the machine's physical memory)
  bool refuse = false;   // the callback says no
  bool stall = false;    // the callback says yes without growing
  bool inPlace = false;  // handlers short of room grow the block where they run
  bool spans = false;    // the block laid out in spans, as the programs' hosts lay it out
  int growCalls = 0;
  int64_t hostBytes = 0;  // the block's size as the host allocated it

  TVTestBlock() {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
  }
  ~TVTestBlock() { ZIAHostBlockClose(&mem); }
  TVTestBlock(const TVTestBlock&) = delete;
  TVTestBlock& operator=(const TVTestBlock&) = delete;

  int Start(int64_t bytes, TVStartUpTables tables = {}) {
    int64_t span = 0;
    if (spans ? !ZIAHostBlockOpenSpans(&mem, TV_SPAN_HEAD_BYTES, TV_SPAN_COUNT, maxBytes, &span)
              : !ZIAHostBlockOpen(&mem, bytes, maxBytes))
      return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
    hostBytes = mem.size;
    host.FillRows();
    tables.writeToFile = host.rows;
    const int code = spans ? TV_StartUpInSpans(&tv, mem.base, span, ZIAHostBlockCap(mem), bytes, false, 1, tables)
                           : TV_StartUp(&tv, mem.base, mem.size, false, 1, tables);
    if (tv) TV_SetExpandMemCallback(tv, &Grow, this);
    if (tv && inPlace) TV_SetGrowInPlaceCallback(tv, &GrowInPlace);
    return code;
  }

  ZIAContext* engine() { return TVEngine(tv); }

  // Loads a document from its text under the given file name; TV_LoadTVFile's code.
  int Load(const char* source, int64_t* id, const char* fileName = "doc.tv") {
    TVLoadRequest r;
    r.fileName = fileName;
    r.source = source;
    r.sourceLength = int64_t(std::strlen(source));
    return TV_LoadTVFile(&tv, id, r);
  }

  // Loads a document, resets it and lays its first figure out as the one subplot of a 1 x 1 array in a
  // 400 x 300 area. Fatal failures stop the caller only under ASSERT_NO_FATAL_FAILURE.
  void LoadOneFigure(const char* source, int64_t* id) {
    ASSERT_EQ(Load(source, id), 0) << host.err;
    ASSERT_EQ(TV_ResetTVFile(&tv, *id), 0) << host.err;
    ASSERT_EQ(TVSetSubPlotArray(tv, *id, 1, 1), 0);
    int64_t figure = -1;
    ASSERT_EQ(TVGetNextLibElement(tv, *id, &figure, TV_REC_FIGURE), 0);
    ASSERT_EQ(TVSetSubPlot(tv, *id, 0, 0, figure, true), 0);
    TV_SetDrawingArea(&tv, *id, 0, 400, 0, 300);
    ASSERT_EQ(TV_MakeSubPlots(&tv, *id), 0) << host.err;
  }
  // The kinds of the elements in the instance's committed display list, in order.
  std::vector<int64_t> ListKinds(int64_t id) {
    std::vector<int64_t> kinds;
    double* list = nullptr;
    int64_t length = 0;
    if (!TVGetPlotBlock(TVPlotArea(tv), id, &list, &length)) return kinds;
    TVElementWalk walk;
    TVStartWalk(&walk, list, length, 0);
    TVElementRef ref;
    while (TVNextElement(&walk, &ref)) kinds.push_back(ref.kind);
    return kinds;
  }
  // Makes plot the drawing host.
  void Install(TVRecordingPlot* plot) {
    TV_SetPlotCallbacks(tv, &plot->callbacks);
    TV_SetPlotUserData(tv, plot->user());
  }
  // Draws the instance's subplots into plot.
  void DrawInto(TVRecordingPlot* plot, int64_t id) {
    Install(plot);
    TV_DrawSubPlots(tv, id, false);
  }

  // Runs a command line in the runtime's engine; 0 or the error code.
  int Command(const std::string& text) {
    ZIAContext* ctx = engine();
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    if (code != ZIA_COME_BACK) return code;
    while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
    if (code != ZIA_OK) ZIA_CleanStack(ctx, 0);
    return code;
  }

  static int Grow(void** block, int64_t* size, int64_t requested, void* data) {
    auto* self = static_cast<TVTestBlock*>(data);
    ++self->growCalls;
    if (self->refuse) return 0;
    if (self->stall) return 1;
    self->mem.maximum = self->maxBytes;
    if (!ZIAHostBlockExpandCB(block, size, requested, &self->mem)) return 0;
    self->hostBytes = *size;
    return 1;
  }
  static int GrowInPlace(void* block, int64_t* size, int64_t requested, void* data) {
    auto* self = static_cast<TVTestBlock*>(data);
    ++self->growCalls;
    if (self->refuse) return 0;
    if (self->stall) return 1;
    self->mem.maximum = self->maxBytes;
    if (!ZIAHostBlockGrowInPlaceCB(block, size, requested, &self->mem)) return 0;
    self->hostBytes = *size;
    return 1;
  }
};

// The handler item of the k-th record of the kind in the instance's library: the record's last item.
inline int64_t TVTestHandler(TV_struct* c, int64_t id, int64_t kind, int k = 0) {
  int64_t header = 0, pos = -1;
  EXPECT_EQ(TVGetLibOffset(c, id, &header), 0);
  for (int i = 0; i <= k; ++i) EXPECT_EQ(TVGetNextLibElement(c, id, &pos, kind), 0);
  const int64_t* w = TVLibWords(c) + header;
  const int64_t end = pos + w[pos + 1];
  for (int64_t at = pos + 2; at < end; ++at) {
    const int64_t* h = w + at;
    if (h[1] < 0 || h[2] < 0 || h[1] > 16 || h[2] > 16 || at + 3 + h[1] + h[2] >= end) continue;
    const int64_t* fn = h + 3 + h[1] + h[2];
    if (fn + 4 + fn[1] == w + end) return at;
  }
  ADD_FAILURE() << "no handler in record " << kind;
  return -1;
}

// The handlers of a document, one of each kind that RunEveryHandlerKind brings to run, each calling the
// document's work(tag) with its tag; its variables are a, m, k, w and u.
inline constexpr char kEveryHandlerKind[] =
    "init a = work('init')\n"
    "make m = work('make')\n"
    "keydown \"k\" k = work('key')\n"
    "menu \"Run\" u = work('menu')\n"
    "watch {k} w = work('watch')\n"
    "idle work('idle')\n"
    "figure \"F\"\n"
    "draw plot(1, m + work('draw'))\n";

// Loads a document, draws its first figure as the one subplot of a 400 x 300 area, presses "k", chooses the
// menu entry "Run" and runs the idle handler, so that handlers of every kind run. False when it does not load.
inline bool RunEveryHandlerKind(TVTestBlock& b, const char* doc) {
  int64_t id = 0;
  if (b.Load(doc, &id) != 0) return false;
  TV_ResetTVFile(&b.tv, id);
  TVSetSubPlotArray(b.tv, id, 1, 1);
  int64_t figure = -1;
  TVGetNextLibElement(b.tv, id, &figure, TV_REC_FIGURE);
  TVSetSubPlot(b.tv, id, 0, 0, figure, true);
  TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
  TV_MakeSubPlots(&b.tv, id);
  TV_Keydown(&b.tv, id, 'k');
  int64_t it = -1;
  const char* text = nullptr;
  int64_t n = 0;
  while (TV_GetNextEntry(b.tv, id, TV_ENTRIES_MENU, &it, &text, &n, nullptr, nullptr) == 0)
    if (text && std::string(text, size_t(n)) == "Run") break;
  TV_ExecMenuCmd(&b.tv, id, it);
  TV_Idle(&b.tv, id);
  return true;
}
