// Reset, rebuild, termination and language change of documents.
#include <cstring>
#include <string>

#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_stdparam.h"

namespace {

// Loads short documents written as text into a fresh runtime block, takes them through reset,
// rebuild, termination and language change, and compares what their handlers print with the order
// expected. Load turns a text into an instance id, Record finds the position of a statement's
// record, and Count tallies printed words. Handler output gathers in b.host.out across calls, so a
// test clears it before a step whose output it checks alone. Flags, subplots and plot blocks are
// then read from the instance directly. A document is loaded first and reset next, since its init
// handlers run in the reset.
const char* kDoc =
    "init disp('init')\n"
    "terminate disp('term')\n"
    "figure \"A\"\n"
    "draw disp('drawA')\n"
    "figure \"B\"\n";

struct LifecycleTest : ::testing::Test {
  TVTestBlock b;
  void SetUp() override { ASSERT_EQ(b.Start(8 << 20), 0); }
  // Failure is reported with EXPECT, so the test goes on after a failed load; the host's error
  // text is added to the message.
  int64_t Load(const char* text, const char* name = "doc.tv") {
    TVLoadRequest r;
    r.fileName = name;
    r.source = text;
    r.sourceLength = int64_t(std::strlen(text));
    int64_t id = -1;
    EXPECT_EQ(TV_LoadTVFile(&b.tv, &id, r), 0) << b.host.err;
    return id;
  }
  // The search starts before the first record at -1 and each call resumes from the previous hit,
  // so which = 1 gives the second record of that kind. The position counts from the instance's
  // file header.
  int64_t Record(int64_t id, int64_t kind, int which = 0) {
    int64_t pos = -1;
    for (int i = 0; i <= which; ++i) EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, kind), 0);
    return pos;
  }
  int Count(const std::string& what) {
    int n = 0;
    for (size_t at = b.host.out.find(what); at != std::string::npos; at = b.host.out.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(LifecycleTest, AResetRunsTerminateThenInitHandlersAndShowsTheFirstFigure) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  // The first reset prints no "term", as nothing has been initialised yet, and figure B stays
  // silent because only the first figure is shown.
  EXPECT_EQ(b.host.out, "init\ndrawA\n");
  TVInstance* inst = TVGetInstance(b.tv, id);
  EXPECT_TRUE(inst->initialised);
  // A subplot refers to its figure by record position, not by a running number, so it can be
  // compared with Record directly.
  EXPECT_EQ(inst->subplots[0].figure, Record(id, TV_REC_FIGURE));
  EXPECT_TRUE(inst->updateFlags & TV_UPDATE_FIGURE_CHANGED);
  EXPECT_FALSE(inst->updateFlags & (TV_UPDATE_REBUILD | TV_UPDATE_INIT_RUNNING));
  b.host.out.clear();
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  // With an initialised instance the same call now runs the terminate handler before init and
  // draw.
  EXPECT_EQ(b.host.out, "term\ninit\ndrawA\n");
  EXPECT_FALSE(TV_DoesIdleHandlerExist(b.tv, id));
  EXPECT_EQ(TVGetInstance(b.tv, id)->idleState, 0);
}

TEST_F(LifecycleTest, ADocumentWithoutFigureKeepsNoFigureAndAnIdleHandlerIsNoticed) {
  const int64_t id = Load("init disp('i')\nidle disp('x')\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  TVInstance* inst = TVGetInstance(b.tv, id);
  EXPECT_EQ(inst->subplots[0].figure, TV_FIGURE_NONE);
  EXPECT_EQ(TV_GetSubPlotName(b.tv, id, 0, 0, nullptr), nullptr);
  EXPECT_EQ(inst->subplots[0].scale.title[0], 0);
  EXPECT_TRUE(TV_DoesIdleHandlerExist(b.tv, id));
  // The state is 2 with an idle handler and 0 without one, as the test above checks.
  EXPECT_EQ(inst->idleState, 2);
  EXPECT_FALSE(TV_DoesIdleHandlerExist(b.tv, id + 1));
}

TEST_F(LifecycleTest, ARebuildAppendsEverySubplotStartAndRunsOnlyExistingDrawHandlers) {
  const int64_t id = Load(kDoc);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 2, 2), 0);
  const int64_t a = Record(id, TV_REC_FIGURE, 0), fb = Record(id, TV_REC_FIGURE, 1);
  // i / 2 is the row and i % 2 the column, so i = 1 puts figure B at row 0, column 1, and the
  // other three cells get figure A.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(TVSetSubPlot(b.tv, id, i / 2, i % 2, i == 1 ? fb : a, true), 0);
  b.host.out.clear();
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  EXPECT_EQ(Count("drawA"), 3);
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
  // Four subplot starts of five numbers each make 20. Figure B has no draw handler but still adds
  // its start, and disp adds nothing to the list.
  ASSERT_EQ(length, 20);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list[5 * i], 82);
    EXPECT_EQ(list[5 * i + 4], i);
    EXPECT_TRUE(TVGetInstance(b.tv, id)->subplots[i].scale.drawn);
  }
  EXPECT_TRUE(TVGetInstance(b.tv, id)->updateFlags & TV_UPDATE_REDRAW);

  // The rebuild of idle handlers and drags draws the same and leaves the saved layout alone.
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 2), 0);
  // Only the second cell is set; the two "drawA" counted below show that the first still holds
  // figure A.
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 1, a, true), 0);
  b.host.out.clear();
  ASSERT_EQ(TVMakeSubPlotsNoSaveFig(&b.tv, id), 0);
  EXPECT_EQ(Count("drawA"), 2);
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
  EXPECT_EQ(length, 10);
  ASSERT_EQ(TVPushTVVar(b.tv, id, -1, TV_VAR_PL), 0);
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(ZIA_GetMatrix(b.engine(), 0, &rows, &cols, &re, &im), 0);
  // The live layout is 1 x 2 and would give 2 here; 2 * 2 = 4 shows the saved one.
  EXPECT_EQ(re[0] * re[1], 4);  // still the 2 x 2 grid of the last full rebuild
  ZIA_RemoveObjects(b.engine(), 0, 1);
  EXPECT_EQ(TVMakeSubPlotsNoSaveFig(&b.tv, id + 1), TV_ERR_NONEXISTENT_INSTANCE);
}

TEST_F(LifecycleTest, AFailedInitIsRefusedUntilAnExplicitReset) {
  // The second of three init handlers fails, so "i" is printed and "never" is not.
  const int64_t id = Load("init disp('i')\ninit error('boom')\ninit disp('never')\nfigure \"F\"\ndraw disp('d')\n");
  const int code = TV_ResetTVFile(&b.tv, id);
  EXPECT_NE(code, 0);
  EXPECT_EQ(b.host.out, "i\n");
  TVInstance* inst = TVGetInstance(b.tv, id);
  EXPECT_TRUE(inst->initFailed);
  EXPECT_FALSE(inst->initialised);
  EXPECT_FALSE(TVGetPlotBlock(TVPlotArea(b.tv), id, nullptr, nullptr));
  // Until an explicit reset, these two calls answer with their own refusal code, which differs
  // from the error that init raised.
  EXPECT_EQ(TVResetTVFile1(&b.tv, id), TV_ERR_INIT_INSTANCE_FAILED);
  EXPECT_EQ(TV_MakeSubPlots(&b.tv, id), TV_ERR_INIT_INSTANCE_FAILED);
  // An explicit reset runs the init handlers again (and fails the same way).
  EXPECT_NE(code, TV_ERR_INIT_INSTANCE_FAILED);
  b.host.out.clear();
  EXPECT_EQ(TV_ResetTVFile(&b.tv, id), code);
  EXPECT_EQ(b.host.out, "i\n");
  EXPECT_EQ(TV_ResetTVFile(&b.tv, id + 5), TV_ERR_NONEXISTENT_INSTANCE);
}

TEST_F(LifecycleTest, TerminatingAllStopsAfterAFailingTerminateHandlerWhichIsStillRemoved) {
  const int64_t first = Load("terminate error('t')\n", "a.tv");
  const int64_t second = Load("terminate disp('t2')\n", "b.tv");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, first), 0);
  ASSERT_EQ(TV_ResetTVFile(&b.tv, second), 0);
  EXPECT_NE(TV_TerminateAllTVFiles(&b.tv), 0);
  // The failing instance is gone, yet the loop stopped there, so the second document is left for
  // the next call to terminate.
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), 1);
  EXPECT_EQ(TVGetInstance(b.tv, first), nullptr);
  EXPECT_EQ(b.host.out, "");
  EXPECT_EQ(TV_TerminateAllTVFiles(&b.tv), 0);
  EXPECT_EQ(b.host.out, "t2\n");
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), 0);
  EXPECT_EQ(TV_TerminateTVFile(&b.tv, second), TV_ERR_NONEXISTENT_INSTANCE);
}

TEST_F(LifecycleTest, ALanguageChangeRunsTheNewSectionsInitHandlersAndAsksForMenus) {
  const int64_t id = Load(
      "init disp('common')\n"
      "beginlanguage \"English;en\"\ninit disp('en')\nendlanguage\n"
      "beginlanguage \"Deutsch;de\"\ninit disp('de')\nendlanguage\n"
      "init disp('after')\n"
      "figure \"F\"\ndraw disp('d')\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  TVInstance* inst = TVGetInstance(b.tv, id);
  // The language is chosen by the position of its beginlanguage record; index 1 is the second
  // section, Deutsch.
  inst->language = Record(id, TV_REC_BEGINLANGUAGE, 1);
  inst->updateFlags |= TV_UPDATE_LANGUAGE;
  b.host.out.clear();
  ASSERT_EQ(TVUpdateLanguage(&b.tv, id), 0) << b.host.err;
  // "common" stands before the section and is not run again. The init handlers from the new
  // section onward run, "en" is skipped, and the figure is drawn anew.
  EXPECT_EQ(b.host.out, "de\nafter\nd\n");
  inst = TVGetInstance(b.tv, id);
  EXPECT_TRUE(inst->updateFlags & TV_UPDATE_HOST_MENUS);
  EXPECT_FALSE(inst->updateFlags & TV_UPDATE_LANGUAGE);
}

}  // namespace

TEST_F(LifecycleTest, HandlersDivideByAScalarCorrectlyRounded) {
  // Quotients in init handlers, in a document function and in a scalar loop of one, with the runtime's
  // table loaded: each must be the nearest double (3743 / 13 is 287.9230769230769), never a product with the
  // reciprocal (49 / 49 would not be 1).
  const int64_t id = Load(
      "variable a, b, q\n"
      "functions {@\n"
      "function n = misses(m)\n"
      "  n = 0;\n"
      "  for k = 1:m, n = n + (k / k ~= 1) + (k \\ k ~= 1); end\n"
      "end\n"
      "function r = quot(x, y)\n"
      "  r = x / y;\n"
      "end\n"
      "@}\n"
      "init a = 3743\n"
      "init b = 13\n"
      "init q = a / b\n"
      "init fprintf('%d %d %d %d %d\\n', q == 287.9230769230769, quot(a, b) == q, b \\ a == q, "
      "[a a] / b == q)\n"
      "init fprintf('%d %d\\n', misses(10000), 49 / 49 == 1)\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "1 1 1 1 1\n0 1\n");
}
