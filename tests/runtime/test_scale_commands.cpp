// The scale, label, legend, style and subplot commands run as handler code would run them: an instance's list
// open on subplot 0, commands given as language text, then the subplot's scale and the appended elements read
// back.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_scale_commands.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "support/recording_plot.h"

namespace {

using V = std::vector<double>;

using Element = CommandElement;

// The fixture adds output capture and whole-list reading to CommandTest. The tests run command
// text through Run and then read the scale, the flags and the list, so a test can check both what
// a command stored and what it left alone.
struct ScaleTest : CommandTest {
  // What the text printed on fd 1.
  std::string Print(const std::string& text) {
    // Clearing first means the returned text comes from this run alone. A failing run is recorded
    // by the EXPECT but doesn't stop the test, so the caller may then compare against partial or
    // empty output.
    b.host.out.clear();
    EXPECT_EQ(Run(text), 0) << text << ": " << b.host.err;
    return b.host.out;
  }

  // Every element of the list, subplot starts included, in order (unlike the common walk, across subplots).
  std::vector<Element> Elements() {
    // Each pass of the outer loop walks one segment of the list from start, and walk.next gives
    // the place where the next pass begins. An empty list skips the loop and returns no elements.
    std::vector<Element> out;
    int64_t start = 0;
    while (start < Length()) {
      TVElementWalk walk;
      TVStartWalk(&walk, List(), Length(), start);
      TVElementRef ref;
      while (TVNextElement(&walk, &ref)) {
        EXPECT_TRUE(TVElementPayloadValid(ref));
        // The payload is copied into its own vector, so the collected elements stay as they were
        // even if a later command rewrites or truncates the list.
        out.push_back({ref.index, ref.kind, ref.id, ref.nb, V(ref.p, ref.p + ref.n)});
      }
      // A walk that makes no progress would repeat the same segment for ever, so it ends the loop.
      // The length check below then reports the part that was not reached.
      if (walk.next <= start) break;
      start = walk.next;
    }
    // An element takes 4 doubles of header plus its payload, so a subplot start with one value
    // takes 5. The last element must end exactly at the write position; on an empty list end stays
    // 0 and must equal a length of 0.
    int64_t end = 0;
    for (const Element& e : out) end = e.index + 4 + int64_t(e.p.size());
    EXPECT_EQ(end, Length()) << "the elements tile the list";
    return out;
  }
  // Filters the result of Elements, so each call also validates every payload and the end of the
  // list again. The elements keep their list order, which the tests rely on when they index the
  // result.
  std::vector<Element> OfKind(int64_t kind) {
    std::vector<Element> out;
    for (const Element& e : Elements())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
};

// Texts are stored packed into whole doubles, so the byte count has to come from the payload: 5
// bytes occupy one double, and the 3 bytes left over are not part of the text.
std::string Text(const double* packed, int64_t nBytes) { return std::string(TVTextBytes(packed), size_t(nBytes)); }

// --- Named scale kinds -----------------------------------------------------------------------------------

TEST(ScaleNames, Table) {
  struct Row {
    const char* name;
    int64_t kind, mask;
  };
  const Row rows[] = {{"equal", 0x40, 0},  {"pixel", 0x200, 0},  {"linlin", 0, 0},     {"linlog", 2, 2},
                      {"loglin", 1, 1},    {"loglog", 3, 3},     {"lindb", 0x10, 0x12}, {"logdb", 0x11, 0x13}};
  size_t k = 0;
  // The table ends at an entry with an empty name. The ASSERT_LT stops the test before an
  // unexpected extra entry would index past rows, and the comparison of k after the loop catches a
  // table that ends too early.
  for (; scaleNamedOpts[k].name[0]; ++k) {
    ASSERT_LT(k, std::size(rows));
    EXPECT_STREQ(scaleNamedOpts[k].name, rows[k].name);
    EXPECT_EQ(scaleNamedOpts[k].kind, rows[k].kind) << rows[k].name;
    EXPECT_EQ(scaleNamedOpts[k].userKindMask, rows[k].mask) << rows[k].name;
  }
  EXPECT_EQ(k, std::size(rows));
  // Pins the layout of the table entry at compile time: the name has the first 8 bytes, and the
  // two numbers follow at offsets 8 and 16. Adding or reordering a field in front of them breaks
  // the build here.
  static_assert(offsetof(TVScaleNamedOpt, kind) == 8 && offsetof(TVScaleNamedOpt, userKindMask) == 16);
}

TEST(ScaleNames, Lookup) {
  struct Case {
    const char* text;
    bool found;
    int64_t kind, mask;
  };
  // A plain name gives both its kind and its own mask. With a slash, the first name gives the kind
  // and the second gives only the mask, so "linlin/loglog" is kind 0 with mask 3, while "/set"
  // gives mask 0. Partial names, other letter case, an empty second part and trailing characters
  // are not found.
  const Case cases[] = {
      {"loglog", true, 3, 3},          {"lindb", true, 0x10, 0x12},    {"linlin/set", true, 0, 0},
      {"loglog/set", true, 3, 0},      {"linlin/loglog", true, 0, 3},  {"equal/loglog", true, 0x40, 3},
      {"pixel/logdb", true, 0x200, 0x13},
      {"lin", false, 0, 0},            {"linlin/", false, 0, 0},       {"linlin/log", false, 0, 0},
      {"equal/equal", false, 0, 0},    {"linlinx", false, 0, 0},       {"LOGLOG", false, 0, 0},
      {"linlin/setx", false, 0, 0},    {"loglog/loglog/set", false, 0, 0}, {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The outputs start at -1, a value that no case expects, so a lookup that reports success
    // without writing them fails the comparison even where the right answer is 0.
    int64_t kind = -1, mask = -1;
    EXPECT_EQ(TVFindScaleName(c.text, int64_t(std::strlen(c.text)), &kind, &mask), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
}

// --- scale -------------------------------------------------------------------------------------------------

TEST_F(ScaleTest, ScaleKindsAndProgramLimits) {
  ASSERT_EQ(Run("scale('loglog', [1, 100, 1, 1000])"), 0);
  TVScale* s = Scale();
  EXPECT_EQ(s->kind, 3);
  EXPECT_EQ(s->userKindMask, 3);
  EXPECT_EQ(s->state[TV_AXIS_X], TV_LIMITS_SET);
  EXPECT_EQ(s->state[TV_AXIS_Y], TV_LIMITS_SET);
  EXPECT_EQ(s->lower[TV_AXIS_X], 1);
  EXPECT_EQ(s->upper[TV_AXIS_X], 100);
  EXPECT_EQ(s->lower[TV_AXIS_Y], 1);
  EXPECT_EQ(s->upper[TV_AXIS_Y], 1000);
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
  // The list was empty: the subplot start comes first.
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_SUBPLOT_START);
}

// The options reach the scale either as names or as numeric codes, and both must end in the same
// two fields. A second argument to scale may be a number that supplies the mask, as in
// scale('lindb', 1), where it replaces the name's own mask 0x12 by 1.
TEST_F(ScaleTest, ScaleNamesAndCodes) {
  struct Case {
    const char* text;
    int64_t kind, mask;
  };
  // Each case on a fresh scale: the kind is taken as given the first time the options are applied.
  const Case cases[] = {
      {"scale('linlin/set')", 0, 0},       {"scale('equal/loglog')", 0x40, 3}, {"scale('logdb')", 0x11, 0x13},
      {"scale(1 + 64 + 4096)", 0x43, 0},    {"scale(128, 65)", 0x10, 3},        {"scale(4194304)", 0x200, 0},
      {"scale('lindb', 1)", 0x10, 1},       {"scale('lock')", 0, 0},
  };
  for (const Case& c : cases) {
    TVResetScale(Scale(), true);
    ASSERT_EQ(Run(c.text), 0) << c.text;
    EXPECT_EQ(Scale()->kind, c.kind) << c.text;
    EXPECT_EQ(Scale()->userKindMask, c.mask) << c.text;
    EXPECT_EQ(Scale()->inited, 1) << c.text;
  }
}

TEST_F(ScaleTest, ScaleErrorsChangeNothing) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"scale([1 2 3])", ZIA_ERR_BAD_ARG},          {"scale([])", ZIA_ERR_BAD_ARG},
      {"scale([0 1], [0 1])", ZIA_ERR_BAD_ARG},     {"scale(1, 2, 3)", ZIA_ERR_BAD_ARG},
      {"scale(NaN)", ZIA_ERR_BAD_ARG},              {"scale('lin')", ZIA_ERR_UNKNOWN_OPT},
      {"scale('foo', [0 1])", ZIA_ERR_UNKNOWN_OPT}, {"scale(1, {1})", ZIA_ERR_WRONG_ARG_TYPE},
      {"scale({1})", ZIA_ERR_WRONG_ARG_TYPE},       {"scale([0 1] + 1i)", ZIA_ERR_WRONG_ARG_TYPE},
      {"x = scale('loglog')", ZIA_ERR_TOO_MANY_INPUTS},
  };
  // The whole structure is compared byte by byte, so a change to any field is noticed, including
  // ones this test doesn't name. The snapshot is taken once because no case may alter the scale,
  // and the cases therefore don't depend on their order.
  const TVScale before = *Scale();
  Flags() = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(std::memcmp(Scale(), &before, sizeof before), 0) << c.text;
    // The list was empty, and a successful scale would have opened it with a subplot start. A
    // length of 0 therefore shows that the arguments are refused before anything is written.
    EXPECT_EQ(Length(), 0) << c.text;
  }
  EXPECT_EQ(Flags(), 0);
}

// Follows one axis through the lock states on a single scale, so the steps depend on their order:
// the zoom set between the third and fourth step is what tells 'lock', which keeps it, from
// 'force', which overwrites it.
TEST_F(ScaleTest, LockKeepsTheUsersZoom) {
  ASSERT_EQ(Run("scale('lock', [0, 10])"), 0);
  TVScale* s = Scale();
  EXPECT_EQ(s->state[TV_AXIS_X], TV_LIMITS_LOCKED);
  EXPECT_EQ(s->lower[TV_AXIS_X], 0);
  EXPECT_EQ(s->upper[TV_AXIS_X], 10);
  // The same limits again: unchanged.
  ASSERT_EQ(Run("scale('lock', [0, 10])"), 0);
  EXPECT_EQ(s->upper[TV_AXIS_X], 10);
  // The user zooms to 2 .. 4; the next draw leaves that.
  TVSetLockedLimits(s, 2, 4, 0, 0);
  ASSERT_EQ(Run("scale('lock', [0, 10])"), 0);
  EXPECT_EQ(s->lower[TV_AXIS_X], 2);
  EXPECT_EQ(s->upper[TV_AXIS_X], 4);
  // "force" takes the limits whatever the user did.
  ASSERT_EQ(Run("scale('force', [0, 10, -1, 1])"), 0);
  EXPECT_EQ(s->lower[TV_AXIS_X], 0);
  EXPECT_EQ(s->upper[TV_AXIS_X], 10);
  EXPECT_EQ(s->state[TV_AXIS_Y], TV_LIMITS_LOCKED);
  EXPECT_EQ(s->lower[TV_AXIS_Y], -1);
  // Without lock the limits are the program's, set again at every draw.
  TVResetScale(s, true);
  ASSERT_EQ(Run("scale([0, 10])"), 0);
  EXPECT_EQ(s->state[TV_AXIS_X], TV_LIMITS_SET);
  // A vector of two values speaks for x alone. The y state stays empty instead of becoming set to
  // some default range.
  EXPECT_EQ(s->state[TV_AXIS_Y], TV_LIMITS_EMPTY);
}

TEST_F(ScaleTest, LockAloneLocksAnUndrawnScale) {
  ASSERT_EQ(Run("plot([0 1], [0 1])"), 0);
  // Nothing is rendered in this test, so the drawn mark is set by hand to reach both branches.
  // With it set, a bare 'lock' has no effect; once it is cleared, the same command locks the
  // limits that plot produced.
  Scale()->drawn = 1;
  ASSERT_EQ(Run("scale('lock')"), 0);
  EXPECT_FALSE(TVGetLockedState(Scale()));
  Scale()->drawn = 0;
  ASSERT_EQ(Run("scale('lock')"), 0);
  EXPECT_TRUE(TVGetLockedState(Scale()));
}

TEST_F(ScaleTest, ThreeDimensionalLimits) {
  // In a 3-D subplot an x pair locks x.
  TVSet3dMode(Scale(), true);
  ASSERT_EQ(Run("scale([0, 10])"), 0);
  // The same two-value call gives TV_LIMITS_SET in a 2-D subplot, as the previous lock test
  // checks; in 3-D mode the x axis is locked although the text never says 'lock'.
  EXPECT_EQ(Scale()->state[TV_AXIS_X], TV_LIMITS_LOCKED);
  EXPECT_EQ(Scale()->upper[TV_AXIS_X], 10);
  // Six values turn 3-D mode on and set the three pairs.
  TVResetScale(Scale(), true);
  ASSERT_EQ(Run("scale([0 1 2 3 4 5])"), 0);
  EXPECT_TRUE(TVIs3dMode(Scale()));
  for (int a = 0; a < 3; ++a) {
    // The values are 0 to 5 in order, so axis a takes the pair 2a and 2a + 1: x gets 0 and 1, y
    // gets 2 and 3, z gets 4 and 5. A swapped or shifted pair would show up at once.
    EXPECT_EQ(Scale()->lower[a], 2 * a);
    EXPECT_EQ(Scale()->upper[a], 2 * a + 1);
    EXPECT_EQ(Scale()->state[a], TV_LIMITS_SET);
  }
  EXPECT_EQ(Print("fprintf('%g ', scale)"), "0 1 2 3 4 5 ");
  ASSERT_EQ(Run("scale('lock', [0 1 2 3 4 6])"), 0);
  EXPECT_EQ(Scale()->state[TV_AXIS_Z], TV_LIMITS_LOCKED);
  EXPECT_EQ(Scale()->upper[TV_AXIS_Z], 6);
}

// Called with outputs and no inputs, scale is a query. What it returns depends on the axis states:
// empty when both are automatic, one pair when only one axis is fixed, and here it reports the
// visible range, margin included, not the stored limits.
TEST_F(ScaleTest, ScaleOutputs) {
  TVSetWindow(Scale(), 0, 400, 0, 300);
  ASSERT_EQ(Run("plot([1 2 3], [1 2 3])"), 0);
  // Both axes automatic: an empty vector.
  EXPECT_EQ(Print("v = scale; fprintf('%d', numel(v))"), "0");
  // x automatic, y fixed to 0 .. 5: the visible y range only, which the margin fraction 0.04 widens by
  // 0.02 (U - L) / 0.96 on either side.
  ASSERT_EQ(Run("scale([0 0 0 5])"), 0);
  const std::string out = Print("fprintf('%.9f ', scale)");
  // For limits 0 .. 5 the pad is 0.1 / 0.96, about 0.104166667, so the expected text is
  // "-0.104166667 5.104166667 ". The visible range is then 5 / 0.96 wide, of which the fixed
  // limits fill 96 %.
  const double pad = 0.02 * 5 / 0.96;
  char want[64];
  std::snprintf(want, sizeof want, "%.9f %.9f ", -pad, 5 + pad);
  EXPECT_EQ(out, want);
  // The kinds as text.
  const struct {
    // Setting 'equal' stores kind 0x40, yet the text read back is "linlin": the returned name
    // covers only the linear, log and dB parts, so it can't be used to restore an equal scale.
    const char* set;
    const char* text;
  } kinds[] = {{"linlog", "linlog"}, {"loglin", "loglin"}, {"lindb", "lindb"}, {"logdb", "logdb"}, {"equal", "linlin"}};
  for (const auto& k : kinds) {
    TVResetScale(Scale(), true);
    ASSERT_EQ(Run(std::string("scale('") + k.set + "')"), 0);
    EXPECT_EQ(Print("[v, k] = scale; fprintf('%s', k)"), k.text) << k.set;
  }
  // A zero-output call without inputs does nothing; shown as a statement it gives the limits.
  b.host.out.clear();
  EXPECT_EQ(Run("scale"), 0);
}

// --- altscale, daspect, scalefactor ------------------------------------------------------------------------

TEST_F(ScaleTest, AltScaleElementAndSwitch) {
  // Selecting and displaying are separate: altscale(false) returns to the main axis but leaves the
  // alternate axis displayed, since what was plotted on it still has to be shown. Both switches
  // are also written to the list, in call order.
  ASSERT_EQ(Run("altscale(1)"), 0);
  EXPECT_EQ(Scale()->altSelected, 1);
  EXPECT_EQ(Scale()->altDisplayed, 1);
  ASSERT_EQ(Run("altscale(false)"), 0);
  EXPECT_EQ(Scale()->altSelected, 0);
  EXPECT_EQ(Scale()->altDisplayed, 1);
  auto els = OfKind(TV_EL_ALT_SCALE);
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].id, -1);
  EXPECT_EQ(els[0].nb, -1);
  EXPECT_EQ(els[0].p, V{1});
  EXPECT_EQ(els[1].p, V{0});
  // The first altscale found an empty list, so the subplot start had to be written ahead of its
  // element. Without it the elements would belong to no subplot.
  EXPECT_EQ(Elements()[0].kind, TV_EL_SUBPLOT_START);
  EXPECT_EQ(Run("altscale({1})"), ZIA_ERR_WRONG_ARG_TYPE);
}

// Both commands set three factors and give them back when asked for an output. They differ in the
// short forms: daspect takes three values or [], which restores the automatic aspect, while
// scalefactor spreads a single value over all axes.
TEST_F(ScaleTest, AspectAndLabelFactors) {
  ASSERT_EQ(Run("daspect([1 2 3])"), 0);
  EXPECT_EQ(Scale()->camAutoAspect, 0);
  EXPECT_EQ(Print("fprintf('%g ', daspect)"), "1 2 3 ");
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
  ASSERT_EQ(Run("daspect([])"), 0);
  EXPECT_EQ(Scale()->camAutoAspect, 1);

  const struct {
    const char* text;
    // Two factors leave the third at 1, not at its earlier value, and one factor applies to all
    // three. Negative factors are accepted; the error cases below show that zero and infinity are
    // not.
    V factors;
  } cases[] = {{"scalefactor([2 3])", {2, 3, 1}}, {"scalefactor(5)", {5, 5, 5}}, {"scalefactor([2 -3 4])", {2, -3, 4}}};
  for (const auto& c : cases) {
    ASSERT_EQ(Run(c.text), 0) << c.text;
    EXPECT_EQ(V(Scale()->labelFactor, Scale()->labelFactor + 3), c.factors) << c.text;
  }
  EXPECT_EQ(Print("fprintf('%g ', scalefactor)"), "2 -3 4 ");
  // Setting and querying may be combined: the output holds the new factors, not those replaced.
  // This also leaves 7 7 7 behind, which is the state the error cases must preserve.
  EXPECT_EQ(Print("f = scalefactor(7); fprintf('%g ', f)"), "7 7 7 ");

  const struct {
    const char* text;
    int code;
  } errors[] = {{"daspect([1 2])", ZIA_ERR_BAD_SIZE},     {"daspect([1 0 1])", ZIA_ERR_BAD_ARG},
                {"daspect([1 NaN 1])", ZIA_ERR_BAD_ARG},  {"daspect({1})", ZIA_ERR_WRONG_ARG_TYPE},
                {"scalefactor([])", ZIA_ERR_BAD_SIZE},    {"scalefactor(1:4)", ZIA_ERR_BAD_SIZE},
                {"scalefactor([1 0])", ZIA_ERR_BAD_ARG},  {"scalefactor(Inf)", ZIA_ERR_BAD_ARG}};
  const TVScale before = *Scale();
  for (const auto& e : errors) {
    EXPECT_EQ(Run(e.text), e.code) << e.text;
    EXPECT_EQ(std::memcmp(Scale(), &before, sizeof before), 0) << e.text;
  }
}

// --- plotoption ----------------------------------------------------------------------------------------------

TEST_F(ScaleTest, PlotOptions) {
  struct Case {
    const char* option;
    int64_t mask, value;  // display options under mask afterwards
  };
  // The cases run one after another on the same scale, which matters for options that share a
  // field. After 'tllegend' the corner field holds 0x400000; merely adding 0x800000 for 'brlegend'
  // would give 0xC00000, the value of 'bllegend'. The whole field must be cleared before the new
  // value goes in, and the grid level works the same way.
  const Case cases[] = {
      {"noframe", TV_OPT_FRAME, 0},       {"frame", TV_OPT_FRAME, TV_OPT_FRAME},
      {"nomargin", TV_OPT_MARGIN, 0},     {"margin", TV_OPT_MARGIN, TV_OPT_MARGIN},
      {"nolabel", TV_OPT_LABEL, 0},       {"nolegend", TV_OPT_LEGEND, 0},
      {"legend", TV_OPT_LEGEND, TV_OPT_LEGEND}, {"math", TV_OPT_MATH, TV_OPT_MATH},
      {"xgrid", 0x4, 0x4},                {"ygrid", 0x80, 0x80},
      {"noxygrid", 0x84, 0},              {"xygrid", 0x84, 0x84},
      {"noxticks", 0x2, 0},               {"noyticks", 0x40, 0},
      {"xyticks", 0x42, 0x42},            {"tllegend", TV_OPT_LEGEND_CORNER, 0x400000},
      {"brlegend", TV_OPT_LEGEND_CORNER, 0x800000}, {"bllegend", TV_OPT_LEGEND_CORNER, 0xC00000},
      {"trlegend", TV_OPT_LEGEND_CORNER, 0},        {"grid", TV_OPT_GRID_LEVEL, 0x20000},
      {"nogrid", TV_OPT_GRID_LEVEL, 0x10000},       {"fullgrid", TV_OPT_GRID_LEVEL, 0x40000},
  };
  for (const Case& c : cases) {
    // The bits outside the mask are saved before each option and compared after it, so an option
    // that disturbs a neighbour fails on its own row instead of confusing a later one.
    const int64_t others = Scale()->displayOptions & ~c.mask;
    ASSERT_EQ(Run(std::string("plotoption('") + c.option + "')"), 0) << c.option;
    EXPECT_EQ(Scale()->displayOptions & c.mask, c.value) << c.option;
    EXPECT_EQ(Scale()->displayOptions & ~c.mask, others) << c.option;
  }
  EXPECT_EQ(Scale()->gridOptionsFixed, 1);
  // The 3-D fill option lives in the camera flags and not in the display options, so it can't be
  // covered by the table above.
  ASSERT_EQ(Run("plotoption('fill3d')"), 0);
  EXPECT_TRUE(Scale()->camFlags & TV_CAM_FILL);
  ASSERT_EQ(Run("plotoption('nofill3d', 'noframe', 'xgrid')"), 0);
  EXPECT_FALSE(Scale()->camFlags & TV_CAM_FILL);
  EXPECT_FALSE(Scale()->displayOptions & TV_OPT_FRAME);
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
}

// Options are checked as a group before any is applied: in plotoption('grid', 'bogus') the first
// option is valid, yet the scale must stay byte for byte the same. The 'no' prefix is also not
// general, since 'nofullgrid' and 'notrlegend' are refused.
TEST_F(ScaleTest, PlotOptionErrorsApplyNothing) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"plotoption('nofullgrid')", ZIA_ERR_UNKNOWN_OPT}, {"plotoption('notrlegend')", ZIA_ERR_UNKNOWN_OPT},
      {"plotoption('xxlegend')", ZIA_ERR_UNKNOWN_OPT},   {"plotoption('frames')", ZIA_ERR_UNKNOWN_OPT},
      {"plotoption('no')", ZIA_ERR_UNKNOWN_OPT},         {"plotoption('')", ZIA_ERR_UNKNOWN_OPT},
      {"plotoption('grid', 'bogus')", ZIA_ERR_UNKNOWN_OPT},
      {"plotoption('grid', 5)", ZIA_ERR_WRONG_ARG_TYPE}, {"plotoption(repmat('x', 1, 100))", ZIA_ERR_UNKNOWN_OPT},
  };
  const TVScale before = *Scale();
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(std::memcmp(Scale(), &before, sizeof before), 0) << c.text;
  }
  // Once drawn, the options belong to the figure's menus: nothing changes and nothing is checked but types.
  Scale()->drawn = 1;
  const int64_t options = Scale()->displayOptions;
  EXPECT_EQ(Run("plotoption('nomargin', 'bogus')"), 0);
  EXPECT_EQ(Scale()->displayOptions, options);
  // The drawn mark suppresses the lookup of option names, as 'bogus' passing above shows, but a
  // number in place of a text still fails.
  EXPECT_EQ(Run("plotoption(1)"), ZIA_ERR_WRONG_ARG_TYPE);
}

// --- label, title ----------------------------------------------------------------------------------------------

TEST_F(ScaleTest, LabelsAndTitle) {
  ASSERT_EQ(Run("label('time', 'volts')"), 0);
  const char *x, *y, *z;
  // The labels come back as pointer and length pairs, so they are compared through their lengths.
  // They are fetched again after each label command, because the earlier pointers and lengths
  // describe the previous texts.
  int64_t xl, yl, zl;
  TVGetScaleLabels(Scale(), &x, &xl, &y, &yl, &z, &zl);
  EXPECT_EQ(std::string(x, size_t(xl)), "time");
  EXPECT_EQ(std::string(y, size_t(yl)), "volts");
  EXPECT_EQ(zl, 0);
  // An empty text in the middle clears that label and doesn't shift the others: y changes from
  // "volts" to empty while "c" lands on z.
  ASSERT_EQ(Run("label('a', '', 'c')"), 0);
  TVGetScaleLabels(Scale(), &x, &xl, &y, &yl, &z, &zl);
  EXPECT_EQ(std::string(x, size_t(xl)) + "|" + std::string(y, size_t(yl)) + "|" + std::string(z, size_t(zl)), "a||c");
  ASSERT_EQ(Run("title('Growth')"), 0);
  EXPECT_STREQ(Scale()->title, "Growth");
  // A long title keeps the first 128 bytes; nothing else is touched.
  ASSERT_EQ(Run("title(repmat('ab', 1, 200))"), 0);
  std::string ab;
  for (int k = 0; k < 64; ++k) ab += "ab";
  // The command supplies 400 bytes, of which 64 repetitions of "ab" are kept. The explicit length
  // of 128 reads the full field without needing a terminator inside it.
  EXPECT_EQ(std::string(Scale()->title, 128), ab);
  EXPECT_EQ(Length(), 0);  // labels and titles live in the scale
  EXPECT_EQ(Run("label(5)"), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Run("label('a', {1})"), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Run("title(7)"), ZIA_ERR_WRONG_ARG_TYPE);
  TVGetScaleLabels(Scale(), &x, &xl, &y, &yl, &z, &zl);
  EXPECT_EQ(std::string(x, size_t(xl)), "a");
}

// --- ticks, tickformat, legend ------------------------------------------------------------------------------------

TEST_F(ScaleTest, CustomTicks) {
  ASSERT_EQ(Run("ticks('x', [0 5 10])"), 0);
  ASSERT_EQ(Run("ticks(2, [1 2], [1.5], sprintf('lo\\nhi'))"), 0);
  ASSERT_EQ(Run("ticks('Y', [3], 'top')"), 0);
  auto els = OfKind(TV_EL_TICKS);
  ASSERT_EQ(els.size(), 3u);
  // The tick payload is the axis, the count of major ticks and their positions, the count of minor
  // ticks and their positions, then the label byte count and the packed label text. Here that
  // reads axis 0, three majors 0 5 10, no minors and no labels. Axes are counted from 0 in the
  // list, though the command's 2 means y.
  EXPECT_EQ(els[0].p, (V{0, 3, 0, 5, 10, 0, 0}));
  EXPECT_EQ(V(els[1].p.begin(), els[1].p.begin() + 7), (V{1, 2, 1, 2, 1, 1.5, 5}));
  EXPECT_EQ(Text(els[1].p.data() + 7, 5), "lo\nhi");
  // The fixed part of this element is 1 + 1 + 2 + 1 + 1 + 1 = 7 doubles, and the 5 label bytes fit
  // into one more.
  EXPECT_EQ(els[1].p.size(), 8u);
  EXPECT_EQ(V(els[2].p.begin(), els[2].p.begin() + 5), (V{1, 1, 3, 0, 3}));
  EXPECT_EQ(Text(els[2].p.data() + 5, 3), "top");
  // The renderer's view agrees.
  TVElementRef ref;
  // Reads the same element through the decoder, so a change to the payload layout has to be made
  // in both the command and TVReadTicks to pass.
  ASSERT_TRUE(TVElementAt(List(), Length(), els[1].index, &ref));
  TVTicksView view;
  ASSERT_TRUE(TVReadTicks(ref, &view));
  EXPECT_EQ(view.axis, 1);
  EXPECT_EQ(view.minorTicks, 1);
  EXPECT_EQ(std::string(view.labels, size_t(view.labelBytes)), "lo\nhi");
  EXPECT_TRUE(Scale()->displayOptions & 0x10);
  EXPECT_TRUE(Scale()->displayOptions & 0x200);

  ASSERT_EQ(Run("tickformat('y', '%.2f')"), 0);
  auto formats = OfKind(TV_EL_TICK_FORMAT);
  ASSERT_EQ(formats.size(), 1u);
  // A tick format is stored as the axis, the byte count and the packed text: '%.2f' has 4 bytes
  // and so takes a single double after the two numbers.
  EXPECT_EQ(V(formats[0].p.begin(), formats[0].p.begin() + 2), (V{1, 4}));
  EXPECT_EQ(Text(formats[0].p.data() + 2, 4), "%.2f");

  const struct {
    const char* text;
    int code;
  } errors[] = {
      {"ticks('z', 1)", ZIA_ERR_BAD_ARG},          {"ticks(3, 1)", ZIA_ERR_BAD_ARG},
      {"ticks('xy', 1)", ZIA_ERR_BAD_ARG},         {"ticks({1}, 1)", ZIA_ERR_BAD_ARG},
      {"ticks('x', [1 2], 'a', 'b')", ZIA_ERR_WRONG_TYPE}, {"ticks('x', [1 2], [1], [2])", ZIA_ERR_WRONG_TYPE},
      {"ticks('x', [1 2], {1})", ZIA_ERR_WRONG_TYPE},      {"ticks('x', {1})", ZIA_ERR_WRONG_ARG_TYPE},
      {"tickformat('q', '%g')", ZIA_ERR_BAD_ARG},  {"tickformat(1, 5)", ZIA_ERR_WRONG_ARG_TYPE},
  };
  // The list already holds elements at this point, so an unchanged length shows that a refused
  // command doesn't leave a partly written element behind them.
  const int64_t before = Length();
  for (const auto& e : errors) {
    EXPECT_EQ(Run(e.text), e.code) << e.text;
    EXPECT_EQ(Length(), before) << e.text;
  }
}

// Checks how legend splits its text and assigns styles, reading the result through the view that
// TVReadLegend fills. An empty text is accepted but appends nothing.
TEST_F(ScaleTest, Legends) {
  ASSERT_EQ(Run("legend(sprintf('a\\nb\\n'))"), 0);
  ASSERT_EQ(Run("legend(sprintf('one\\ntwo\\nthree'), 'r,b')"), 0);
  const int64_t length = Length();
  ASSERT_EQ(Run("legend('')"), 0);
  EXPECT_EQ(Length(), length);
  auto els = OfKind(TV_EL_LEGEND);
  ASSERT_EQ(els.size(), 2u);
  // Entries are counted by lines, and a final newline doesn't open another one: "a\nb\n" has two
  // entries although the newline stays in the stored text. Two styles for three entries are used
  // in turn, so entry 2 takes style 2 % 2 = 0, red again.
  const struct {
    int64_t entries;
    const char* labels;
    std::vector<uint32_t> colours;  // line colour of each entry
  } want[] = {{2, "a\nb\n", {}}, {3, "one\ntwo\nthree", {kTVColorRed, kTVColorBlue, kTVColorRed}}};
  const TVStyle_struct& draw = Inst()->styles.styles[TV_STYLE_DRAW];
  for (size_t k = 0; k < 2; ++k) {
    TVElementRef ref;
    ASSERT_TRUE(TVElementAt(List(), Length(), els[k].index, &ref));
    TVLegendView view;
    ASSERT_TRUE(TVReadLegend(ref, &view));
    EXPECT_EQ(view.entries, want[k].entries);
    EXPECT_EQ(std::string(view.labels, size_t(view.labelBytes)), want[k].labels);
    EXPECT_EQ(V(view.box, view.box + 4), (V{0, 0, 0, 0}));
    for (int64_t i = 0; i < view.entries; ++i) {
      TVStyle_struct s;
      // Each entry's style occupies 8 doubles, so entry i is read at firstStyleAt + 8 * i. Without
      // a style argument the entries carry the instance's draw style.
      TVGetStyleFromPlotData(List(), view.firstStyleAt + 8 * i, false, nullptr, &s);
      if (want[k].colours.empty()) {
        EXPECT_EQ(s.flags, draw.flags);
        EXPECT_EQ(s.lineStyle, draw.lineStyle);
        EXPECT_EQ(s.lineWidth, draw.lineWidth);
      } else {
        EXPECT_EQ(s.lineColor, want[k].colours[size_t(i)]) << i;
      }
    }
  }
  EXPECT_TRUE(Scale()->offeredOptions & TV_OPT_LEGEND);
  EXPECT_EQ(Run("legend(5)"), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Run("legend('a', 'zz')"), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Length(), length);
}

// Room: each command either writes its whole element or fails with 10001 and writes nothing.
TEST_F(ScaleTest, OverflowWritesNothing) {
  ASSERT_EQ(Run("plot(1:3)"), 0);
  const int64_t before = Length();
  // The copy covers the elements written before the commands under test, so a command that runs
  // out of room after touching earlier data is caught as well as one that moves the write
  // position.
  const V image(List(), List() + before);
  struct Case {
    const char* text;
    int64_t tooSmall, enough;  // capacities past the position
  };
  // The last two legend rows show the growth per entry: a one-line legend needs 19 doubles, and a
  // second entry adds the 8 of its style, giving 27, as both short texts fit in one double. For
  // ticks with a 20-byte label the rule counts bytes: 20 + 1 + 0 + 8 = 29 must be below the
  // capacity, although the text itself packs into 3 doubles.
  const Case cases[] = {
      {"altscale(1)", 5, 6},                  // position + 5 must stay below the capacity
      {"ticks('x', [1 2 3])", 11, 12},        // L + position + t + u + 8 below the capacity
      {"ticks('x', 1, repmat('a', 1, 20))", 29, 30},
      {"tickformat('x', '%g')", 8, 9},        // position + 6 + L below the capacity
      {"legend('a')", 18, 19},                // the element (19 doubles) must fit, more than the byte count rule
      {"legend(sprintf('a\\nb'))", 26, 27},
      {"subplotstyle('draw', 'r')", 97, 98},  // position + 97 below the capacity
  };
  for (const Case& c : cases) {
    Flags() = 0;
    b.tv->plotTarget.plotCapacity = before + c.tooSmall;
    EXPECT_EQ(Run(c.text), TV_ERR_PLOT_OVERFLOW) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
    EXPECT_EQ(V(List(), List() + before), image) << c.text;
    // A refused command must not ask for a redraw either, since nothing changed. The flags were
    // cleared at the top of the loop for this check.
    EXPECT_EQ(Flags(), 0) << c.text;
    b.tv->plotTarget.plotCapacity = before + c.enough;
    EXPECT_EQ(Run(c.text), 0) << c.text;
    // Only an upper bound is checked, because several commands demand more room than they use:
    // altscale(1) writes 5 doubles but wants 6.
    EXPECT_LE(Length(), before + c.enough) << c.text;
    Elements();
    // Moving the write position back drops the element just written, so every case starts from the
    // same list and its capacities keep their meaning.
    b.tv->plotTarget.plotLength = before;
  }
}

// On an empty list a command has to write the subplot start first, which takes 5 doubles. With a
// capacity of 4 even scale, which otherwise stores its limits outside the list, fails with the
// overflow code and leaves the list empty.
TEST_F(ScaleTest, OverflowOnAnEmptyList) {
  b.tv->plotTarget.plotCapacity = 9;
  EXPECT_EQ(Run("scale([0 1])"), 0);  // the subplot start fits
  b.tv->plotTarget.plotLength = 0;
  b.tv->plotTarget.plotCapacity = 4;
  EXPECT_EQ(Run("scale([0 1])"), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Run("legend('a')"), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), 0);
}

// --- styles ----------------------------------------------------------------------------------------------------

TEST_F(ScaleTest, FigureAndDefaultStyles) {
  // Cleared by hand so that the later check proves the style command set it: changing a style can
  // change the measured character sizes, which then have to be taken again.
  Scale()->charSizeStale = 0;
  ASSERT_EQ(Run("figurestyle('draw', 'r')"), 0);
  EXPECT_EQ(Inst()->styles.styles[TV_STYLE_DRAW].lineColor, kTVColorRed);
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
  EXPECT_EQ(Scale()->charSizeStale, 1);
  ASSERT_EQ(Run("figurestyle('legend', 'b:', LineWidth=3)"), 0);
  const TVStyle_struct& legend = Inst()->styles.styles[TV_STYLE_LEGEND];
  EXPECT_EQ(legend.lineColor, kTVColorBlue);
  EXPECT_EQ(legend.lineStyle, ':');
  // Widths are given in units but stored in millionths, so LineWidth=3 becomes 3000000. Code that
  // writes this field directly must use the scaled value.
  EXPECT_EQ(legend.lineWidth, 3000000);
  ASSERT_EQ(Run("figurestyle('grid', Color='green')"), 0);
  EXPECT_EQ(Inst()->styles.styles[TV_STYLE_GRID].lineColor, kTVColorGreen);
  ASSERT_EQ(Run("figurestyle('titlefont', Size=20, Bold=true)"), 0);
  EXPECT_EQ(Inst()->styles.fonts[TV_FONT_TITLE].size, 20);
  EXPECT_TRUE(Inst()->styles.fonts[TV_FONT_TITLE].flags & TV_FONT_BOLD);
  ASSERT_EQ(Run("figurestyle('tickfont', fontset('Size', 9))"), 0);
  EXPECT_EQ(Inst()->styles.fonts[TV_FONT_TICK].size, 9);
  ASSERT_EQ(Run("figurestyle('plotmargin', Left=6)"), 0);
  const TVMargin_struct& m = Inst()->styles.plotmargin;
  // A named field changes only itself: left becomes 6 while the other three margins keep the
  // values they had in the table.
  EXPECT_EQ(V({m.left, m.right, m.top, m.bottom}), (V{6, 1, 1.5, 1.5}));
  // The entry back as a structure.
  EXPECT_EQ(Print("s = figurestyle('titlefont'); fprintf('%g', s.Size)"), "20");
  EXPECT_EQ(Print("m = figurestyle('plotmargin'); fprintf('%g', m.Left)"), "6");

  // The default table: new instances start from it.
  ASSERT_EQ(Run("defaultstyle('draw', 'm')"), 0);
  EXPECT_EQ(b.tv->styles.styles[TV_STYLE_DRAW].lineColor, kTVColorMagenta);
  // The defaults are taken up when an instance is created, so only a new instance can show the
  // effect of defaultstyle; the existing one keeps its own table.
  int64_t other = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &other), 0);
  EXPECT_EQ(TVGetInstance(b.tv, other)->styles.styles[TV_STYLE_DRAW].lineColor, kTVColorMagenta);

  const struct {
    const char* text;
    int code;
  } errors[] = {
      {"figurestyle('bogus')", ZIA_ERR_UNKNOWN_OPT},
      {"figurestyle(3)", ZIA_ERR_WRONG_ARG_TYPE},
      {"figurestyle('draw', Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"figurestyle('titlefont', Color='r', LineWidth=2)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"figurestyle('draw', 'zz')", ZIA_ERR_UNKNOWN_OPT},
      {"defaultstyle('plotmargin', 1, 2)", ZIA_ERR_TOO_MANY_INPUTS},
      {"figurestyle('draw', int8(5), LineWidth=2)", ZIA_ERR_WRONG_TYPE},  // final: the options were gathered
      {"figurestyle('titlefont', 7)", ZIA_ERR_WRONG_TYPE},
  };
  // This instance table already holds the edits made above. Each refused command has to leave all
  // of it intact, including when a first argument or option is valid and a later one is not.
  const TVStyleTable table = Inst()->styles;
  for (const auto& e : errors) {
    EXPECT_EQ(Run(e.text), e.code) << e.text;
    EXPECT_EQ(std::memcmp(&Inst()->styles, &table, sizeof table), 0) << e.text;
  }
}

// Every number of the style table, through each command that edits one (figurestyle, defaultstyle,
// subplotstyle): a value past its range (margins within +-1000 characters, font sizes 0 to 1000 points, line
// widths and marker sizes within +-1000 units; NaN and infinities never) is refused with 104 naming the field
// and its entry, the table unchanged; the ends of each range are taken.
TEST_F(ScaleTest, StyleNumbersPastTheirRangesAreRefused) {
  struct Field {
    std::string entry, field;
    std::vector<std::string> past, ends;
  };
  // The rows are built from names so that each entry meets each of its numeric fields. For every
  // row, past lists values that must be refused and ends lists values that must be accepted, the
  // limits themselves among them.
  std::vector<Field> fields;
  for (const char* f : {"Left", "Right", "Top", "Bottom", "CenteredLabelWidth", "CenteredLabelHeight"})
    fields.push_back({"plotmargin", f, {"1e308", "-1e308", "NaN", "Inf", "-Inf", "1000.5", "-1001"}, {"1000", "-1000", "0"}});
  for (const char* font : {"titlefont", "tickfont", "labelfont", "legendfont", "figfont", "controlfont"})
    fields.push_back({font, "Size", {"1e308", "-1", "NaN", "Inf", "1001"}, {"1000", "0", "12.5"}});
  for (const char* style :
       {"draw", "winbg", "plotbg", "controlbg", "grid", "xygrid", "frame", "hilight", "legend", "scaleoverview"}) {
    fields.push_back({style, "LineWidth", {"1001", "-1001", "5e6"}, {"1000", "-1000", "0"}});
    fields.push_back({style, "Size", {"1001", "-1001"}, {"1000", "0"}});
  }
  for (const char* command : {"figurestyle", "defaultstyle", "subplotstyle"}) {
    for (const Field& f : fields) {
      for (const std::string& v : f.past) {
        const std::string text = std::string(command) + "('" + f.entry + "', " + f.field + "=" + v + ")";
        // Both tables are saved for every single value and not once before the loops, because the
        // accepted end values further down really change them. Whichever table the command edits,
        // a refusal must leave both alone.
        const TVStyleTable instance = Inst()->styles, defaults = b.tv->styles;
        const int64_t length = Length();
        EXPECT_EQ(Run(text), ZIA_ERR_OUT_OF_RANGE_ARG) << text;
        EXPECT_EQ(std::memcmp(&Inst()->styles, &instance, sizeof instance), 0) << text;
        EXPECT_EQ(std::memcmp(&b.tv->styles, &defaults, sizeof defaults), 0) << text;
        // Matters for subplotstyle, which keeps its table in the list: a refused number must not
        // leave a new style element behind.
        EXPECT_EQ(Length(), length) << text;
        // The command runs a second time inside try, since the text of the error is only available
        // to language code there. The catch makes the run succeed, as Print expects, and the
        // message must contain wording such as "Left of plotmargin".
        const std::string said =
            Print("try, " + text + "; catch e, fprintf('%s', e.message); end");
        EXPECT_NE(said.find(f.field + " of " + f.entry), std::string::npos) << text << ": " << said;
      }
      for (const std::string& v : f.ends) {
        const std::string text = std::string(command) + "('" + f.entry + "', " + f.field + "=" + v + ")";
        EXPECT_EQ(Run(text), 0) << text;
      }
    }
  }
  // By now the tables have taken a long series of limit values, so this confirms that what the
  // commands accept is also what TVStyleTableSound accepts. If the two ranges drift apart, one of
  // these checks fails.
  EXPECT_TRUE(TVStyleTableSound(Inst()->styles));
  EXPECT_TRUE(TVStyleTableSound(b.tv->styles));
}

// A subplot's styles are a full table stored in its segment of the list. The first edit copies the
// instance's table into a new element, later edits change that element in place, and a new segment
// starts again from the instance.
TEST_F(ScaleTest, SubplotStyleElements) {
  Scale()->charSizeStale = 0;
  ASSERT_EQ(Run("subplotstyle('draw', 'r')"), 0);
  ASSERT_EQ(Run("subplotstyle('frame', Color='blue')"), 0);
  auto tables = OfKind(TV_EL_STYLE_TABLE);
  ASSERT_EQ(tables.size(), 1u);  // the second command edits the same element
  TVStyleTable image;
  // The payload is the byte image of a TVStyleTable held in doubles, so it is copied into a real
  // structure before its fields are read.
  std::memcpy(&image, tables[0].p.data(), sizeof image);
  EXPECT_EQ(image.styles[TV_STYLE_DRAW].lineColor, kTVColorRed);
  EXPECT_EQ(image.styles[TV_STYLE_FRAME].lineColor, kTVColorBlue);
  // The instance's table is only the starting point.
  EXPECT_EQ(std::memcmp(&image.fonts, &Inst()->styles.fonts, sizeof image.fonts), 0);
  EXPECT_NE(Inst()->styles.styles[TV_STYLE_DRAW].lineColor, kTVColorRed);
  EXPECT_EQ(Scale()->charSizeStale, 1);
  // A query appends nothing new and leaves the flags alone.
  Flags() = 0;
  EXPECT_EQ(Print("s = subplotstyle('frame'); fprintf('%d', isstruct(s))"), "1");
  EXPECT_EQ(Flags(), 0);
  EXPECT_EQ(OfKind(TV_EL_STYLE_TABLE).size(), 1u);
  // A new segment gets its own element.
  ASSERT_TRUE(TVNewPlot(List(), b.tv->plotTarget.plotCapacity, &b.tv->plotTarget.plotLength, 1));
  ASSERT_EQ(Run("subplotstyle('grid', 'g')"), 0);
  tables = OfKind(TV_EL_STYLE_TABLE);
  ASSERT_EQ(tables.size(), 2u);
  std::memcpy(&image, tables[1].p.data(), sizeof image);
  EXPECT_EQ(image.styles[TV_STYLE_GRID].lineColor, kTVColorGreen);
  // The red draw style was set in the first segment only. It must not carry over, because the
  // second table starts from the instance's styles and not from the previous segment's.
  EXPECT_NE(image.styles[TV_STYLE_DRAW].lineColor, kTVColorRed);
  const int64_t length = Length();
  EXPECT_EQ(Run("subplotstyle('bogus', 'r')"), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Run("subplotstyle('draw', Foo=1)"), ZIA_ERR_UNKNOWN_NAMED_ARG);
  EXPECT_EQ(Length(), length);
}

// --- subplot -----------------------------------------------------------------------------------------------------

TEST_F(ScaleTest, SubplotGrids) {
  // The final true lets the commands lay out subplots. The end of the test passes false and
  // expects the same kind of call to be refused.
  TVInitFnUserData(&b.tv->fnUserData, id, b.tv, true);
  ASSERT_EQ(Run("plot(1:3)"), 0);
  // The digits are rows, columns and subplot number, so 221 is a grid of 2 by 2 with subplot 1.
  // The number counts from 1 in the language and from 0 in the structures, hence currentSubplot 0
  // here and Scale(3) for subplot 4 below.
  ASSERT_EQ(Run("subplot(221)"), 0);
  EXPECT_EQ(Inst()->rows, 2);
  EXPECT_EQ(Inst()->cols, 2);
  // The new grid drops what was written; subplot 1 starts the list.
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_SUBPLOT_START);
  EXPECT_EQ(els[0].p, V{0});
  EXPECT_EQ(b.tv->currentSubplot, 0);
  EXPECT_EQ(b.tv->plotTarget.plotSubplot, 0);
  ASSERT_EQ(Run("plot(1:3); title('first')"), 0);
  EXPECT_STREQ(Scale(0)->title, "first");
  ASSERT_EQ(Run("subplot(2, 2, 4)"), 0);
  ASSERT_EQ(Run("title('fourth')"), 0);
  EXPECT_STREQ(Scale(3)->title, "fourth");
  ASSERT_EQ(Run("subplot('223')"), 0);
  EXPECT_EQ(b.tv->plotTarget.plotSubplot, 2);
  els = Elements();
  std::vector<double> starts;
  for (const Element& e : els)
    if (e.kind == TV_EL_SUBPLOT_START) starts.push_back(e.p[0]);
  // The segments appear in the order the commands opened them, not in grid order: subplots 1, 4
  // and 3 give 0, 3, 2. Asking for a grid of the same size keeps the existing list, unlike the
  // change from one subplot to 2 by 2 above.
  EXPECT_EQ(starts, (V{0, 3, 2}));
  EXPECT_EQ(els.size(), 4u);  // the curve of subplot 1 kept

  const struct {
    const char* text;
    int code;
  } errors[] = {
      {"subplot('220')", ZIA_ERR_BAD_ARG}, {"subplot(521)", ZIA_ERR_BAD_ARG},    {"subplot(225)", ZIA_ERR_BAD_ARG},
      {"subplot(110)", ZIA_ERR_BAD_ARG},   {"subplot('22')", ZIA_ERR_BAD_ARG},   {"subplot('abc')", ZIA_ERR_BAD_ARG},
      {"subplot(2, 2)", ZIA_ERR_TOO_MANY_INPUTS}, {"subplot(2.5, 2, 1)", ZIA_ERR_BAD_ARG},
      {"subplot(2, 2, 0)", ZIA_ERR_BAD_ARG},      {"subplot(2, {1}, 1)", ZIA_ERR_WRONG_ARG_TYPE},
      {"subplot(99)", ZIA_ERR_BAD_ARG},           {"subplot({1})", ZIA_ERR_BAD_ARG},
  };
  const int64_t length = Length();
  for (const auto& e : errors) {
    EXPECT_EQ(Run(e.text), e.code) << e.text;
    EXPECT_EQ(Length(), length) << e.text;
    // A refused layout must not resize the grid. The product is still 4 even after attempts such
    // as subplot(521) or subplot(225), which names a fifth subplot in a grid of four.
    EXPECT_EQ(Inst()->rows * Inst()->cols, 4) << e.text;
  }
  // Only the instance's own script may lay out subplots.
  TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
  EXPECT_EQ(Run("subplot(111)"), ZIA_ERR_BAD_CONTEXT);
}

// Attaching to subplot -1 leaves the instance without a current subplot. The commands that work on
// a scale or the list need one and fail, even subplotstyle when it only queries an entry.
TEST_F(ScaleTest, NoSubplotIsBadContext) {
  TVAttachSubplotToPlotInstance(b.tv, -1);
  for (const char* text : {"scale([0 1])", "title('a')", "legend('a')", "plotoption('grid')", "subplotstyle('draw')"})
    EXPECT_EQ(Run(text), ZIA_ERR_BAD_CONTEXT) << text;
  // figurestyle needs only the instance.
  EXPECT_EQ(Run("figurestyle('draw', 'r')"), 0);
}

// --- through the renderer ---------------------------------------------------------------------------------------

// Loads a one-figure document into `b`, lays it out at 400 x 300 and records its second painting (the first
// measures the character sizes).
void LoadAndDraw(TVTestBlock& b, const char* doc, int64_t* id, TVRecordingPlot* host) {
  // An ASSERT here only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well. The drawing area is set before the subplots are made, so that the
  // layout has a size to work with.
  ASSERT_EQ(b.Load(doc, id), 0) << b.host.err;
  ASSERT_EQ(TV_ResetTVFile(&b.tv, *id), 0) << b.host.err;
  TV_SetDrawingArea(&b.tv, *id, 0, 400, 0, 300);
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, *id), 0) << b.host.err;
  b.DrawInto(host, *id);
  // Drops the calls recorded by the first painting. Otherwise each text would be found twice, the
  // first time at positions computed before the character sizes were known.
  host->calls.clear();
  TV_DrawSubPlots(b.tv, *id, false);
}

// A document whose draw handler fixes the limits and names the axes: the title, the axis labels and tick labels
// within the fixed limits are what gets drawn.
TEST(ScaleRender, TitleLabelsAndLimitsAreDrawn) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* doc =
      "functions {@\n"
      "function drawGrowth()\n"
      "  plot([0 1 2], [0 1 4]);\n"
      "  scale([0 10 -1 5]);\n"
      "  title('Growth');\n"
      "  label('time', 'volts');\n"
      "end\n"
      "@}\n"
      "figure \"A\"\n"
      "draw drawGrowth()\n";
  int64_t id = -1;
  TVRecordingPlot host;
  ASSERT_NO_FATAL_FAILURE(LoadAndDraw(b, doc, &id, &host));

  const TVScale* s = &TVGetInstance(b.tv, id)->subplots[0].scale;
  EXPECT_EQ(s->lower[TV_AXIS_X], 0);
  EXPECT_EQ(s->upper[TV_AXIS_X], 10);
  EXPECT_EQ(s->lower[TV_AXIS_Y], -1);
  EXPECT_EQ(s->upper[TV_AXIS_Y], 5);
  auto texts = host.Named("drawText");
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  // The quotes are part of the search, so only a whole text matches: looking for 8 doesn't succeed
  // on a label such as 18, and 1 isn't found inside -1.
  auto drawn = [&](const std::string& word) { return all.find("\"" + word + "\"") != std::string::npos; };
  EXPECT_TRUE(drawn("Growth")) << all;
  EXPECT_TRUE(drawn("time")) << all;
  EXPECT_TRUE(drawn("volts")) << all;
  // Tick labels span the fixed limits, not the data's (x up to 2, y from 0): x labels up to 8 (the axis label
  // takes the room of 10) and y labels from -1.
  EXPECT_TRUE(drawn("8")) << all;
  EXPECT_TRUE(drawn("-1")) << all;
  EXPECT_FALSE(drawn("12")) << all;
  // The x tick labels sit where 0 .. 10 maps onto the drawable window with the 4 % margin of program limits:
  // factor 0.96 w / 10, the value 0 at w0 + 0.02 w.
  const double w0 = s->window[0], w = s->window[1] - s->window[0];
  // With a window 300 wide, for example, the factor is 28.8 and the origin w0 + 6, so the tick 4
  // belongs at w0 + 121.2 and the limit 10 at w0 + 294, leaving 6 on the right as well.
  const double factor = 0.96 * w / 10, origin = w0 + 0.02 * w;
  for (const char* tick : {"0", "4", "8"}) {
    // The alignment is included because the y range -1 .. 5 can have labels "0" and "4" too, and
    // those would sit at other x positions.
    const std::string prefix = std::string("drawText \"") + tick + "\" align=4";
    const size_t at = all.find(prefix);
    ASSERT_NE(at, std::string::npos) << tick;
    // strtod reads the first number after the opening bracket, the x coordinate, and stops by
    // itself at the first character that can't belong to it.
    const double x = std::strtod(all.c_str() + all.find('(', at) + 1, nullptr);
    EXPECT_NEAR(x, origin + factor * std::atof(tick), 1e-3) << tick;
  }
}

// The style of each legend entry, as legend stores it, is the one the renderer draws its symbol with: a
// document's legend of three entries with two styles (used in turn) strokes red, blue, red beside its labels.
TEST(ScaleRender, LegendSymbolsTakeTheirEntrysStyle) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* doc =
      "functions {@\n"
      "function drawKey()\n"
      "  plot([0 1 2], [0 1 4]);\n"
      "  legend(sprintf('one\\ntwo\\nthree'), '_r,:b');\n"
      "end\n"
      "@}\n"
      "figure \"A\"\n"
      "draw drawKey()\n";
  int64_t id = -1;
  TVRecordingPlot host;
  ASSERT_NO_FATAL_FAILURE(LoadAndDraw(b, doc, &id, &host));
  // Builds the expected colour in the form the recorded calls use, by printing a style that has
  // this line colour and cutting out the 8 characters after " lc=". The comparison then doesn't
  // depend on how TVStyleText writes a colour.
  auto colour = [](uint32_t c) {
    TVStyle_struct s;
    TVInitStyle(&s);
    s.lineColor = c;
    const std::string text = TVStyleText(s);
    return text.substr(text.find(" lc=") + 4, 8);
  };
  // The symbols are the coloured two-point strokes (the ticks are black); the labels follow in order.
  std::vector<std::string> strokes;
  // The curve has three points, so the filter on two-point strokes leaves it out. What remains are
  // the black ticks, removed by the colour test, and the legend symbols.
  for (const std::string& call : host.Named("drawLines 2 ")) {
    const size_t at = call.find(" lc=");
    ASSERT_NE(at, std::string::npos) << call;
    if (call.substr(at + 4, 8) != colour(kTVColorBlack)) strokes.push_back(call.substr(at + 4, 8));
  }
  EXPECT_EQ(strokes, (std::vector<std::string>{colour(kTVColorRed), colour(kTVColorBlue), colour(kTVColorRed)}));
  std::string labels;
  for (const std::string& call : host.Named("drawText \""))
    for (const char* word : {"one", "two", "three"})
      if (call.find(std::string("\"") + word + "\"") != std::string::npos) labels += std::string(word) + " ";
  EXPECT_EQ(labels, "one two three ");
}

// A script lays out two subplots; each run of it rebuilds the same two segments, and both are drawn.
TEST(ScaleRender, ScriptSubplots) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* script =
      "subplot(211); plot(1:3); title('top');\n"
      "subplot(212); plot(3:-1:1); title('bottom'); scale([0 4 0 4]);\n";
  int64_t id = -1;
  ASSERT_EQ(b.Load(script, &id, "two.zia"), 0) << b.host.err;
  ASSERT_TRUE(TV_IsTVScript(b.tv, id));
  TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 600);
  for (int run = 0; run < 2; ++run) {
    // The first run goes through TV_ResetTVFile and the second through TV_MakeSubPlots alone, so
    // both ways of running the script must produce the same result.
    ASSERT_EQ(run == 0 ? TV_ResetTVFile(&b.tv, id) : TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
    TVInstance* inst = TVGetInstance(b.tv, id);
    EXPECT_EQ(inst->rows, 2);
    EXPECT_EQ(inst->cols, 1);
    EXPECT_STREQ(inst->subplots[0].scale.title, "top");
    EXPECT_STREQ(inst->subplots[1].scale.title, "bottom");
    EXPECT_EQ(inst->subplots[1].scale.upper[TV_AXIS_Y], 4);
    double* list = nullptr;
    int64_t length = 0;
    ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
    // Two segments: subplot start 0, a curve, subplot start 1, a curve.
    std::vector<int64_t> kinds;
    for (int64_t at = 0; at < length;) {
      TVElementRef ref;
      ASSERT_TRUE(TVElementAt(list, length, at, &ref));
      // Subplot starts are recorded as minus the index minus 1, giving -1 and -2, so that the
      // expected vector also checks which subplot each segment belongs to. The extra 1 is needed
      // because index 0 has no negative form.
      kinds.push_back(ref.kind == TV_EL_SUBPLOT_START ? -int64_t(ref.p[0]) - 1 : ref.kind);
      at += 4 + ref.n;
    }
    // The second run must give these four entries again. If a rebuild appended to the old list
    // instead of starting over, the vector would have eight.
    EXPECT_EQ(kinds, (std::vector<int64_t>{-1, TV_EL_POLYLINE, -2, TV_EL_POLYLINE})) << run;
  }
  TVRecordingPlot host;
  b.DrawInto(&host, id);
  std::string all;
  for (const std::string& t : host.Named("drawText")) all += t + "\n";
  EXPECT_NE(all.find("\"top\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"bottom\""), std::string::npos) << all;
}

// A draw handler and a script that end with the alternate axis selected: every rebuild starts on the main axis,
// so the first curve widens the main y limits each time and the alternate axis keeps its own.
TEST(ScaleRender, RebuildsStartOnTheMainAxis) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
  } cases[] = {
      {"draw handler",
       "functions {@\nfunction drawBoth()\n  plot(0:10, 0:10);\n  altscale(true);\n  plot(0:10, 1000 * (0:10));\n"
       "end\n@}\nfigure \"A\"\ndraw drawBoth()\n",
       "both.tv"},
      {"script", "plot(0:10, 0:10); altscale(true); plot(0:10, 1000 * (0:10));\n", "both.zia"},
  };
  for (const Case& c : cases) {
    TVTestBlock b;
    ASSERT_EQ(b.Start(8 << 20), 0);
    int64_t id = -1;
    ASSERT_EQ(b.Load(c.text, &id, c.name), 0) << b.host.err;
    TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
    // Three runs are needed because the first starts from a fresh scale and would pass anyway; the
    // later ones begin after a run that ended with the alternate axis selected.
    for (int run = 0; run < 3; ++run) {
      ASSERT_EQ(run == 0 ? TV_ResetTVFile(&b.tv, id) : TV_MakeSubPlots(&b.tv, id), 0) << c.what << b.host.err;
      const TVScale* s = &TVGetInstance(b.tv, id)->subplots[0].scale;
      EXPECT_GE(s->upper[TV_AXIS_Y], 10) << c.what << " run " << run;
      // The two curves differ by a factor of 1000 to make a mix-up visible. If the second curve
      // landed on the main axis, its upper limit would reach at least 10000; if the first went to
      // the alternate axis, the main one would lack the 10 it needs.
      EXPECT_LE(s->upper[TV_AXIS_Y], 20) << c.what << " run " << run;
      EXPECT_LE(s->lower[TV_AXIS_Y], 0) << c.what << " run " << run;
      EXPECT_GE(s->upper[TV_AXIS_ALT], 10000) << c.what << " run " << run;
      EXPECT_LE(s->upper[TV_AXIS_ALT], 20000) << c.what << " run " << run;
      EXPECT_EQ(s->altDisplayed, 1) << c.what << " run " << run;
    }
  }
}

}  // namespace

namespace {

// Random argument lists for every command: shapes, classes, texts, NaN and Inf, named options, little room.
// Nothing may crash, and the list stays a sequence of valid elements ending at the write position.
TEST_F(ScaleTest, FuzzArgumentLists) {
  // Without this, subplot would be refused for its context every time and its argument handling
  // would never be reached.
  TVInitFnUserData(&b.tv->fnUserData, id, b.tv, true);
  // The fixed seed gives the same sequence of commands on each run, so a failure can be repeated.
  std::mt19937 rng(7111);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto argument = [&]() -> std::string {
    static const char* values[] = {
        "1",        "[0 10]",      "[0 10 -1 1]", "[0 1 0 1 0 1]", "[]",        "NaN",          "[Inf 1]",
        "[1 2 3]",  "'x'",         "'y'",         "'loglog'",      "'lock'",    "'force'",      "'r,b'",
        "'grid'",   "'nomargin'",  "'bllegend'",  "'draw'",        "'titlefont'", "'plotmargin'", "'%.2f'",
        "sprintf('a\\nb\\n')", "''", "{1}",      "1i",            "int8(3)",   "true",         "221",
        "'222'",    "struct('Color', 'green')", "fontset('Size', 9)", "repmat('ab', 1, 300)", "-5", "3e300",
    };
    return values[pick(int(std::size(values)))];
  };
  // Three of the eight entries are empty, so the choice often gives no named option. Foo names no
  // field and exercises the refusal.
  static const char* named[] = {"", "", "", "Color='blue'", "LineWidth=2", "Size=12", "Left=3", "Foo=1"};
  static const char* commands[] = {"scale",  "altscale", "daspect", "scalefactor", "plotoption",  "label",
                                   "title",  "ticks",    "tickformat", "legend",   "subplot",     "figurestyle",
                                   "subplotstyle", "defaultstyle"};
  int succeeded = 0;
  for (int round = 0; round < 1500; ++round) {
    const char* command = commands[pick(int(std::size(commands)))];
    std::string text = pick(6) == 0 ? "[v, k] = " : "";
    text += command;
    text += "(";
    const int n = pick(5);
    for (int k = 0; k < n; ++k) text += (k ? ", " : "") + argument();
    const std::string option = named[pick(int(std::size(named)))];
    // The separator is needed only after a positional argument; with n equal to 0 a leading comma
    // would turn the command into a syntax error and test the parser instead.
    if (!option.empty()) text += std::string(n ? ", " : "") + option;
    text += ")";
    int code = 0;
    // About one round in six gets a small room of 0 to 119, drawn at random, and the others pass
    // -1. This mixes overflow in with the argument errors, at varying points of an element.
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, pick(6) == 0 ? pick(120) : -1, &code));
    if (code == 0) ++succeeded;
    // The result is not used: the call is made for its checks, which validate every payload and
    // that the elements end at the write position, after refused commands as well as accepted
    // ones.
    Elements();
    if (round % 50 == 49) Reopen();
  }
  // Guards against a test that proves nothing: if a change made nearly every generated command
  // fail early, the loop would still pass without reaching the code that writes elements.
  EXPECT_GT(succeeded, 30) << succeeded;
}

}  // namespace
