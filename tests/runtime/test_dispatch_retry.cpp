// A handler that draws and then runs out of memory: the block grows and the handler runs again from the same
// display-list position, so the failed attempt's elements are gone.
#include <cstring>
#include <string>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "tools/tv_state_writer.h"

namespace {

const char* kDoc =
    "variable got\n"
    "functions {@\n"
    "function r = drawbig()\n  circle(0, 0, 1);\n  x = ones(300);\n  r = size(x, 1);\nend\n"
    "@}\n"
    "init got = drawbig()\n"
    "figure \"F\"\n";

struct Attempt {
  int code = -1;
  int growCalls = 0;
  int64_t added = -1;  // display-list length the handler added
};

Attempt DrawInABlockOf(int64_t bytes) {
  TVTestBlock b;
  Attempt run;
  EXPECT_EQ(b.Start(bytes), 0);
  int64_t id = -1;
  EXPECT_EQ(b.Load(kDoc, &id), 0) << b.host.err;
  TVOpenPlotInstance(b.tv, id, true);
  TVAttachSubplotToPlotInstance(b.tv, 0);
  const int64_t before = b.tv->plotTarget.plotLength;
  int64_t header = 0, pos = -1;
  EXPECT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
  EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_INIT), 0);
  TVCallArgs a;
  a.instance = id;
  a.handler = pos + 2;
  a.eventKind = TV_REC_INIT;
  a.name = "init";
  a.subplot = 0;
  b.growCalls = 0;
  run.code = TVCallFunction(&b.tv, a);
  run.growCalls = b.growCalls;
  run.added = b.tv->plotTarget.plotLength - before;
  EXPECT_EQ(run.code, 0) << b.host.err;
  return run;
}

TEST(DispatchRetry, AnOverflowRetryDiscardsTheFailedAttemptsDisplayList) {
  const Attempt roomy = DrawInABlockOf(64 << 20);
  const Attempt small = DrawInABlockOf(1 << 20);
  ASSERT_EQ(roomy.code, 0);
  ASSERT_EQ(small.code, 0);
  EXPECT_EQ(roomy.growCalls, 0);
  EXPECT_GT(small.growCalls, 0) << "the small block overflowed and grew";
  EXPECT_GT(roomy.added, 0);
  EXPECT_EQ(small.added, roomy.added) << "one circle, not one per attempt";
}


// Runaway recursion in a handler: the descriptor stack grows with the block like the other regions, and the
// recursion ends at the engine's call depth, the block far below the cap, after a few growth steps. Frames made
// large by 300 locals (never assigned) fill the cap first: the stack overflow at the cap ends them.
TEST(DispatchRetry, RunawayRecursionEndsAtTheCallDepthOrAtTheCap) {
  struct Case {
    int locals;
    const char* message;
    int64_t below;  // bytes the block stays under
  };
  const Case cases[] = {{0, "Recursion too deep", int64_t(200) << 20}, {300, "Stack overflow", (int64_t(512) << 20) + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locals);
    std::string locals;
    for (int k = 1; k <= c.locals; ++k) locals += "v" + std::to_string(k) + " = 0; ";
    const std::string doc = "variable l\n"
                            "functions {@\nfunction l = rr(n)\n  if n < 0, " + locals + "end\n  l = rr(n + 1);\nend\n@}\n"
                            "init l = rr(1)\n";
    TVTestBlock b;
    b.maxBytes = int64_t(512) << 20;
    ASSERT_EQ(b.Start(4 << 20), 0);
    int64_t id = -1;
    EXPECT_NE(TVLoadAndInitDocument(&b.tv, "rr.tv", doc, &id), 0);
    EXPECT_NE(b.host.err.find(c.message), std::string::npos) << b.host.err;
    EXPECT_NE(b.host.err.find("recursive calls"), std::string::npos) << b.host.err;
    EXPECT_LT(b.mem.size, c.below);
    EXPECT_LT(b.growCalls, 40);
  }
}

}  // namespace
