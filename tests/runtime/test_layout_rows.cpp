// The layout rows of the standard runtime table, called as the engine calls them on a loaded document that
// declares the figures "a", "b", "c" and one named outside ASCII: the grid from text, scale properties and
// cameras, synchronisation, free-layout positions and springs, the figure size, subplot parameters,
// overviews, clf and redraw.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_layout_rows.h"
#include "runtime/tv_lifecycle.h"
#include "support/row_calls.h"

namespace {

using namespace zia_test;

// A list of the values the makers push.
Maker ListOf(std::vector<Maker> items) {
  // The items are captured by copy, so the maker can be used after the argument is gone. They are
  // pushed in order and then gathered into one list.
  return [=](ZIAContext* ctx) {
    if (int code = PushAll(ctx, items)) return code;
    return ZIA_MakeList(ctx, int64_t(items.size()), false, nullptr, 0);
  };
}

// Runs the rows on one loaded and reset instance with a 400 x 300 area. Call() leaves outputs on
// the engine's stack, where PopText() and PopNum() take them off; Bytes() compares the whole
// instance around calls that must change nothing.
struct LayoutRowsTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(b.Load("figure \"a\"\nfigure \"b\"\nfigure \"c\"\nfigure \"\xC3\xBC\xF0\x9D\x84\x9E\"\n", &id), 0)
        << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
    TopLevel(true);
  }

  // -2 stands for the fixture's own instance: a default argument cannot name the member id, and -1
  // has to stay available for code outside any instance.
  void TopLevel(bool on, int64_t instance = -2) {
    TVInitFnUserData(&b.tv->fnUserData, instance == -2 ? id : instance, b.tv, on);
  }
  ZIAContext* E() { return b.engine(); }
  // Looked up at each use, so no pointer is held across a call.
  TVInstance* Inst() { return TVGetInstance(b.tv, id); }
  int64_t Count() { return Inst()->rows * Inst()->cols; }
  // Returns the row's code. With nOut above 0 the caller has to pop the outputs of a successful
  // call.
  int Call(ZIAXFn fn, std::vector<Maker> args, int64_t nOut = 0) {
    return CallRowOn(E(), fn, &b.tv->fnUserData, args, nOut);
  }
  // The top value, popped.
  std::string PopText() {
    // Cuts each unit to a char, so it suits ASCII results only.
    ZIAUnit* units = nullptr;
    int64_t n = 0;
    std::string s;
    EXPECT_EQ(ZIA_GetWString(E(), 0, &units, &n), 0);
    for (int64_t k = 0; k < n; ++k) s += char(units[k]);
    ZIA_RemoveObjects(E(), 0, 1);
    return s;
  }
  Num PopNum() {
    Num n = ReadNum(E(), 0);
    ZIA_RemoveObjects(E(), 0, 1);
    return n;
  }
  // Sets the grid through the row itself, so that names are looked up in the document as in real
  // use.
  std::string Grid(const std::string& text) {
    EXPECT_EQ(Call(XF_SubPlots, {Str(text)}), 0) << text;
    return text;
  }
  // Turns the index into row and column; a cell without a known figure gives an empty string.
  std::string Name(int64_t i) {
    int64_t length = 0;
    const char* name = TV_GetSubPlotName(b.tv, id, i / Inst()->cols, i % Inst()->cols, &length);
    return name ? std::string(name, size_t(length)) : std::string();
  }
  // A copy of the complete instance, so that a change to any field shows, not only to those a test
  // thinks of.
  std::vector<unsigned char> Bytes() {
    const auto* p = reinterpret_cast<const unsigned char*>(Inst());
    return std::vector<unsigned char>(p, p + TV_INSTANCE_BYTES);
  }
};

// --- The grid as text ---------------------------------------------------------------------------------------

TEST_F(LayoutRowsTest, TextGivesTheGridAndReadsBack) {
  // named only says that a declared figure was found, whose offset is not compared; the other two
  // are compared exactly.
  const int64_t none = TV_FIGURE_NONE, unknown = TV_FIGURE_NOT_FOUND, named = 0;
  // Tabs part columns and line ends part rows; the longest row sets the columns, and missing cells
  // stay empty. A carriage return and a line feed each end a row, which gives "a\r\nb" three rows.
  // Unknown names read back as empty cells. The literal with \x01 is split because the b would
  // otherwise be read as part of the hex number.
  struct Case {
    std::string text;
    int64_t rows, cols;
    std::vector<std::string> names;   // per cell
    std::vector<int64_t> figures;     // named, none or unknown per cell
    std::string back;
  } const cases[] = {
      {"a\tb\nc", 2, 2, {"a", "b", "c", ""}, {named, named, named, none}, "a\tb\nc\t"},
      {"a\r\nb", 3, 1, {"a", "", "b"}, {named, none, named}, "a\n\nb"},
      {"c\t\ta", 1, 3, {"c", "", "a"}, {named, none, named}, "c\t\ta"},
      {"zz", 1, 1, {""}, {unknown}, ""},
      {"a\x01" "b", 1, 1, {"b"}, {named}, "b"},
      {"", 1, 1, {""}, {none}, ""},
      {"a b\tc", 1, 2, {"", "c"}, {unknown, named}, "\tc"},
  };
  for (const Case& c : cases) {
    Grid(c.text);
    ASSERT_EQ(Inst()->rows, c.rows) << c.text;
    ASSERT_EQ(Inst()->cols, c.cols) << c.text;
    for (int64_t i = 0; i < Count(); ++i) {
      EXPECT_EQ(Name(i), c.names[size_t(i)]) << c.text << " cell " << i;
      const int64_t figure = Inst()->subplots[i].figure;
      if (c.figures[size_t(i)] == named)
        EXPECT_GE(figure, 0) << c.text << " cell " << i;
      else
        EXPECT_EQ(figure, c.figures[size_t(i)]) << c.text << " cell " << i;
    }
    ASSERT_EQ(Call(XF_SubPlots, {}, 1), 0);
    EXPECT_EQ(PopText(), c.back) << c.text;
  }
  // A grid larger than the instance holds is cut to its capacity; names beyond it are passed over.
  Grid(std::string(40, '\n') + "a\tb");
  // The 40 line feeds put both names in row 41 of two columns, a request for 82 cells.
  EXPECT_LE(Count(), Inst()->maxSubplots);
  for (int64_t i = 0; i < Count(); ++i) EXPECT_EQ(Inst()->subplots[i].figure, TV_FIGURE_NONE) << i;
  // An undeclared figure shows "???" as its title.
  Grid("nofigure");
  // Only the first three characters are compared, not what may follow them.
  EXPECT_EQ(std::string(Inst()->subplots[0].scale.title, 3), "???");
  // The change asks for the subplots to be made again.
  EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_REBUILD);
}

TEST_F(LayoutRowsTest, TextErrorsChangeNothing) {
  Grid("a\tb");
  const auto before = Bytes();
  EXPECT_EQ(Call(XF_SubPlots, {R(1)}), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Call(XF_SubPlots, {Empty()}), ZIA_ERR_WRONG_ARG_TYPE);
  // While this is set, the grid cannot be replaced. It is cleared again before the comparison
  // because it is itself part of the compared bytes.
  Inst()->figureHandlerBusy = 1;
  EXPECT_EQ(Call(XF_SubPlots, {Str("c")}), ZIA_ERR_BAD_CONTEXT);
  Inst()->figureHandlerBusy = 0;
  EXPECT_EQ(Bytes(), before);
  // Code outside any instance may neither set nor read the grid.
  TopLevel(false, -1);
  EXPECT_EQ(Call(XF_SubPlots, {Str("c")}), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Call(XF_SubPlots, {}, 1), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(LayoutRowsTest, ReadingWithoutRoomAsksForMemory) {
  // The rows below are called without arguments, so they only read.
  Grid("a\tb\nc");
  ExpectEveryReservationFailureChangesNothing(
      E(), {{"subplots", XF_SubPlots, &b.tv->fnUserData, {}, 1},
            {"subplotprops", XF_SubPlotProps, &b.tv->fnUserData, {}, 2},
            {"subplotsize", XF_SubPlotSize, &b.tv->fnUserData, {}, 2},
            {"subplotsync", XF_SubPlotSync, &b.tv->fnUserData, {}, 1}});
}

// --- Size ------------------------------------------------------------------------------------------------------

TEST_F(LayoutRowsTest, SizeInGridUnitsOrPixels) {
  // The null drawing record's grid is 8 by 8.
  ASSERT_EQ(Call(XF_SubPlotSize, {Mat(1, 2, {50, 25})}), 0);
  double w = 0, h = 0;
  EXPECT_TRUE(TV_GetPreferredFigSize(b.tv, id, &w, &h));
  // 50 x 25 grid units of 8 pixels are 400 x 200.
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 200);
  // Two scalars are pixels and are stored as given, unlike the 1 x 2 matrix above.
  ASSERT_EQ(Call(XF_SubPlotSize, {R(120), R(90)}), 0);
  EXPECT_TRUE(TV_GetPreferredFigSize(b.tv, id, &w, &h));
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 90);
  // The drawing area is 400 x 300 pixels: one output in grid units, two in pixels with the width first.
  ASSERT_EQ(Call(XF_SubPlotSize, {}, 1), 0);
  // Reading gives the drawing area and not the preferred 120 x 90: 400 / 8 = 50 and 300 / 8 =
  // 37.5.
  EXPECT_EQ(PopNum(), PlainNum({1, 2}, {50, 37.5}));
  ASSERT_EQ(Call(XF_SubPlotSize, {}, 2), 0);
  // The first output lies on top of the stack, so the width is popped before the height.
  EXPECT_EQ(PopNum(), PlainNum({1, 1}, {400}));
  EXPECT_EQ(PopNum(), PlainNum({1, 1}, {300}));
  // An empty array changes nothing and still gives the size.
  const auto before = Bytes();
  ASSERT_EQ(Call(XF_SubPlotSize, {Empty()}, 1), 0);
  EXPECT_EQ(PopNum(), PlainNum({1, 2}, {50, 37.5}));
  EXPECT_EQ(Bytes(), before);
}

TEST_F(LayoutRowsTest, SizeErrorsChangeNothing) {
  const auto before = Bytes();
  // Sizes have to be finite and above 0. A single argument needs exactly two elements; with two
  // arguments each has to be a real scalar, and a vector there is a type error rather than a size
  // error.
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
  } const cases[] = {
      {"zero width", {R(0), R(5)}, ZIA_ERR_BAD_ARG},
      {"negative grid height", {Mat(1, 2, {5, -1})}, ZIA_ERR_BAD_ARG},
      {"not a number", {R(NAN), R(5)}, ZIA_ERR_BAD_ARG},
      {"infinite", {Mat(1, 2, {INFINITY, 5})}, ZIA_ERR_BAD_ARG},
      {"three elements", {Mat(1, 3, {1, 2, 3})}, ZIA_ERR_BAD_SIZE},
      {"one element", {R(4)}, ZIA_ERR_BAD_SIZE},
      {"text", {Str("ab")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"text height", {R(5), Str("a")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"vector width", {Mat(1, 2, {1, 2}), R(5)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"complex", {Mat(1, 2, {1, 2}, {1, 0})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"collection", {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(XF_SubPlotSize, c.args, 1), c.code) << c.what;
    EXPECT_EQ(Bytes(), before) << c.what;
  }
}

// --- Scale properties and cameras --------------------------------------------------------------------------------

TEST_F(LayoutRowsTest, PropertiesSetKindsOptionsLimitsAndOverviews) {
  Grid("a\tb");
  // Noted before the call, because the property word does not set this option and it has to come
  // through unchanged.
  const int64_t margin = TVGetGridOptions(&Inst()->subplots[0].scale) & 0x1000000;
  // Subplot 1: logarithmic x and y, x grid; subplot 2: dB y with a full grid, no frame.
  const double w0 = 0x1 | 0x40 | 0x20, w1 = 0x80 | 0x4000 | 0x8000;
  ASSERT_EQ(Call(XF_SubPlotProps, {Mat(2, 5, {w0, 1, 10, 1, 100, w1, -1, 1, 2, 4})}), 0);
  const TVScale* s0 = &Inst()->subplots[0].scale;
  const TVScale* s1 = &Inst()->subplots[1].scale;
  // The mask keeps the axis kind bits and ignores the others.
  EXPECT_EQ(s0->kind & 0x13, TV_KIND_LOG_X | TV_KIND_LOG_Y);
  EXPECT_EQ(s1->kind & 0x13, TV_KIND_DB_Y);
  EXPECT_EQ(TVGetGridOptions(s0) & 0x1000000, margin) << "the margin option keeps its value";
  ASSERT_EQ(Call(XF_SubPlotProps, {}, 1), 0);
  const Num props = PopNum();
  ASSERT_EQ(props.dims, (Dims{2, 5}));
  // The margin bit shows the kept margin option; the frame bit also shows whether the scale was ever drawn.
  const int64_t derived = 0x80000 | 0x8000;
  // Both derived bits are masked out, as they report state of the scale rather than what was
  // written.
  EXPECT_EQ(int64_t(props.re[0]) & ~derived, int64_t(w0) & ~derived);
  EXPECT_EQ(int64_t(props.re[5]) & ~derived, int64_t(w1) & ~derived);
  // The word has the opposite sense of the grid option: its bit is set when the option is not.
  EXPECT_EQ(bool(int64_t(props.re[0]) & 0x80000), margin == 0);
  for (int k : {1, 2, 3, 4}) {
    // The leading 0 in each list only fills the place of the word, so that k is the column number.
    EXPECT_NEAR(props.re[size_t(k)], (Doubles{0, 1, 10, 1, 100})[size_t(k)], 1e-9);
    EXPECT_NEAR(props.re[size_t(5 + k)], (Doubles{0, -1, 1, 2, 4})[size_t(k)], 1e-9);
  }
  // Nine columns set the overviews, and reading gives nine columns back.
  ASSERT_EQ(Call(XF_SubPlotProps, {Mat(2, 9, {w0, 1, 10, 1, 100, 2, 5, 3, 50, w1, -1, 1, 2, 4, 0, 0, 0, 0})}), 0);
  ASSERT_EQ(Call(XF_SubPlotProps, {}, 1), 0);
  const Num nine = PopNum();
  ASSERT_EQ(nine.dims, (Dims{2, 9}));
  // Columns 5 to 8 of the first row hold the overview, x range before y range.
  EXPECT_EQ((Doubles(nine.re.begin() + 5, nine.re.begin() + 9)), (Doubles{2, 5, 3, 50}));
  EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_REBUILD);
}

TEST_F(LayoutRowsTest, CamerasAreWrittenToTheSubplotsTheyName) {
  Grid("a\tb");
  // Every camera value given (no automatic target, position or up vector).
  Doubles camera = {1, 0, 0, 1, 5, 6, 7, 0, 0, 0, 0, 0, 1, 2, 1, 1, 1};
  // Ten zeros for a 2 x 5 matrix: cameras are taken only together with properties.
  Doubles props = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(Call(XF_SubPlotProps, {Mat(2, 5, props), Mat(1, 17, camera)}), 0);
  // The first camera column is a subplot number counted from 0, so 1 is the second subplot.
  // Columns 4 to 6 are the position and column 13 is the zoom.
  const TVScale& s = Inst()->subplots[1].scale;
  EXPECT_EQ(s.camFlags, 0);
  EXPECT_EQ(s.camPosition[0], 5);
  EXPECT_EQ(s.camPosition[2], 7);
  EXPECT_EQ(s.camZoom, 2);
  // A camera matrix without properties changes nothing.
  const auto before = Bytes();
  // Differs from the stored 5, so a write would show in the bytes.
  camera[4] = 9;
  ASSERT_EQ(Call(XF_SubPlotProps, {Empty(), Mat(1, 17, camera)}), 0);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(LayoutRowsTest, PropertyErrorsChangeNothing) {
  Grid("a\tb");
  const auto before = Bytes();
  // Valid properties for both subplots. They accompany the bad cameras below, so unchanged bytes
  // show that cameras are checked before any property is written.
  const Doubles five(10, 0.0);
  // Names subplot 2, which is outside a grid of two.
  Doubles camera = {2, 0, 0, 1, 5, 6, 7, 0, 0, 0, 0, 0, 1, 2, 1, 1, 1};
  Doubles badZoom = camera;
  // A valid subplot number, so that the zero zoom is the only error left.
  badZoom[0] = 0;
  badZoom[13] = 0;
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
  } const cases[] = {
      {"rows other than subplots", {Mat(3, 5, Doubles(15, 0.0))}, ZIA_ERR_BAD_SIZE},
      {"six columns", {Mat(2, 6, Doubles(12, 0.0))}, ZIA_ERR_BAD_SIZE},
      {"camera columns", {Mat(2, 5, five), Mat(1, 16, Doubles(16, 0.0))}, ZIA_ERR_BAD_SIZE},
      {"camera subplot outside", {Mat(2, 5, five), Mat(1, 17, camera)}, ZIA_ERR_INDEX_RANGE},
      {"camera zoom", {Mat(2, 5, five), Mat(1, 17, badZoom)}, ZIA_ERR_BAD_ARG},
      {"text", {Str("abcde")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"huge word", {Mat(2, 5, {1e300, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, ZIA_ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(XF_SubPlotProps, c.args), c.code) << c.what;
    EXPECT_EQ(Bytes(), before) << c.what;
  }
}

// --- Synchronisation -----------------------------------------------------------------------------------------------

TEST_F(LayoutRowsTest, SyncCopiesRangesFromTheFirstSubplotOfTheGroup) {
  Grid("a\tb\tc");
  ASSERT_EQ(Call(XF_SubPlotProps, {Mat(3, 5, {0, 2, 4, 1, 3, 0, 5, 9, 5, 9, 0, 7, 8, 7, 8})}), 0);
  ASSERT_EQ(Call(XF_SubPlotSync, {Mat(3, 2, {1, 7, 0, 0, 1, 7})}), 0);
  // The stored kind differs from the code in the matrix: code 0 is kept as 1 and code 1 as 2.
  const int64_t kinds[3] = {2, 1, 2}, groups[3] = {7, 0, 7};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Inst()->subplots[i].syncKind, kinds[i]);
    EXPECT_EQ(Inst()->subplots[i].syncGroup, groups[i]);
  }
  double x0 = 0, x1 = 0;
  TVXRange(&Inst()->subplots[2].scale, &x0, &x1);
  // Subplot 2 had 7..8 and takes 2..4 from subplot 0, the first of group 7.
  EXPECT_NEAR(x0, 2, 1e-9);
  EXPECT_NEAR(x1, 4, 1e-9);
  TVXRange(&Inst()->subplots[1].scale, &x0, &x1);
  EXPECT_NEAR(x0, 5, 1e-9) << "an unsynchronised subplot keeps its range";
  ASSERT_EQ(Call(XF_SubPlotSync, {}, 1), 0);
  EXPECT_EQ(PopNum(), PlainNum({3, 2}, {1, 7, 0, 0, 1, 7}));
  // Codes 2 and 3; then an empty matrix ends every synchronisation and reads back empty.
  ASSERT_EQ(Call(XF_SubPlotSync, {Mat(3, 2, {2, 1, 3, 1, 9, 4})}, 1), 0);
  // 9 is not a known code, so that row counts as not synchronised and its group 4 is dropped.
  EXPECT_EQ(PopNum(), PlainNum({3, 2}, {2, 1, 3, 1, 0, 0}));
  ASSERT_EQ(Call(XF_SubPlotSync, {Empty()}, 1), 0);
  EXPECT_EQ(PopNum(), PlainNum({0, 0}, {}));
  const auto before = Bytes();
  // There has to be one row for each of the three subplots.
  EXPECT_EQ(Call(XF_SubPlotSync, {Mat(2, 2, {1, 1, 1, 1})}), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Call(XF_SubPlotSync, {Mat(3, 2, {1, NAN, 0, 0, 0, 0})}), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(Call(XF_SubPlotSync, {Str("xy")}), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(LayoutRowsTest, ScaleSyncGroupsTheNamedSubplots) {
  Grid("a\tb\tc");
  // Subplots without synchronisation count as group 0: the first free group is 1.
  ASSERT_EQ(Call(XF_ScaleSync, {Mat(1, 2, {1, 3}), Str("y")}), 0);
  // Subplots are numbered from 1 here, so [1 3] are indices 0 and 2. "y" is stored as 4.
  const int64_t kinds[3] = {4, 1, 4}, groups[3] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Inst()->subplots[i].syncKind, kinds[i]);
    EXPECT_EQ(Inst()->subplots[i].syncGroup, groups[i]);
  }
  // The default is both axes; numbers outside the grid are passed over.
  ASSERT_EQ(Call(XF_ScaleSync, {Mat(1, 3, {2, 0, 9})}), 0);
  // Only subplot 2 exists among 2, 0 and 9. Both axes are stored as 8, and since group 1 is taken
  // it gets group 2.
  EXPECT_EQ(Inst()->subplots[1].syncKind, 8);
  EXPECT_EQ(Inst()->subplots[1].syncGroup, 2);
  // Regrouping a subplot first takes it out of its group.
  ASSERT_EQ(Call(XF_ScaleSync, {R(2), Str("x")}), 0);
  EXPECT_EQ(Inst()->subplots[1].syncKind, 2);
  // Leaving group 2 made that number free again; without leaving first, the subplot would get 3.
  EXPECT_EQ(Inst()->subplots[1].syncGroup, 2);
  const auto before = Bytes();
  // The axis has to be "x", "y" or "xy" in lower case, and a number in its place is an unknown
  // option as well.
  EXPECT_EQ(Call(XF_ScaleSync, {R(1), Str("z")}), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Call(XF_ScaleSync, {R(1), Str("X")}), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Call(XF_ScaleSync, {R(1), R(1)}), ZIA_ERR_UNKNOWN_OPT);
  // Only failure matters for a fractional number or a list; the code is left open.
  EXPECT_NE(Call(XF_ScaleSync, {R(1.5)}), 0);
  EXPECT_NE(Call(XF_ScaleSync, {Coll(ZIA_COLL_LIST)}), 0);
  EXPECT_EQ(Bytes(), before);
  TopLevel(false, -1);
  EXPECT_EQ(Call(XF_ScaleSync, {R(1)}), ZIA_ERR_BAD_CONTEXT);
}

// --- Free layout ---------------------------------------------------------------------------------------------------

TEST_F(LayoutRowsTest, PositionsMakeTheLayoutFreeWithFixedSprings) {
  // "b" appears twice, which is allowed: the positions belong to cells and not to figures.
  Grid("a\tb\nc\tb");
  ASSERT_EQ(Call(XF_SubPlotPos, {}, 1), 0);
  EXPECT_EQ(PopNum(), PlainNum({0, 0}, {})) << "outside free layout";
  // One row for each subplot with x0, x1, y0, y1 in grid units. Windows may overlap.
  const Doubles pos = {0, 10, 0, 5, 10, 20, 0, 5, 0, 10, 5, 15, 12.5, 20, 6, 15};
  ASSERT_EQ(Call(XF_SubPlotPos, {Mat(4, 4, pos)}), 0);
  EXPECT_TRUE(Inst()->freeLayout);
  EXPECT_EQ(Inst()->rows, 2);
  EXPECT_EQ(Inst()->cols, 2);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Inst()->springs[i][k], TV_SPRINGS_FIXED[k]);
  double w[4];
  TVGetWindow(&Inst()->subplots[3].scale, &w[0], &w[1], &w[2], &w[3]);
  // The last row, 12.5, 20, 6, 15, times 8 pixels.
  EXPECT_EQ((Doubles{w[0], w[1], w[2], w[3]}), (Doubles{100, 160, 48, 120}));
  ASSERT_EQ(Call(XF_SubPlotPos, {}, 1), 0);
  EXPECT_EQ(PopNum(), PlainNum({4, 4}, pos));
  const auto before = Bytes();
  EXPECT_EQ(Call(XF_SubPlotPos, {Mat(3, 4, Doubles(12, 1.0))}), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Call(XF_SubPlotPos, {Mat(4, 3, Doubles(12, 1.0))}), ZIA_ERR_BAD_SIZE);
  Doubles bad = pos;
  bad[5] = NAN;
  EXPECT_EQ(Call(XF_SubPlotPos, {Mat(4, 4, bad)}), ZIA_ERR_BAD_ARG);
  // An empty matrix is accepted and does nothing, unlike the wrong sizes above.
  EXPECT_EQ(Call(XF_SubPlotPos, {Empty()}), 0);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(LayoutRowsTest, SpringsAreLimitedAndMadeUsable) {
  Grid("a\tb");
  ASSERT_EQ(Call(XF_SubPlotSpring, {}, 1), 0);
  EXPECT_EQ(PopNum(), PlainNum({0, 0}, {})) << "outside free layout";
  // Each group of three is handled by itself. Values are first limited to 0..1, with NAN as 0. A
  // group with more than one 0 has its zeros raised to 0.5, and if all three were 0 the last
  // becomes 1. Three ones would leave nothing to give way, so the last becomes 0. For example 2,
  // -1, NAN is limited to 1, 0, 0 and then gives 1, 0.5, 0.5.
  struct Case {
    Doubles in, out;
  } const cases[] = {
      {{0, 0, 1, 1, 1, 1}, {0.5, 0.5, 1, 1, 1, 0}},
      {{0.5, 0, 0.5, 0.2, 0.3, 0.4}, {0.5, 0, 0.5, 0.2, 0.3, 0.4}},
      {{0, 1, 0, 1, 0, 0}, {0.5, 1, 0.5, 1, 0.5, 0.5}},
      {{2, -1, NAN, 0, 0, 0}, {1, 0.5, 0.5, 0.5, 0.5, 1}},
      {{NAN, NAN, NAN, 0.25, 1, 7}, {0.5, 0.5, 1, 0.25, 1, 1}},
  };
  for (const Case& c : cases) {
    Doubles in = c.in;
    // The second subplot gets springs that are already usable and have to come back unchanged.
    in.insert(in.end(), {1, 1, 0, 1, 1, 0});
    ASSERT_EQ(Call(XF_SubPlotSpring, {Mat(2, 6, in)}, 1), 0);
    Doubles want = c.out;
    want.insert(want.end(), {1, 1, 0, 1, 1, 0});
    EXPECT_EQ(PopNum(), PlainNum({2, 6}, want));
    EXPECT_TRUE(Inst()->freeLayout);
  }
  const auto before = Bytes();
  EXPECT_EQ(Call(XF_SubPlotSpring, {Mat(2, 5, Doubles(10, 1.0))}), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Call(XF_SubPlotSpring, {Mat(1, 6, Doubles(6, 1.0))}), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Call(XF_SubPlotSpring, {Str("a")}), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Bytes(), before);
}

// --- Parameters, overviews, clf and redraw ---------------------------------------------------------------------

TEST_F(LayoutRowsTest, ParametersFromAList) {
  Grid("a\tb");
  ASSERT_EQ(Call(XF_SubPlotParam, {ListOf({R(4), Str("p")})}, 1), 0);
  EXPECT_TRUE(ZIA_IsListOrCellArray(E(), 0)) << "the argument comes back";
  // The returned argument has to go, or it would stay under the results popped later.
  ZIA_RemoveObjects(E(), 0, 1);
  // Parameters are numbered from 0: the first list element, then the second.
  ASSERT_EQ(TVPushSubplotParam(b.tv, id, 0, false), 0);
  EXPECT_EQ(PopNum(), PlainNum({1, 1}, {4}));
  ASSERT_EQ(TVPushSubplotParam(b.tv, id, 1, false), 0);
  EXPECT_EQ(PopText(), "p");
  // Reading gives a list of the two parameters.
  ASSERT_EQ(Call(XF_SubPlotParam, {}, 1), 0);
  int64_t n = 0;
  ASSERT_EQ(ZIA_ExplodeList(E(), &n), 0);
  ASSERT_EQ(n, 2);
  // Exploding leaves the last element on top, so the second parameter is popped first.
  EXPECT_EQ(PopText(), "p");
  EXPECT_EQ(PopNum(), PlainNum({1, 1}, {4}));
  // A value that is not a list sets nothing.
  ASSERT_EQ(Call(XF_SubPlotParam, {R(3)}), 0);
  // The call above succeeds, but the earlier 4 has to be still there.
  ASSERT_EQ(TVPushSubplotParam(b.tv, id, 0, false), 0);
  EXPECT_EQ(PopNum(), PlainNum({1, 1}, {4}));
  TopLevel(false, -1);
  EXPECT_EQ(Call(XF_SubPlotParam, {}, 1), ZIA_ERR_BAD_CONTEXT);
}

TEST_F(LayoutRowsTest, OverviewOfTheSubplotBeingDrawn) {
  // The row takes its target from the open plot instance, so a subplot has to be attached before
  // the calls.
  TVOpenPlotInstance(b.tv, id, true);
  TVAttachSubplotToPlotInstance(b.tv, 0);
  const TVScale* s = &Inst()->subplots[0].scale;
  // Giving one axis clears the other: after 1, 2, 3, 4 the pair 5, 6 for "x" leaves 5, 6, 0, 0.
  // Two values fit one axis and four fit both; row and column vectors are equally good.
  struct Case {
    std::vector<Maker> args;
    Doubles want;
  } const cases[] = {
      {{Mat(1, 4, {1, 2, 3, 4})}, {1, 2, 3, 4}},
      {{Mat(1, 2, {5, 6}), Str("x")}, {5, 6, 0, 0}},
      {{Mat(2, 1, {7, 8}), Str("y")}, {0, 0, 7, 8}},
      {{Mat(1, 4, {1, 2, 3, 4}), Str("xy")}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Inst()->updateFlags = 0;
    ASSERT_EQ(Call(XF_ScaleOverview, c.args), 0);
    double o[4] = {0, 0, 0, 0};
    EXPECT_TRUE(TVGetScaleOverview(s, &o[0], &o[1], &o[2], &o[3]));
    EXPECT_EQ((Doubles{o[0], o[1], o[2], o[3]}), c.want);
    // A new overview asks for drawing only and not for the subplots to be rebuilt.
    EXPECT_EQ(Inst()->updateFlags, TV_UPDATE_REDRAW);
  }
  const auto before = Bytes();
  EXPECT_EQ(Call(XF_ScaleOverview, {Mat(1, 4, {1, 2, 3, 4}), Str("z")}), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Call(XF_ScaleOverview, {Mat(1, 3, {1, 2, 3})}), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Call(XF_ScaleOverview, {Mat(1, 4, {1, 2, 3, 4}), Str("x")}), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Call(XF_ScaleOverview, {Str("abcd")}), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Bytes(), before);
  // With no subplot being drawn, the same arguments that worked above are refused.
  TVClosePlotInstance(b.tv);
  EXPECT_EQ(Call(XF_ScaleOverview, {Mat(1, 4, {1, 2, 3, 4})}), ZIA_ERR_BAD_CONTEXT);
}

TEST_F(LayoutRowsTest, ClfAndRedrawOnlyAtTopLevel) {
  Grid("a\tb\nc\ta");
  // Still this instance, but not its top-level code, which is what both rows refuse.
  TopLevel(false);
  const auto before = Bytes();
  EXPECT_EQ(Call(XF_Clf, {}), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Call(XF_Redraw, {}), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Bytes(), before);
  TopLevel(true);
  Inst()->updateFlags = 0;
  ASSERT_EQ(Call(XF_Redraw, {}), 0);
  // The flags were cleared before, so redraw sets exactly this one.
  EXPECT_EQ(Inst()->updateFlags, TV_UPDATE_REBUILD);
  ASSERT_EQ(Call(XF_Clf, {}), 0);
  EXPECT_EQ(Inst()->rows, 1);
  EXPECT_EQ(Inst()->cols, 1);
  EXPECT_EQ(Inst()->subplots[0].figure, TV_FIGURE_NONE);
  EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_REDRAW);
  double* list = nullptr;
  int64_t length = 0;
  // Passes when the instance has no plot block or an empty one.
  EXPECT_FALSE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length) && length > 0);
  // Top-level code outside any instance: nothing to clear.
  TopLevel(true, -1);
  EXPECT_EQ(Call(XF_Clf, {}), 0);
  EXPECT_EQ(Call(XF_Redraw, {}), 0);
}

TEST_F(LayoutRowsTest, CodeOutsideInstancesUsesTheCurrentFigure) {
  Grid("a\tb");
  TopLevel(false, -1);
  // No current figure and no host to make one: the figure cannot be made and nothing changes.
  b.tv->currentInstance = -1;
  // Counted around the failing call to show that no half-made instance is left behind.
  const int64_t instances = TV_GetNumberOfInstances(b.tv);
  EXPECT_EQ(Call(XF_SubPlotSize, {}, 1), 10044);
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), instances);
  // With a current figure the rows that may make one work on it.
  b.tv->currentInstance = id;
  ASSERT_EQ(Call(XF_SubPlotSpring, {Mat(2, 6, Doubles(12, 0.5))}), 0);
  EXPECT_TRUE(Inst()->freeLayout);
  // Reading works on the same current figure, which has two subplots and no overviews, hence 2 x
  // 5.
  ASSERT_EQ(Call(XF_SubPlotProps, {}, 1), 0);
  EXPECT_EQ(PopNum().dims, (Dims{2, 5}));
}

// --- Through the language ---------------------------------------------------------------------------------------

TEST_F(LayoutRowsTest, RowsAreCalledByName) {
  // char(9) is the tab and char(10) the line feed, so this is the 2 x 2 grid with an empty last
  // cell.
  ASSERT_EQ(b.Command("subplots(['a' char(9) 'b' char(10) 'c']);"), 0) << b.host.err;
  EXPECT_EQ(Inst()->rows, 2);
  EXPECT_EQ(Inst()->cols, 2);
  ASSERT_EQ(
      b.Command(
          "t = subplots; if ~isequal(double(t), double(['a' char(9) 'b' char(10) 'c' char(9)])), error('x'); end"),
      0)
      << b.host.err;
  // scalesync needs the two named subplots, so clf has to come last; it leaves the single cell
  // checked below.
  ASSERT_EQ(b.Command("subplotsize(160, 80); scalesync([1 2], 'x'); redraw; clf"), 0) << b.host.err;
  EXPECT_EQ(Inst()->rows * Inst()->cols, 1);
  EXPECT_NE(b.Command("subplotsize(0, 5)"), 0);
  // Names outside ASCII, one of them beyond 16 bits, are matched as text.
  ASSERT_EQ(b.Command("subplots(char([252 55348 56606 9 252 55348]))"), 0) << b.host.err;
  // 252 is one unit, and 55348 56606 is the surrogate pair of a single character; the name is
  // given back in UTF-8.
  EXPECT_EQ(Name(0), "\xC3\xBC\xF0\x9D\x84\x9E");
  // The second name ends in the first half of a pair, so it matches no figure, not even the one it
  // begins like.
  EXPECT_EQ(Inst()->subplots[1].figure, TV_FIGURE_NOT_FOUND);
}

// --- Random arguments ---------------------------------------------------------------------------------------------

// Nothing may crash, and the grid stays within the instance's capacity.
TEST_F(LayoutRowsTest, FuzzArguments) {
  // A fixed seed, so that a failing round number can be reproduced.
  std::mt19937 rng(6125);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Besides ordinary numbers these are values that do not convert to an integer, and 30 and 31 on
  // both sides of the cell limit.
  const double values[] = {0, 1, -1, 2.5, 0.5, NAN, INFINITY, -INFINITY, 1e300, 3, 30, 31};
  // Three of the seven choices are matrices, the argument form that gets furthest into most of the
  // rows.
  auto value = [&]() -> Maker {
    switch (pick(7)) {
      case 0: return Empty();
      // One character repeated up to 11 times; runs of tabs or line ends ask for many empty cells.
      case 1: return Str(std::string(size_t(pick(12)), "ab\tc\n\r\x01z"[pick(8)]));
      case 2: return ListOf({R(values[pick(12)])});
      case 3: return Coll(ZIA_COLL_LIST);
      default: {
        // Up to 17 columns, so that the accepted widths 2, 4, 5, 6, 9 and 17 all occur.
        const int rows = pick(5), cols = pick(18);
        Doubles re;
        for (int k = 0; k < rows * cols; ++k) re.push_back(values[pick(12)]);
        return Mat(rows, cols, re);
      }
    }
  };
  // Each row with the argument counts its table row allows.
  struct Row {
    ZIAXFn fn;
    // Rows are not called with a number of inputs outside these limits.
    int minIn, maxIn, maxOut;
  } const rows[] = {{XF_SubPlots, 0, 1, 1},   {XF_SubPlotProps, 0, 2, 2},  {XF_SubPlotSync, 0, 1, 1},
                    {XF_SubPlotPos, 0, 1, 1}, {XF_SubPlotSize, 0, 2, 2},   {XF_SubPlotSpring, 0, 1, 1},
                    {XF_SubPlotParam, 0, 1, 1}, {XF_ScaleSync, 1, 2, 0}, {XF_ScaleOverview, 1, 2, 0}};
  // Without an attached subplot the overview row would refuse each call before looking at its
  // arguments.
  TVOpenPlotInstance(b.tv, id, true);
  TVAttachSubplotToPlotInstance(b.tv, 0);
  for (int round = 0; round < 3000; ++round) {
    const Row& row = rows[pick(9)];
    std::vector<Maker> args;
    const int n = row.minIn + pick(row.maxIn - row.minIn + 1);
    for (int k = 0; k < n; ++k) args.push_back(value());
    // From -1 up to the largest allowed number of outputs.
    const int64_t nOut = pick(row.maxOut + 2) - 1;
    // Measured before the arguments are pushed, so it is the depth to return to.
    const int64_t depth = E()->descUsed;
    const int code = Call(row.fn, args, nOut);
    // A successful call may leave outputs; their number is the growth of the stack in descriptors.
    if (code == 0) ZIA_RemoveObjects(E(), 0, (E()->descUsed - depth) / ZIA_DESC_WORDS);
    // Nothing is removed after a failed call, so this shows that an error leaves neither arguments
    // nor partial results.
    ASSERT_EQ(E()->descUsed, depth) << "round " << round;
    ASSERT_GE(Count(), 1);
    ASSERT_LE(Count(), TV_MAX_SUBPLOTS);
  }
}

}  // namespace
