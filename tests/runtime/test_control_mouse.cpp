// Controls made by a document's draw handler, seen by the mouse layer: the elements a remake leaves, and
// sliders and button rows whose layout slots are filled as the renderer fills them, pressed and dragged so
// that the handlers change the variables the draw handler passes back.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "runtime/mouse_fixture.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_drag.h"
#include "support/mouse_driver.h"

namespace {

// A slider bound to v (id 3) and one without an id showing w; the drag handler counts its calls.
const char* kSliderDoc =
    "variable v w n\n"
    "init v = 2\n"
    "init w = 4\n"
    "init n = 0\n"
    "figure \"F\"\n"
    "draw drawc(v, w)\n"
    "mousedrag 3 [v, n] = deal(_x1, n + 1)\n"
    "functions {@\n"
    "function drawc(v, w)\n"
    "  plot(1:3, 1:3);\n"
    "  slider('Gain', v, [0 10], '', 'r', 3);\n"
    "  slider('Off', w, [0 10]);\n"
    "end\n"
    "@}\n";

// Every kind of control from one draw handler.
const char* kPanelDoc =
    "variable k\n"
    "init k = 2\n"
    "figure \"F\"\n"
    "draw drawp(k)\n"
    "functions {@\n"
    "function drawp(k)\n"
    "  settabs('Name\\tValue');\n"
    "  button('Pick\\ta\\tb', k, 'r', id=4);\n"
    "  pushbutton('Go', 'g', 5);\n"
    "  popupmenu('Mode', {'x', 'yz'}, k, id=6);\n"
    "  textfield('k', '%d', k, '', 7);\n"
    "  vertcontrols(false);\n"
    "end\n"
    "@}\n";

// A radio-button row (id 5) and a check-box row (id 6) in columns set by settabs.
const char* kButtonDoc =
    "variable r c\n"
    "init r = 1\n"
    "init c = 1\n"
    "figure \"F\"\n"
    "draw drawb(r, c)\n"
    "mousedrag 5 r = _x1\n"
    "mousedrag 6 c = _x1\n"
    "functions {@\n"
    "function drawb(r, c)\n"
    "  plot(1:3, 1:3);\n"
    "  settabs('Size\\tS\\tM\\tL');\n"
    "  button('Size\\tS\\tM\\tL', r, 'r', id=5);\n"
    "  button('Opts\\ta\\tb\\tc', c, 'c', id=6);\n"
    "end\n"
    "@}\n";

struct ControlMouseTest : TVMouseTest {
  // The instance's list and the elements of one kind in it.
  double* List(int64_t* length) {
    double* list = nullptr;
    EXPECT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, length));
    return list;
  }
  std::vector<TVElementRef> OfKind(int64_t kind) {
    std::vector<TVElementRef> out;
    int64_t length = 0;
    double* list = List(&length);
    TVElementRef ref;
    for (int64_t i = 0; TVElementAt(list, length, i, &ref); i += TV_EL_HEADER_DOUBLES + ref.n)
      if (ref.kind == kind) out.push_back(ref);
    return out;
  }
};

TEST_F(ControlMouseTest, DrawHandlerWritesThePanel) {
  Open(kPanelDoc);  // controls only: no plot scale
  constexpr double kLaidOut = NAN;  // a slot the renderer writes
  struct Want {
    int64_t kind, id, nb;
    std::vector<double> head;  // the payload's leading numbers
    std::string text;          // the bytes of its text, from the count on
  };
  const Want wants[] = {
      {TV_EL_TAB_STOPS, -1, -1, {2, kLaidOut, kLaidOut, 10}, "Name\tValue"},
      {TV_EL_RADIO_BUTTONS, 4, 1, {2, 0, kLaidOut, kLaidOut, kLaidOut, 0, 8}, "Pick\ta\tb"},
      {TV_EL_PUSH_BUTTONS, 5, 1, {0, 0, 0, 0, 0, 1, double(0xFF008000u), 2}, "Go"},
      {TV_EL_POPUP_MENU, 6, 0, {2, -1, 2, 4, 5, kLaidOut, kLaidOut, kLaidOut, kLaidOut, 0, 0, 0, 0, 1},
       std::string("Modex\0yz\0", 9)},
      {TV_EL_NUMBER_FIELD, 7, 1, {kLaidOut, kLaidOut, kLaidOut, kLaidOut, 0, 2, 1, 10, 17, 20},
       std::string("k\0" "2", 3) + std::string(17, '\0')},
      {TV_EL_VERT_CONTROLS, -1, -1, {0}, ""},
  };
  for (const Want& w : wants) {
    const auto found = OfKind(w.kind);
    ASSERT_EQ(found.size(), 1u) << "kind " << w.kind;
    const TVElementRef& ref = found[0];
    EXPECT_EQ(ref.id, w.id) << "kind " << w.kind;
    EXPECT_EQ(ref.nb, w.nb) << "kind " << w.kind;
    const int64_t textDoubles = int64_t(w.text.size() + 7) / 8;
    ASSERT_EQ(ref.n, int64_t(w.head.size()) + textDoubles) << "kind " << w.kind;
    // The start's render has laid the controls out: the slots it writes are not the command's.
    for (size_t k = 0; k < w.head.size(); ++k) {
      if (std::isnan(w.head[k])) continue;
      EXPECT_EQ(ref.p[k], w.head[k]) << "kind " << w.kind << " at " << k;
    }
    std::string padded = w.text;
    padded.resize(size_t(textDoubles) * 8, '\0');
    EXPECT_EQ(std::memcmp(ref.p + w.head.size(), padded.data(), padded.size()), 0) << "kind " << w.kind;
  }
}

TEST_F(ControlMouseTest, DraggingASliderSetsItsVariable) {
  Load(kSliderDoc);
  auto sliders = OfKind(TV_EL_SLIDER);
  ASSERT_EQ(sliders.size(), 2u);
  TVSliderView view;
  ASSERT_TRUE(TVReadSlider(sliders[0], &view));
  EXPECT_EQ(sliders[0].id, 3);
  EXPECT_EQ(view.thumbs, 1);
  EXPECT_EQ(view.values[0], 2);
  EXPECT_EQ(view.colors[0], double(0xFF0000FFu));
  EXPECT_EQ(std::string(view.label, size_t(view.labelBytes)), "Gain");
  EXPECT_EQ(sliders[1].id, -1);

  // Lay both out as the renderer would: value 0 at a0, 1 at a1, the rows centred 40 pixels apart.
  const double* w = d->Scale()->window;
  const double a0 = w[0] + 0.1 * (w[1] - w[0]), a1 = w[0] + 0.9 * (w[1] - w[0]);
  const double centre[2] = {(w[2] + w[3]) / 2, (w[2] + w[3]) / 2 + 40};
  int64_t length = 0;
  double* list = List(&length);
  for (int k = 0; k < 2; ++k) {
    double* p = list + sliders[size_t(k)].index + TV_EL_HEADER_DOUBLES;
    p[3] = a0, p[4] = a1, p[5] = centre[k], p[6] = 8;
  }
  auto along = [&](double value) { return a0 + value / 10 * (a1 - a0); };

  // The slider without an id is never hit.
  d->Down(along(4), centre[1]);
  EXPECT_EQ(d->ClickState().id, -1);
  d->Up();
  EXPECT_EQ(d->Var("n"), 0);

  // Press on the thumb: the drag handler runs once at once with the value under the pointer.
  ASSERT_EQ(d->Down(along(2.5), centre[0] + 3), 0) << b.host.err;
  EXPECT_EQ(d->ClickState().id, 3);
  EXPECT_EQ(d->ClickState().nb, 1);
  EXPECT_EQ(d->ClickState().ix, 1);
  EXPECT_NEAR(d->Var("v"), 2.5, 1e-9);
  EXPECT_GE(d->Var("n"), 1);
  // Drags along the track, then past its end, where the value stops at the maximum.
  struct Step {
    double px, value;
  };
  const Step steps[] = {{along(7.5), 7.5}, {along(1), 1}, {w[1] + 100, 10}};
  for (const Step& s : steps) {
    d->Advance(0.1);
    ASSERT_EQ(TV_MouseDrag(&b.tv, id, false, s.px, centre[0] + 30), 0) << b.host.err;
    EXPECT_NEAR(d->Var("v"), s.value, 1e-9) << s.px;
  }
  EXPECT_EQ(d->Up(), 0);

  // The next remake shows the new value on the slider.
  ASSERT_EQ(d->Render(), 0) << b.host.err;
  sliders = OfKind(TV_EL_SLIDER);
  ASSERT_EQ(sliders.size(), 2u);
  ASSERT_TRUE(TVReadSlider(sliders[0], &view));
  EXPECT_EQ(view.values[0], 10);
}

TEST_F(ControlMouseTest, PressingButtonsSetsTheirVariables) {
  Load(kButtonDoc);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  TVGetDrawableWindow(d->Scale(), &x0, &x1, &y0, &y1);
  const double row[2] = {(y0 + y1) / 2, (y0 + y1) / 2 + 30};
  // Lays the list out as the renderer would: column stops 80, 120, 160, 200 pixels from the window's left
  // edge, four columns per row, the rows 20 pixels high.
  auto layOut = [&]() {
    const auto tabs = OfKind(TV_EL_TAB_STOPS);
    const auto radios = OfKind(TV_EL_RADIO_BUTTONS), checks = OfKind(TV_EL_CHECK_BOXES);
    ASSERT_EQ(tabs.size(), 1u);
    ASSERT_EQ(radios.size(), 1u);
    ASSERT_EQ(checks.size(), 1u);
    ASSERT_EQ(tabs[0].p[0], 4);
    int64_t length = 0;
    double* list = List(&length);
    double* stops = list + tabs[0].index + TV_EL_HEADER_DOUBLES + 1;
    stops[0] = 80, stops[1] = 120, stops[2] = 160, stops[3] = 200;
    for (int k = 0; k < 2; ++k) {
      double* p = list + (k == 0 ? radios : checks)[0].index + TV_EL_HEADER_DOUBLES;
      p[2] = 4, p[3] = row[k] + 10, p[4] = row[k] - 10;
    }
  };
  layOut();
  EXPECT_EQ(OfKind(TV_EL_RADIO_BUTTONS)[0].p[0], 1);
  // The third column (offset 170) is button 3: radio value 3, check mask 1 with bit 2 set.
  ASSERT_EQ(d->Down(x0 + 170, row[0]), 0) << b.host.err;
  EXPECT_EQ(d->ClickState().id, 5);
  EXPECT_EQ(d->ClickState().x, 3);
  EXPECT_EQ(d->ClickState().x0, 1);
  ASSERT_EQ(d->Up(), 0) << b.host.err;
  EXPECT_EQ(d->Var("r"), 3);
  ASSERT_EQ(d->Render(), 0) << b.host.err;
  EXPECT_EQ(OfKind(TV_EL_RADIO_BUTTONS)[0].p[0], 3) << "the remake shows the new selection";
  layOut();
  ASSERT_EQ(d->Down(x0 + 170, row[1]), 0) << b.host.err;
  EXPECT_EQ(d->ClickState().id, 6);
  EXPECT_EQ(d->ClickState().x, 1 + 4);
  ASSERT_EQ(d->Up(), 0) << b.host.err;
  EXPECT_EQ(d->Var("c"), 1 + 4);
}

}  // namespace
