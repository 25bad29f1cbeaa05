// The custom-drawn controls in all their states painted through the Qt callbacks: sheets at device pixel
// ratios 1 and 2 and one with the vector drawings (no drawPixmap), written beside the paint sheet to be looked
// at (controls_sheet.png, controls_sheet_2x.png, controls_vector.png); a few pixels are checked.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <string>
#include <vector>
#include "render/tv_controls.h"
#include "shell/qt_paint.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 300;

std::string ImagePath(const std::string& name) {
  std::string path = TV_PAINT_SHEET_PNG;
  return path.substr(0, path.rfind('/') + 1) + name + ".png";
}

// A white sheet of 640 x 300 drawing units at the given device pixel ratio, y up.
struct ControlSheet {
  QImage image;
  QPainter painter;
  TVQtDrawState state;
  TVPlotCallbacks cb;
  std::vector<uint8_t> scratch = std::vector<uint8_t>(1 << 20);
  const uint8_t background[3] = {0xEE, 0xEE, 0xEE};

  explicit ControlSheet(int ratio, bool pixmaps)
      : image(kWidth * ratio, kHeight * ratio, QImage::Format_ARGB32_Premultiplied) {
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0xEE, 0xEE, 0xEE));
    TVQtInitDrawState(state);
    painter.begin(&image);
    TVQtBeginPaint(state, &painter, kHeight);
    TVQtSetDrawCallbacks(&cb, 8, 8);
    if (!pixmaps) cb.drawPixmap = nullptr;
  }

  // The middle line of row i, counted from the top.
  static double Row(int i) { return kHeight - 20.0 - 38.0 * i; }

  void Label(const char* text, double y) {
    TVControlLabelDraw(&TVControls, nullptr, text, static_cast<int64_t>(std::strlen(text)), 0, nullptr, 1, 4, y,
                       false, &cb, &state);
  }

  void DrawAll() {
    const uint32_t red = 0xFF0000FFu, green = 0xFF00A000u;
    const double u = 1;
    uint8_t* s = scratch.data();
    const int64_t n = static_cast<int64_t>(scratch.size());
    // Toggles: off, on, pressed, faded off, faded on, red on.
    struct Toggle {
      int32_t state;
      bool fade;
      const uint32_t* tint;
    };
    const Toggle toggles[] = {{0, false, nullptr}, {1, false, nullptr}, {2, false, nullptr},
                              {0, true, nullptr},  {1, true, nullptr},  {1, false, &red}};
    Label("Check boxes", Row(0));
    Label("Radio buttons", Row(1));
    for (int k = 0; k < 6; ++k) {
      const Toggle& t = toggles[k];
      TVControlCheckButtonDraw(&TVControls, t.tint, background, t.state, t.fade, &cb, u, 110 + 40.0 * k, Row(0),
                               &state, s, n);
      TVControlRadioButtonDraw(&TVControls, t.tint, background, t.state, t.fade, &cb, u, 110 + 40.0 * k, Row(1),
                               &state, s, n);
    }
    Label("Push buttons", Row(2));
    TVControlPushButtonDraw(&TVControls, nullptr, nullptr, background, false, false, u, 110, Row(2), "Normal", 6,
                            &cb, &state, s, n);
    TVControlPushButtonDraw(&TVControls, nullptr, nullptr, background, true, false, u, 200, Row(2), "Pressed", 7,
                            &cb, &state, s, n);
    TVControlPushButtonDraw(&TVControls, nullptr, nullptr, background, false, true, u, 290, Row(2), "Faded", 5, &cb,
                            &state, s, n);
    TVControlPushButtonDraw(&TVControls, nullptr, &green, background, false, false, u, 370, Row(2), "Green", 5, &cb,
                            &state, s, n);

    Label("Text fields", Row(3));
    TVControlEditFieldDraw({.metrics = &TVControls,
                            .background = background,
                            .u = u,
                            .x = 110,
                            .y = Row(3),
                            .contentWidth = 100,
                            .text = "selection",
                            .length = 9,
                            .selectionStart = 2,
                            .selectionEnd = 5},
                           &cb, &state, s, n);
    TVControlEditFieldDraw({.metrics = &TVControls,
                            .background = background,
                            .u = u,
                            .x = 240,
                            .y = Row(3),
                            .contentWidth = 100,
                            .text = "cursor",
                            .length = 6,
                            .selectionStart = 3,
                            .selectionEnd = 3},
                           &cb, &state, s, n);
    TVControlEditFieldDraw({.metrics = &TVControls,
                            .background = background,
                            .textColour = &red,
                            .u = u,
                            .x = 370,
                            .y = Row(3),
                            .contentWidth = 50,
                            .text = "right 12345",
                            .length = 11,
                            .alignment = 'r'},
                           &cb, &state, s, n);
    TVControlEditFieldDraw({.metrics = &TVControls,
                            .background = background,
                            .u = u,
                            .x = 460,
                            .y = Row(3),
                            .contentWidth = 60,
                            .fade = true,
                            .text = "faded",
                            .length = 5,
                            .alignment = 'c'},
                           &cb, &state, s, n);

    Label("Pop-up buttons", Row(4));
    TVControlPopupButtonDraw(&TVControls, nullptr, nullptr, background, false, "Linear", u, 110, Row(4), 70, 6, &cb,
                             &state, s, n);
    TVControlPopupButtonDraw(&TVControls, nullptr, nullptr, background, true, "Faded", u, 240, Row(4), 70, 5, &cb,
                             &state, s, n);
    TVControlPopupButtonDraw(&TVControls, nullptr, &red, background, false, "Red", u, 370, Row(4), 70, 3, &cb,
                             &state, s, n);

    Label("Sliders", Row(5));
    const double one[1] = {0.3};
    const double three[3] = {0.1, 0.5, 0.9};
    const uint32_t colours[3] = {1, red, green};
    TVControlHSliderDraw(&TVControls, colours, background, false, false, false, u, 110, Row(5), 120, one, 1, &cb,
                         &state, s, n);
    TVControlHSliderDraw(&TVControls, colours, background, false, false, true, u, 260, Row(5), 120, three, 3, &cb,
                         &state, s, n);
    TVControlHSliderDraw(&TVControls, colours, background, false, true, false, u, 410, Row(5), 80, one, 1, &cb,
                         &state, s, n);
    Label("Second set, out of range", Row(6));
    const double outside[2] = {0.6, 1.2};
    TVControlHSliderDraw(&TVControls, colours, background, true, false, false, u, 200, Row(6), 120, outside, 2, &cb,
                         &state, s, n);

    // An open menu with the second item centred on the row of its button and the third highlighted.
    TVControlPopupButtonDraw(&TVControls, nullptr, nullptr, background, false, "Beta", u, 520, Row(5), 60, 4, &cb,
                             &state, s, n);
    TVControlPopupMenuDraw(&TVControls, "Alpha|Beta|Gamma|Delta", 22, '|', 1, 2, u, 520, Row(5), &cb, &state,
                           nullptr, nullptr, nullptr, nullptr, s, n);
  }

  void Save(const std::string& name) {
    TVQtEndPaint(state);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(ImagePath(name))));
  }

  // The colour at (x, y) in drawing units with y up.
  QColor At(double x, double y) const {
    const double r = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * r), static_cast<int>((kHeight - y) * r));
  }
};

TEST(QtControls, SheetsAtBothRatios) {
  for (int ratio : {1, 2}) {
    SCOPED_TRACE(ratio);
    ControlSheet sheet(ratio, true);
    sheet.DrawAll();
    sheet.Save(ratio == 1 ? "controls_sheet" : "controls_sheet_2x");
    // The checked box (second, its plate 16 units square from x + 1) is blue above its middle, the faded
    // one lighter, the red-tinted one red.
    const QColor on = sheet.At(150 + 1 + 8, ControlSheet::Row(0) + 5);
    EXPECT_GT(on.blue(), on.red() + 60);
    const QColor faded = sheet.At(270 + 1 + 8, ControlSheet::Row(0) + 5);
    const QColor full = sheet.At(150 + 1 + 8, ControlSheet::Row(0) + 5);
    EXPECT_GT(faded.red(), full.red() + 40);
    const QColor tinted = sheet.At(310 + 1 + 8, ControlSheet::Row(0) + 5);
    EXPECT_GT(tinted.red(), tinted.blue() + 60);
    // The pressed push button's fill is half the normal one: sampled inside the frame's left end, left of
    // the text.
    const QColor normal = sheet.At(110 + 7.2, ControlSheet::Row(2));
    const QColor pressed = sheet.At(200 + 7.2, ControlSheet::Row(2));
    EXPECT_NEAR(pressed.red(), normal.red() / 2, 12);
  }
}

TEST(QtControls, VectorSheet) {
  ControlSheet sheet(1, false);
  sheet.DrawAll();
  sheet.Save("controls_vector");
  // The check box square's outline runs at x + 5 from y - 6 to y + 6; its inside is white.
  EXPECT_EQ(sheet.At(110 + 11, ControlSheet::Row(0) + 3), QColor(Qt::white));
  const QColor edge = sheet.At(110 + 5, ControlSheet::Row(0));
  EXPECT_LT(edge.red(), 160);
}

}  // namespace
