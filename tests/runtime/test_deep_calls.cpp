// Recursions in a document's init handler, in a block that starts small, after assignments that leave small
// holes in the variable memory: the heap's searches visit a few blocks per call, going down and coming back,
// whatever the depth. Counted in blocks the searches visit (ZIAHeapSearchSteps), never in seconds.
#include <string>

#include "engine/zia_heap.h"
#include "runtime/runtime_fixture.h"
#include "tools/tv_state_writer.h"

namespace {

// Blocks the searches visit while a document's init handler runs recursions `depth` deep, in turn scalar
// ones and ones storing a cell element into a new variable in every call.
int64_t DocumentRecursionSteps(int64_t depth) {
  const std::string doc =
      "variable s\n"
      "functions {@\n"
      "function s = deep(n)\n"
      "  e = zeros(1, 2); f = {1, 2}; f = 'abc'; e = []; a = {1, 'x'}; b = zeros(1, 3); a = 1; c = {b}; b = [];\n"
      "  s = 0;\n"
      "  for k = 1:3, s = s + rdn(n) + rcell(n); end\n"
      "end\n"
      "function y = rdn(n)\n  if n <= 0, y = 0; else, y = 1 + rdn(n - 1); end\nend\n"
      "function y = rcell(n)\n  v{1} = n;\n  if n <= 0, y = 0; else, y = 1 + rcell(n - 1); end\nend\n"
      "@}\n"
      "init s = deep(" + std::to_string(depth) + ")\n";
  TVTestBlock b;
  EXPECT_EQ(b.Start(1 << 20), 0);
  const int64_t before = ZIAHeapSearchSteps.load();
  int64_t id = -1;
  EXPECT_EQ(TVLoadAndInitDocument(&b.tv, "deep.tv", doc, &id), 0) << b.host.err;
  return ZIAHeapSearchSteps.load() - before;
}

TEST(DeepCalls, SearchesInADocumentStayLinearInTheDepth) {
  const int64_t shallow = DocumentRecursionSteps(2000), deep = DocumentRecursionSteps(16000);
  EXPECT_LE(deep, 10 * shallow + 1000) << shallow << " for an eighth of the depth";
  EXPECT_LE(deep, 6 * 16 * 16000) << "a few blocks per call";
}

}  // namespace
