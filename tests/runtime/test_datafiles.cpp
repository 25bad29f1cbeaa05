// Data texts applied to an instance after its init handlers: through the wrapper function, with the layout
// outputs, and through the document's input handler.
#include <gtest/gtest.h>

#include <string>

#include "runtime/tv_datafiles.h"
#include "runtime/tv_lifecycle.h"
#include "runtime_fixture.h"

namespace {

struct DataFilesTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;
  void SetUp() override { ASSERT_EQ(b.Start(8 << 20), 0); }
  void Load(const std::string& doc) { ASSERT_EQ(b.Load(doc.c_str(), &id), 0) << b.host.err; }
  // What the command printed, run as code of the instance; "#code" when it failed.
  std::string Out(const std::string& command) {
    TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
    b.host.out.clear();
    const int code = b.Command(command);
    return code ? "#" + std::to_string(code) : b.host.out;
  }
};

TEST_F(DataFilesTest, TheDataTextAssignsWhatItGivesAfterTheInitHandlers) {
  Load("variable a, b, c\n"
       "init [a, b, c] = deal(1, 2, 3)\n"
       "data {@\n%TV doc.tv\nb = 20;\nc = '_undef';\n@}\n"
       "figure \"F\"\ndraw plot(a)\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  // a is not assigned, c is assigned the mark of "not given": both keep what init gave them.
  EXPECT_EQ(Out("v = tvvariables(tvcurrentinstance); fprintf('%g %g %g', v.a, v.b, v.c)"), "1 20 3");
  // Applied again at every reset.
  ASSERT_EQ(Out("tvvariables(tvcurrentinstance);"), "");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_EQ(Out("v = tvvariables(tvcurrentinstance); fprintf('%g', v.b)"), "20");
}

TEST_F(DataFilesTest, LayoutOutputsGoThroughTheLayoutBuiltIns) {
  Load("variable a\n"
       "data {@\n_plots = sprintf('F\\tG'); _plot3d = 1; _title = 'Saved'; a = 7;\n@}\n"
       "figure \"F\"\ndraw plot(1)\nfigure \"G\"\ndraw plot(2)\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  // _plot3d without _plotprops is ignored.
  EXPECT_EQ(Out("fprintf('[%s] [%s]', strrep(subplots, char(9), '|'), tvtitle)"), "[F|G] [Saved]");
}

TEST_F(DataFilesTest, ErrorsOfTheDataTextEndTheReset) {
  Load("variable a\ninit a = 1\ndata {@\na = [1 2;\n@}\nfigure \"F\"\n");
  EXPECT_NE(TV_ResetTVFile(&b.tv, id), 0);
  EXPECT_TRUE(TVGetInstance(b.tv, id)->initFailed);
  Load("variable a\ndata {@\nsubplots(3);\n@}\nfigure \"F\"\n");
  EXPECT_NE(TV_ResetTVFile(&b.tv, id), 0) << "a built-in the data text calls fails";
}

TEST_F(DataFilesTest, AnInputHandlerReadsTheWholeTextOnItsFd) {
  Load("variable s, n\n"
       "input s = fread(_fd, inf, 'char')'\n"
       "data {@\n%TV doc.tv\nline 2\n@}\n"
       "figure \"F\"\n");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_EQ(Out("v = tvvariables(tvcurrentinstance); fprintf('[%s]', v.s)"), "[%TV doc.tv\nline 2\n]");
  // Nothing is pending once the handler is done: the descriptor reads as ended.
  EXPECT_EQ(b.tv->pendingData, nullptr);
  EXPECT_EQ(b.tv->pendingDataLength, 0);
}

TEST_F(DataFilesTest, TheWrapperNeedsScratchForItsSource) {
  Load("variable a\nfigure \"F\"\n");
  std::string text(16 << 20, ' ');
  text += "a = 5;";
  // The block grows until the source fits; without growth the scratch is too small.
  b.refuse = true;
  EXPECT_EQ(TV_LoadVariables(&b.tv, id, text.data(), int64_t(text.size())), 10000);
  b.refuse = false;
  ASSERT_EQ(TV_LoadVariables(&b.tv, id, text.data(), int64_t(text.size())), 0) << b.host.err;
  EXPECT_EQ(Out("v = tvvariables(tvcurrentinstance); fprintf('%g', v.a)"), "5");
}

TEST_F(DataFilesTest, AnInputHandlerReadsTheTextFromItsRecordAfterTheBlockMoved) {
  // The handler grows the block before it reads: the text, in the record region, moves with it.
  Load("variable s\n"
       "input s = [zeros(1, 3e6)(1:0), fread(_fd, inf, 'char')']\n"
       "data {@\nline\n@}\n"
       "figure \"F\"\n");
  const int64_t before = b.hostBytes;
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_GT(b.hostBytes, before) << "the block grew";
  EXPECT_EQ(Out("v = tvvariables(tvcurrentinstance); fprintf('[%s]', v.s)"), "[line\n]");
}

TEST_F(DataFilesTest, AnEndlessDataTextIsAborted) {
  Load("variable a\ndata {@\nwhile true, end\n@}\nfigure \"F\"\n");
  int polls = 0;
  TV_SetAbortCallback(b.tv, [](void* data) -> int { return ++*static_cast<int*>(data) > 3; }, &polls);
  EXPECT_NE(TV_ResetTVFile(&b.tv, id), 0);
  EXPECT_GT(polls, 3);
  EXPECT_EQ(Out("fprintf('%d', 1)"), "1") << "the engine goes on";
}

}  // namespace
