// A control panel painted through the Qt callbacks by the subplot renderer (y up): the sheet is written beside
// the paint sheet to be looked at, and a few pixels are checked against the geometry the renderer wrote back.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "render/tv_render_plot.h"
#include "shell/qt_canvas.h"
#include "shell/qt_paint.h"

namespace {

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + "elements_" + name + ".png";
}

// A subplot without plotted data: only the panel, on the control background band.
struct PanelCanvas : TVQtCanvas {
  std::vector<double> list;
  std::vector<double> scratch = std::vector<double>(1 << 16);

  PanelCanvas() : TVQtCanvas(0) { Add(TV_EL_SUBPLOT_START, -1, {0}, nullptr); }

  int64_t Add(int64_t kind, int64_t id, std::vector<double> numbers, const std::string* text, bool counted = true) {
    const int64_t at = int64_t(list.size());
    if (text && counted) numbers.push_back(double(text->size()));
    if (text) {
      std::vector<double> packed(size_t(TVTextDoubles(int64_t(text->size()))));
      TVPackText(packed.data(), text->data(), int64_t(text->size()));
      numbers.insert(numbers.end(), packed.begin(), packed.end());
    }
    list.resize(list.size() + TV_EL_HEADER_DOUBLES);
    list.insert(list.end(), numbers.begin(), numbers.end());
    TVPutElementHeader(list.data(), at, kind, id, 1, int64_t(numbers.size()));
    return at;
  }
  int64_t Text(int64_t kind, int64_t id, std::vector<double> numbers, const std::string& text, bool counted = true) {
    return Add(kind, id, std::move(numbers), &text, counted);
  }

  void Draw(const std::string& name) {
    int64_t index = 0;
    TVRenderPlot(list.data(), int64_t(list.size()), scratch.data(), int64_t(scratch.size()), &s, &index, &styles,
                 &TVControls, false, nullptr, false, &cb, &state);
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }
  double P(int64_t at, int64_t k) const { return list[size_t(at + TV_EL_HEADER_DOUBLES + k)]; }
  QColor At(double x, double y) const { return image.pixelColor(int(x), int(320 - y)); }
};

TEST(QtPanel, EveryControlKindInOnePanel) {
  PanelCanvas c;
  c.Text(TV_EL_PANEL_TEXT, -1, {}, "Panel text\tsecond column\nline two");
  const int64_t slider = c.Text(TV_EL_SLIDER, 1, {0, 10, 0, 0, 0, 0, 0, 1, 3, 1}, "Gain\t");
  c.Text(TV_EL_SLIDER, 2, {0, 10, 2, 0, 0, 0, 0, 2, 2, 8, 1, double(kTVColorRed)}, "Band");
  c.Text(TV_EL_LOG_SLIDER, -3, {1, 100, -1, 0, 0, 0, 0, 1, 10, 1}, "Disabled log");
  c.Text(TV_EL_CHECK_BOXES, 4, {5, 0, 0, 0, 0, 0}, "Show\tgrid\tlegend\ttitle");
  c.Text(TV_EL_RADIO_BUTTONS, 5, {2, 0, 0, 0, 0, 1, double(kTVColorBlue)}, "Mode\tlinear\tlog\tdB");
  c.Text(TV_EL_PUSH_BUTTONS, 6, {0, 1, 0, 0, 0, 0}, "\tRun\tStop");
  const std::string title = "Colour", items = std::string("red") + '\0' + "green" + '\0' + "blue" + '\0';
  std::vector<double> popup = {2, -1, 3, double(title.size()), double(items.size()), 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const int64_t menu = c.Text(TV_EL_POPUP_MENU, 7, popup, title + items, false);
  std::string field = std::string("Value") + '\0' + "3.25";
  field.resize(6 + 16, '\0');
  c.Text(TV_EL_NUMBER_FIELD, 8, {0, 0, 0, 0, 0, 3.25, 1, 10, 16}, field);
  c.Draw("panel");

  // The slider's thumb sits at 3 on its track, on the row's centre line; the pop-up button is inked.
  const double x = c.P(slider, 3) + 0.3 * (c.P(slider, 4) - c.P(slider, 3));
  EXPECT_NE(c.At(x, c.P(slider, 5)), c.At(x, c.P(slider, 5) + c.P(slider, 6) + 1));
  EXPECT_LT(c.P(menu, 7), c.P(menu, 8));
  EXPECT_NE(c.At((c.P(menu, 5) + c.P(menu, 6)) / 2, (c.P(menu, 7) + c.P(menu, 8)) / 2), QColor(Qt::white));
}

}  // namespace

namespace {

// An open menu covers the controls after it; in vertical-controls mode sliders stand side by side with their
// value 0 at the bottom.
TEST(QtPanel, OpenMenuAndUprightSliders) {
  PanelCanvas menu;
  const std::string title = "Pick", items = std::string("one") + '\0' + "two" + '\0' + "three" + '\0';
  std::vector<double> popup = {2, 3, 3, double(title.size()), double(items.size()), 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const int64_t at = menu.Text(TV_EL_POPUP_MENU, 7, popup, title + items, false);
  for (int i = 0; i < 3; ++i) menu.Text(TV_EL_SLIDER, 1, {0, 10, -1, 0, 0, 0, 0, 1, 2.0 + 3 * i, 1}, "Under");
  menu.Draw("panel_open_menu");
  EXPECT_GT(menu.P(at, 11), menu.P(at, 12));  // the open list from its top (y up), written after the walk

  PanelCanvas upright;
  upright.Add(TV_EL_VERT_CONTROLS, -1, {1}, nullptr);
  int64_t first = -1;
  for (int i = 0; i < 4; ++i) {
    const int64_t s = upright.Text(TV_EL_SLIDER, 1, {0, 10, -1, 0, 0, 0, 0, 1, 2.0 + 2 * i, 1}, "v");
    if (first < 0) first = s;
  }
  upright.Draw("panel_vertical");
  EXPECT_LT(upright.P(first, 3), upright.P(first, 4));  // y grows upwards: value 1 above value 0
}

}  // namespace
