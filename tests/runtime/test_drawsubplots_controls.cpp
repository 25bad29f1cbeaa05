// Painting a figure's controls: the instance's text-field editing state reaches the renderer, and the control
// geometry lands in the committed display list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "support/recording_plot.h"

namespace {

struct DrawControlsTest : ::testing::Test {
  TVTestBlock b;
  TVRecordingPlot host;
  int64_t id = -1;

  // One subplot of a figure in a 400 x 300 area, its list replaced by a subplot start and one text field.
  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure("figure \"A\"\ndraw plot([1 2 3], [4 5 6])\n", &id));
    host.callbacks.drawPixmap = nullptr;  // the vector look shows the selection as its own rectangle
    b.Install(&host);

    std::string text = std::string("f") + '\0' + "abcd";
    text.resize(2 + 8, '\0');
    std::vector<double> list = {TV_EL_SUBPLOT_START, -1, -1, 1, 0};
    const int64_t n = 10 + TVTextDoubles(int64_t(text.size()));
    const std::vector<double> head = {TV_EL_TEXT_FIELD, 4, 1, double(n), 0, 0, 0, 0, 0, 0, 1, 0, 8,
                                      double(text.size())};
    list.insert(list.end(), head.begin(), head.end());
    const size_t at = list.size();
    list.resize(at + size_t(TVTextDoubles(int64_t(text.size()))));
    TVPackText(list.data() + at, text.data(), int64_t(text.size()));
    TVOpenPlotInstance(b.tv, id, true);
    std::copy(list.begin(), list.end(), TVPlotTargetList(TVPlotArea(b.tv), &b.tv->plotTarget));
    b.tv->plotTarget.plotLength = int64_t(list.size());
    TVClosePlotInstance(b.tv);
  }

  int Selections() const {
    int n = 0;
    for (const std::string& call : host.Named("drawLines")) n += call.find("fc=FF00FFFF") != std::string::npos;
    return n;
  }
};

TEST_F(DrawControlsTest, TheFieldBeingEditedShowsItsSelectionAndEveryFieldItsGeometry) {
  constexpr int64_t kField = 5;  // the element's index, after the subplot start
  struct Case {
    int64_t subplot, element;
    int selections;
  };
  const Case cases[] = {{0, kField, 1}, {-1, kField, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    TVInstance* inst = TVGetInstance(b.tv, id);
    inst->editingField = c.subplot;
    inst->editingState[0] = c.element;
    inst->editingState[1] = 1;
    inst->editingState[2] = 3;
    host.calls.clear();
    int64_t index = 0;
    EXPECT_FALSE(TVDrawPlot(b.tv, id, &index, false, &host.callbacks, host.user()));
    EXPECT_EQ(Selections(), c.selections) << c.subplot << " " << c.element;
    double* list = nullptr;
    int64_t length = 0;
    ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
    const double* p = list + kField + TV_EL_HEADER_DOUBLES;
    EXPECT_LT(p[0], p[1]);  // laid out: a field x range and y range
    EXPECT_LT(p[2], p[3]);
  }
}

}  // namespace
