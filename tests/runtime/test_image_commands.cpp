// The image, pcolor and colormap commands run as a draw handler runs them: an instance's list open on
// subplot 0, commands given as language text (or rows called on pushed values), the appended elements read
// back through the element walk and its checked payload views.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_keys.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_image_commands.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "support/recording_plot.h"
#include "support/row_calls.h"

namespace {

using V = std::vector<double>;
using Bytes = std::vector<int>;

struct Element {
  int64_t index, kind, id, nb, n;
  V p;
};

struct ImageCommandTest : CommandTest {
  void* Param() { return &b.tv->fnUserData; }

  // Every element of every segment (colormap may start a new one); each must pass its payload check, and the walk must
  // end at the write position.
  std::vector<Element> Elements() {
    std::vector<Element> out;
    int64_t at = 0;
    while (at < Length()) {
      TVElementWalk walk;
      TVStartWalk(&walk, List(), Length(), at);
      TVElementRef ref;
      int64_t end = at;
      while (TVNextElement(&walk, &ref)) {
        end = ref.index + TV_EL_HEADER_DOUBLES + ref.n;
        out.push_back({ref.index, ref.kind, ref.id, ref.nb, ref.n, V(ref.p, ref.p + ref.n)});
      }
      EXPECT_EQ(walk.next, end) << "every element of the segment is valid";
      if (end == at) break;
      at = end;
    }
    EXPECT_EQ(at, Length()) << "the walk reaches the write position";
    return out;
  }
  // The elements other than subplot starts.
  std::vector<Element> Content() {
    std::vector<Element> out;
    for (const Element& e : Elements())
      if (e.kind != TV_EL_SUBPLOT_START) out.push_back(e);
    return out;
  }
  TVElementRef Ref(const Element& e) {
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(List(), Length(), e.index, &ref));
    return ref;
  }
  TVImageView Image(const Element& e) {
    TVImageView v{};
    EXPECT_TRUE(TVReadImage(Ref(e), &v));
    return v;
  }
  Bytes Samples(const TVImageView& v) {
    const int64_t n = v.rows * v.columns * v.planes * v.bytesPerSample;
    return Bytes(v.samples, v.samples + n);
  }
  TVCellsView Cells(const Element& e) {
    TVCellsView v{};
    EXPECT_TRUE(TVReadCells(Ref(e), &v));
    return v;
  }
  void Bounds(double* x0, double* x1, double* y0, double* y1) {
    double z0, z1;
    TVXYZBounds(Scale(), x0, x1, y0, y1, &z0, &z1);
  }
  // colormap() called as a row with one output: the matrix it pushes, row by row.
  V QueryColorMap(int64_t* rows) {
    ZIAContext* e = b.engine();
    EXPECT_EQ(zia_test::CallRowOn(e, XF_TVColorMap, Param(), {}, 1), 0);
    int64_t r = -1, c = -1;
    double* re = nullptr;
    double* im = nullptr;
    EXPECT_EQ(ZIA_GetMatrix(e, 0, &r, &c, &re, &im), 0);
    *rows = r;
    V out = c > 0 ? V(re, re + r * c) : V();
    if (r > 0) {
      EXPECT_EQ(c, 3);
    }
    ZIA_RemoveObjects(e, 0, 1);
    return out;
  }
};

void ExpectValues(const double* got, int64_t n, const V& want, const char* what) {
  ASSERT_EQ(size_t(n), want.size()) << what;
  for (int64_t k = 0; k < n; ++k) EXPECT_EQ(got[k], want[size_t(k)]) << what << " at " << k;
}

// --- Images ---------------------------------------------------------------------------------------------

// Samples by hand: trunc(v x 255.9) keeps its low byte (0.5 -> 127, 0.25 -> 63, 1 -> 255, -0.5 -> -127 ->
// 129, 2 -> 511 -> 255); NaN and infinities give 0.
TEST_F(ImageCommandTest, GreyImagesStoreOneBytePerSample) {
  struct Case {
    const char* text;
    int64_t kind, rows, cols;
    Bytes samples;
  };
  const Case cases[] = {
      {"image([0 0.5 0.25; 1 -0.5 2])", TV_EL_IMAGE8, 2, 3, {0, 127, 63, 255, 129, 255}},
      {"image(single([0.5 1]))", TV_EL_IMAGE8, 1, 2, {127, 255}},
      {"image([NaN Inf -Inf 0.1])", TV_EL_IMAGE8, 1, 4, {0, 0, 0, 25}},
      {"image(uint8([0 7 200]))", TV_EL_IMAGE8, 1, 3, {0, 7, 200}},
      {"image([true false; false true])", TV_EL_IMAGE8, 2, 2, {255, 0, 0, 255}},
      {"image(uint16([1 256; 65535 2]))", TV_EL_IMAGE16, 2, 2, {1, 0, 0, 1, 255, 255, 2, 0}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    const auto els = Content();
    ASSERT_EQ(els.size(), 1u) << c.text;
    EXPECT_EQ(els[0].kind, c.kind) << c.text;
    EXPECT_EQ(els[0].id, -1) << c.text;
    EXPECT_EQ(els[0].nb, 0) << c.text;
    const int64_t bytes = int64_t(c.samples.size());
    EXPECT_EQ(els[0].n, 7 + (bytes + 7) / 8) << c.text;
    const TVImageView v = Image(els[0]);
    EXPECT_EQ(v.flags, 0) << c.text;
    EXPECT_EQ(v.rows, c.rows) << c.text;
    EXPECT_EQ(v.columns, c.cols) << c.text;
    EXPECT_EQ(Samples(v), c.samples) << c.text;
    // Without a rectangle the image spans [0, columns] x [0, rows].
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, double(c.cols)) << c.text;
    EXPECT_EQ(v.height, double(c.rows)) << c.text;
    // The padding of the last double is zero.
    const auto* last = reinterpret_cast<const unsigned char*>(&els[0].p.back());
    for (int64_t k = bytes % 8 ? bytes % 8 : 8; k < 8; ++k) EXPECT_EQ(last[k], 0) << c.text;
  }
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 2);
}

TEST_F(ImageCommandTest, ColourPlanesOptionsRectanglesAndIds) {
  struct Case {
    const char* text;
    int64_t flags, id;
    V rect;  // x, y, width, height
    Bytes samples;
  };
  const Case cases[] = {
      {"image([1 0], [0 0], [0 1], [0 1 0 1], 'e')", 0x03, -1, {0, 0, 1, 1}, {255, 0, 0, 0, 0, 255}},
      {"x = zeros(1, 2, 3); x(1, 2, 2) = 1; image(x)", 0x01, -1, {0, 0, 2, 1}, {0, 0, 0, 255, 0, 0}},
      {"image(uint8([9 8]), [1 3 2 5], '3', 4)", 0x0C, 4, {1, 2, 2, 3}, {9, 8}},
      {"image([0 0], '1')", 0x04, -1, {0, 0, 2, 1}, {0, 0}},
      {"image([0 0], 'e', 7)", 0x02, 7, {0, 0, 2, 1}, {0, 0}},
      {"image([0 0], 'x')", 0, -1, {0, 0, 2, 1}, {0, 0}},
      {"image([0 0], '')", 0, -1, {0, 0, 2, 1}, {0, 0}},
      {"image([0 0], id=9)", 0, 9, {0, 0, 2, 1}, {0, 0}},
      {"image([0 0], [4 2 1 -1])", 0, -1, {4, 1, -2, -2}, {0, 0}},
      {"image(uint16([1 2]), uint16([3 4]), uint16([5 6]))", 0x01, -1, {0, 0, 2, 1},
       {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    const auto els = Content();
    ASSERT_EQ(els.size(), 1u) << c.text;
    EXPECT_EQ(els[0].id, c.id) << c.text;
    const TVImageView v = Image(els[0]);
    EXPECT_EQ(v.flags, c.flags) << c.text;
    const V rect = {v.x, v.y, v.width, v.height};
    EXPECT_EQ(rect, c.rect) << c.text;
    EXPECT_EQ(Samples(v), c.samples) << c.text;
  }
  // The rectangle's corners widen the limits.
  Reopen();
  ASSERT_EQ(Run("image([0 0], [-1 3 2 5])"), 0);
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, -1);
  EXPECT_EQ(x1, 3);
  EXPECT_EQ(y0, 2);
  EXPECT_EQ(y1, 5);
}

TEST_F(ImageCommandTest, BadImagesAppendNothing) {
  ASSERT_EQ(Run("plot(1)"), 0);
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"image(int8([1 2]))", ZIA_ERR_WRONG_TYPE},
      {"image(int16([1 2]))", ZIA_ERR_WRONG_TYPE},
      {"image(uint32([1 2]))", ZIA_ERR_WRONG_TYPE},
      {"image({1})", ZIA_ERR_WRONG_TYPE},
      {"image(ones(2), [1 2 3])", ZIA_ERR_BAD_SIZE},
      {"image(ones(2), uint8([1 2 3 4]))", ZIA_ERR_WRONG_TYPE},
      {"image(ones(2, 2, 2))", ZIA_ERR_BAD_SIZE},
      {"image(ones(2, 2, 3, 2))", ZIA_ERR_BAD_SIZE},
      {"image(ones(2, 2, 3), ones(2), ones(2))", ZIA_ERR_BAD_SIZE},
      {"image(ones(2), ones(3), ones(2))", ZIA_ERR_INCOMP_SIZE},
      {"image(ones(2), single(ones(2)), ones(2))", ZIA_ERR_WRONG_TYPE},
      {"image(uint8(ones(2)), uint8(ones(2)), true(2))", ZIA_ERR_WRONG_TYPE},
      {"image(uint8(ones(2)), uint16(ones(2)), uint8(ones(2)))", ZIA_ERR_WRONG_TYPE},
      {"image(ones(2), 'e', [1 2])", ZIA_ERR_WRONG_TYPE},
      {"image(ones(2), Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"image('e')", ZIA_ERR_TOO_FEW_INPUTS},
      {"image(1, 2, 3, 4, 5)", ZIA_ERR_TOO_MANY_INPUTS},
      {"image(quaternion(1, 2, 3, 4))", ZIA_ERR_WRONG_ARG_TYPE},
  };
  const int64_t before = Length();
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
  }
}

// --- Cells ------------------------------------------------------------------------------------------------

TEST_F(ImageCommandTest, CellsStoreTheirCoordinatesAndValues) {
  struct Case {
    const char* text;
    int64_t flags, id;
    V x, y;
  };
  const V values = {1, 2, 3, 4, 5, 6};
  const Case cases[] = {
      {"pcolor([1 2 3; 4 5 6])", 0, -1, {}, {}},
      {"pcolor([1 2 3; 4 5 6], 'r', 5)", 0, 5, {}, {}},
      {"pcolor([1 2 3; 4 5 6], id=3)", 0, 3, {}, {}},
      {"pcolor([10 20 30], [7; 8], [1 2 3; 4 5 6])", 0x05, -1, {10, 20, 30}, {7, 8}},
      {"pcolor([1 2 3; 4 5 6] * 10, [7 8], [1 2 3; 4 5 6])", 0x06, -1, {10, 20, 30, 40, 50, 60}, {7, 8}},
      {"pcolor([10 20 30], [1 2 3; 4 5 6] + 1, [1 2 3; 4 5 6], 'k', 6)", 0x09, 6, {10, 20, 30}, {2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    const auto els = Content();
    ASSERT_EQ(els.size(), 1u) << c.text;
    EXPECT_EQ(els[0].kind, TV_EL_CELLS);
    EXPECT_EQ(els[0].id, c.id) << c.text;
    EXPECT_EQ(els[0].nb, 0) << c.text;
    EXPECT_EQ(els[0].n, int64_t(4 + 3 + 6 + c.x.size() + c.y.size())) << c.text;
    const TVCellsView v = Cells(els[0]);
    EXPECT_EQ(v.flags, c.flags) << c.text;
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.columns, 3);
    ExpectValues(v.x, v.xCount, c.x, "x");
    ExpectValues(v.y, v.yCount, c.y, "y");
    ExpectValues(v.values, 6, values, "values");
  }
}

TEST_F(ImageCommandTest, CellsHaveNoOutlineUnlessAStyleAsks) {
  ASSERT_EQ(Run("pcolor([1 2; 3 4])"), 0);
  ASSERT_EQ(Run("pcolor([1 2; 3 4], 'k')"), 0);
  const auto els = Content();
  ASSERT_EQ(els.size(), 2u);
  TVStyle_struct plain, outlined;
  TVGetStyleFromPlotData(List(), els[0].index, true, nullptr, &plain);
  TVGetStyleFromPlotData(List(), els[1].index, true, nullptr, &outlined);
  EXPECT_EQ(plain.lineStyle, 0);
  EXPECT_GT(outlined.lineStyle, ' ');
  EXPECT_EQ(outlined.lineColor, kTVColorBlack);
  EXPECT_EQ(outlined.flags & TV_STYLE_DEFAULT_COLOR, 0);
}

// Limits: the coordinates given, else 1 .. columns and 1 .. rows.
TEST_F(ImageCommandTest, CellsWidenTheLimits) {
  struct Case {
    const char* text;
    V bounds;  // x0, x1, y0, y1
  };
  const Case cases[] = {
      {"pcolor([1 2 3; 4 5 6])", {1, 3, 1, 2}},
      {"pcolor([-4 2 9], [3; 8], ones(2, 3))", {-4, 9, 3, 8}},
      {"pcolor([1 2; 3 4] * 10, [1 2; 3 4] * 100, ones(2, 2) * 7)", {10, 40, 100, 400}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    double x0, x1, y0, y1;
    Bounds(&x0, &x1, &y0, &y1);
    EXPECT_EQ((V{x0, x1, y0, y1}), c.bounds) << c.text;
  }
}

TEST_F(ImageCommandTest, BadCellsAppendNothing) {
  ASSERT_EQ(Run("plot(1)"), 0);
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"pcolor(ones(2, 2, 2))", ZIA_ERR_WRONG_ARG_TYPE},
      {"pcolor(1:2, 1:2, ones(2, 3))", ZIA_ERR_INCOMP_SIZE},
      {"pcolor(1:3, 1:3, ones(2, 3))", ZIA_ERR_INCOMP_SIZE},
      {"pcolor(ones(3, 2), 1:2, ones(2, 3))", ZIA_ERR_INCOMP_SIZE},
      {"pcolor(ones(2), 3)", ZIA_ERR_TOO_FEW_INPUTS},
      {"pcolor(ones(2), Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"pcolor(ones(2), 'r', 5, 6)", ZIA_ERR_TOO_MANY_INPUTS},
      {"pcolor(ones(2), 'r', 'b')", ZIA_ERR_WRONG_TYPE},
      {"pcolor(1:2, 1:2, 'abc')", ZIA_ERR_WRONG_TYPE},
  };
  const int64_t before = Length();
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
  }
  // Values that are not a real double matrix are refused with 47, which lets the engine run the command
  // again on doubles: the row itself refuses them.
  using namespace zia_test;
  ZIAContext* e = b.engine();
  const std::vector<Maker> refused[] = {{Str("abc")}, {Int(1, true, {2, 2}, {1, 2, 3, 4})}, {Mat(1, 1, {1}, {2})},
                                        {Logical({1, 2}, {1, 0})}};
  for (const auto& args : refused) {
    EXPECT_EQ(CallRowOn(e, XF_TVPColor, Param(), args, 0), ZIA_ERR_WRONG_ARG_TYPE);
    EXPECT_EQ(Length(), before);
  }
  EXPECT_EQ(CallRowOn(e, XF_TVColorMap, Param(), {Int(1, true, {1, 3}, {0, 0, 0})}, 0), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Length(), before);
}

// --- Colour maps ------------------------------------------------------------------------------------------

TEST_F(ImageCommandTest, ColorMapIsStoredByColumnsAndReadBackByRows) {
  int64_t rows = -1;
  EXPECT_TRUE(QueryColorMap(&rows).empty());
  EXPECT_EQ(rows, 0);
  ASSERT_EQ(Run("colormap([0 0.5 1; 1 0.25 0])"), 0);
  auto els = Content();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_COLORMAP);
  EXPECT_EQ(els[0].id, -1);
  EXPECT_EQ(els[0].nb, -1);
  EXPECT_EQ(els[0].p, (V{2, 0, 1, 0.5, 0.25, 1, 0}));
  EXPECT_EQ(QueryColorMap(&rows), (V{0, 0.5, 1, 1, 0.25, 0}));
  EXPECT_EQ(rows, 2);
  // The map given back as the result, unchanged.
  ASSERT_EQ(Run("m = colormap([0.5 0.5 0.5]); if ~isequal(m, [0.5 0.5 0.5]), error('changed'), end"), 0);
  // An empty map is a map of no entries.
  ASSERT_EQ(Run("colormap([])"), 0);
  els = Content();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].p, V{0});
  // Without input or output nothing happens; a query does not ask for a redraw.
  const int64_t before = Length();
  *TVUpdatePlotFlagsPtr(b.tv, id) &= ~TV_UPDATE_REDRAW;
  ASSERT_EQ(Run("colormap()"), 0);
  ASSERT_EQ(Run("m = colormap();"), 0);
  EXPECT_EQ(Length(), before);
  EXPECT_FALSE(*TVUpdatePlotFlagsPtr(b.tv, id) & TV_UPDATE_REDRAW);
  ASSERT_EQ(Run("colormap([0 0 0])"), 0);
  EXPECT_TRUE(*TVUpdatePlotFlagsPtr(b.tv, id) & TV_UPDATE_REDRAW);
}

// The segment's earlier maps go wherever they are, the elements after them moving down; a data value of 82
// (the subplot-start kind) inside an element is not a segment start. Maps of earlier segments stay.
TEST_F(ImageCommandTest, ColorMapReplacesOnlyTheCurrentSegmentsMaps) {
  ASSERT_EQ(Run("colormap([1 0 0]); plot([82 82 82], [82 82 82]); colormap([0 1 0]); text(1, 2, 'a')"), 0);
  int64_t position = Length();
  ASSERT_TRUE(TVNewPlot(List(), b.tv->plotTarget.plotCapacity, &position, 1));
  b.tv->plotTarget.plotLength = position;
  ASSERT_EQ(Run("colormap([0 0 1]); plot([82 82], [1 2]); colormap([0.5 0.5 0.5; 1 1 1])"), 0);
  // A second segment's maps do not touch the first's.
  ASSERT_EQ(Run("colormap([0.25 0.25 0.25])"), 0);
  std::vector<int64_t> kinds;
  std::vector<V> maps;
  for (const Element& e : Elements()) {
    kinds.push_back(e.kind);
    if (e.kind == TV_EL_COLORMAP) maps.push_back(e.p);
  }
  EXPECT_EQ(kinds, (std::vector<int64_t>{TV_EL_SUBPLOT_START, TV_EL_POLYLINE, TV_EL_COLORMAP, TV_EL_TEXT,
                                         TV_EL_SUBPLOT_START, TV_EL_POLYLINE, TV_EL_COLORMAP}));
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0], (V{1, 0, 1, 0}));
  EXPECT_EQ(maps[1], (V{1, 0.25, 0.25, 0.25}));
  // The query takes the last map of the whole list.
  int64_t rows = 0;
  EXPECT_EQ(QueryColorMap(&rows), (V{0.25, 0.25, 0.25}));
  // The polylines are intact.
  for (const Element& e : Content()) {
    if (e.kind != TV_EL_POLYLINE) continue;
    EXPECT_EQ(e.p[TV_LONG_STYLE_DOUBLES + 1], 82);
  }
}

TEST_F(ImageCommandTest, BadColorMapsLeaveTheOldOne) {
  ASSERT_EQ(Run("colormap([1 0 0])"), 0);
  const V before(List(), List() + Length());
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"colormap([2 0 0])", ZIA_ERR_OUT_OF_RANGE_ARG},
      {"colormap([-0.1 0 0])", ZIA_ERR_OUT_OF_RANGE_ARG},
      {"colormap([NaN 0 0])", ZIA_ERR_OUT_OF_RANGE_ARG},
      {"colormap([0 0])", ZIA_ERR_BAD_SIZE},
      {"colormap([0 0 0 0; 1 1 1 1])", ZIA_ERR_BAD_SIZE},
      {"colormap([1i 0 0])", ZIA_ERR_WRONG_ARG_TYPE},
      {"colormap('abc')", ZIA_ERR_OUT_OF_RANGE_ARG},  // run again on the character codes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(V(List(), List() + Length()), before) << c.text;
  }
}

// --- Room -----------------------------------------------------------------------------------------------------

// Worked by hand. An image element is 4 + 7 doubles and its sample bytes packed eight to a double; the room
// rule asks position + bytes / 8 + 11 below the capacity (bytes, not samples, so that 16-bit samples count
// twice). A cells element is 4 + 4 + 3 doubles and its values and coordinates, with one double to spare; a
// colour map 5 + 3 n, also with one to spare.
TEST_F(ImageCommandTest, RoomIsTestedBeforeAnythingIsWritten) {
  ASSERT_EQ(Run("plot(1)"), 0);
  struct Case {
    const char* text;
    int64_t need;   // doubles appended
    int64_t least;  // the smallest room that succeeds
  };
  const Case cases[] = {
      {"image(ones(2, 3))", 12, 12},
      {"image(ones(3, 3))", 13, 13},
      {"image(ones(2, 4))", 12, 13},
      {"image(uint16(ones(2, 3)))", 13, 13},
      {"image(uint16(ones(1, 8)))", 13, 14},
      {"pcolor(ones(2, 3))", 17, 18},
      {"pcolor(1:3, 1:2, ones(2, 3))", 22, 23},
      {"pcolor(ones(2, 3), 1:2, ones(2, 3))", 25, 26},
      {"colormap([0 0 0; 1 1 1])", 11, 12},
  };
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(ExpectLeastRoom(c.text, c.need, c.least));
}

// On an empty list the subplot start comes first and counts in the room.
TEST_F(ImageCommandTest, AnEmptyListGetsItsSubplotStartFirst) {
  for (const char* text : {"image(ones(2, 3))", "pcolor(ones(2, 3))", "colormap([0 0 0; 1 1 1])"}) {
    Reopen();
    const int64_t capacity = b.tv->plotTarget.plotCapacity;
    b.tv->plotTarget.plotCapacity = 5 + 11;
    EXPECT_EQ(Run(text), TV_ERR_PLOT_OVERFLOW) << text;
    EXPECT_EQ(Length(), 0) << text;
    b.tv->plotTarget.plotCapacity = capacity;
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_EQ(List()[0], double(TV_EL_SUBPLOT_START)) << text;
    EXPECT_EQ(Elements().size(), 2u) << text;
  }
}

TEST_F(ImageCommandTest, WithoutASubplotNothingIsDrawn) {
  TVAttachSubplotToPlotInstance(b.tv, -1);
  for (const char* text : {"image(1)", "pcolor(ones(2))", "colormap([0 0 0])"}) {
    EXPECT_EQ(Run(text), ZIA_ERR_BAD_CONTEXT) << text;
  }
  EXPECT_EQ(Length(), 0);
}

// Every room check and heap allocation of a command failing in turn: a code the host cures by growing the
// block, the engine's stacks and heap as they were (checked by the sweep), and nothing appended.
TEST_F(ImageCommandTest, EveryFailingReservationAppendsNothing) {
  using namespace zia_test;
  ZIAContext* e = b.engine();
  int64_t idKey = 0;
  ASSERT_EQ(ZIA_AddKey(e, "id", -1, 64, &idKey), 0);
  void* param = Param();
  const RowCall calls[] = {
      {"grey image", XF_TVImage, param, {Mat(2, 2, {0, 0.5, 1, 0.25}), Mat(1, 4, {0, 1, 0, 1}), Str("e"), R(3)}, 0},
      {"planes", XF_TVImage, param, {Int(2, true, {1, 2}, {1, 2}), Int(2, true, {1, 2}, {3, 4}),
                                     Int(2, true, {1, 2}, {5, 6}), Key(idKey), R(2)}, 0},
      {"cells", XF_TVPColor, param, {Mat(1, 2, {1, 2}), Mat(1, 2, {3, 4}), Mat(2, 2, {1, 2, 3, 4}), Str("r")}, 0},
      {"colour map", XF_TVColorMap, param, {Mat(2, 3, {0, 0, 0, 1, 1, 1})}, 1},
      {"colour map query", XF_TVColorMap, param, {}, 1},
  };
  for (const RowCall& c : calls) {
    const int64_t before = Length();
    const auto op = [&](ZIAContext* x) {
      const int code = CallRowOn(x, c.fn, c.param, c.args, c.nOut);
      if (code != 0) {
        EXPECT_EQ(Length(), before) << c.what;
      } else {
        ZIA_RemoveObjects(x, 0, c.nOut);
      }
      return code;
    };
    EXPECT_GT(ZIAFailEachReservation(e, op), 0) << c.what;
  }
}

// --- Through the renderer -------------------------------------------------------------------------------------

// The recording host's hash of pixmap planes.
uint64_t PlaneHash(const std::vector<Bytes>& planes) {
  uint64_t hash = 14695981039346656037ull;
  for (const Bytes& plane : planes)
    for (int b : plane) hash = (hash ^ uint64_t(b)) * 1099511628211ull;
  return hash;
}

// A draw handler's image, colour map and cells: the grey sample 200 goes through the segment's map (200 / 255
// selects entry 1 of 2, blue) and fills the image's rectangle; the one cell's mean 0.5 also selects blue.
TEST(ImageCommandDocument, ImagesAndCellsAreDrawnWithTheSegmentsColourMap) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* doc =
      "functions {@\n"
      "function chart\n"
      "  image(uint8(200), [1 3 1 3]);\n"
      "  colormap([1 0 0; 0 0 1]);\n"
      "  pcolor([5 6], [5 6], [0 0; 1 1]);\n"
      "end\n"
      "@}\n"
      "figure \"Chart\"\n"
      "draw chart\n";
  int64_t id = -1;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(doc, &id));

  EXPECT_EQ(b.ListKinds(id), (std::vector<int64_t>{TV_EL_SUBPLOT_START, TV_EL_IMAGE8, TV_EL_COLORMAP, TV_EL_CELLS}));

  TVRecordingPlot host;
  b.DrawInto(&host, id);

  const TVScale& s = TVGetSubplot(TVGetInstance(b.tv, id), 0)->scale;
  auto X = [&](double x) { return s.xOffset + s.xFactor * x; };
  auto Y = [&](double y) { return s.yOffset + s.yFactor * y; };
  const auto pixmaps = host.Named("drawPixmap ");
  ASSERT_EQ(pixmaps.size(), 1u);
  const int64_t w = int64_t(std::fabs(2 * s.xFactor)), h = int64_t(std::fabs(2 * s.yFactor));
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const size_t n = size_t(w * h);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llX",
                static_cast<unsigned long long>(PlaneHash({Bytes(n, 0), Bytes(n, 0), Bytes(n, 255)})));
  const std::string want = "drawPixmap " + std::to_string(w) + "x" + std::to_string(h) + " 1x1 rgb ";
  EXPECT_EQ(pixmaps[0].substr(0, want.size()), want) << pixmaps[0];
  EXPECT_NE(pixmaps[0].find(hash), std::string::npos) << pixmaps[0] << " " << hash;
  // The corner: the left edge and the top edge, put on a whole pixel.
  const size_t open = pixmaps[0].rfind('(');
  double cx = 0, cy = 0;
  ASSERT_EQ(std::sscanf(pixmaps[0].c_str() + open, "(%lf,%lf)", &cx, &cy), 2) << pixmaps[0];
  EXPECT_NEAR(cx, X(1), 1e-3);
  EXPECT_NEAR(cy, std::floor(std::min(Y(1), Y(3)) + 0.5), 1e-3);

  const auto cells = host.Named("drawLines 4 ");
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_NE(cells[0].find("fc=FFFF0000"), std::string::npos) << cells[0];
}

// --- Random argument lists --------------------------------------------------------------------------------------

// Nothing may crash, the list never grows past its capacity, and it stays a sequence of valid elements ending
// at the write position.
TEST_F(ImageCommandTest, FuzzArgumentLists) {
  CommandFuzz fuzz(7109);
  auto pick = [&](int n) { return fuzz.Pick(n); };
  auto pickOf = [&](std::initializer_list<const char*> items) { return fuzz.PickOf(items); };
  auto matrix = [&] { return fuzz.Matrix(4, 4, {"1", "-2.5", "NaN", "Inf", "0", "3e300", "0.5", "2"}); };
  auto data = [&]() {
    const std::string m = matrix();
    switch (pick(7)) {
      case 0: return "uint8(" + m + ")";
      case 1: return "uint16(abs(" + m + "))";
      case 2: return "single(" + m + ")";
      case 3: return "(" + m + " > 0)";
      case 4: return pickOf({"ones(2, 2, 3)", "zeros(1, 3, 2)", "int8(1)", "'ab'", "{1}"});
      default: return m;
    }
  };
  auto imageArgs = [&]() {
    std::vector<std::string> args;
    const int planes = pick(4) ? 1 : 3;
    for (int k = 0; k < planes; ++k) args.push_back(data());
    if (pick(2)) args.push_back(pickOf({"[0 1 0 1]", "[1 2 3]", "[-1e300 1e300 0 1]", "[NaN 1 0 1]", "'e'"}));
    if (pick(2)) args.push_back(pickOf({"'e'", "'1'", "'3'", "''", "'q'"}));
    if (pick(4) == 0) args.push_back(pickOf({"5", "[1 2]", "'r'"}));
    return args;
  };
  auto pcolorArgs = [&]() {
    std::vector<std::string> args;
    const int form = pick(3);
    for (int k = 0; k < (form ? 1 : 3); ++k) args.push_back(pick(6) ? matrix() : pickOf({"1:3", "(1:2)'", "'a'"}));
    if (pick(2)) args.push_back(pickOf({"'r'", "'k-'", "struct('Color', 'green')", "3", "''"}));
    if (pick(4) == 0) args.push_back(pickOf({"5", "[1 2]", "'r'"}));
    return args;
  };
  auto colormapArgs = [&]() {
    std::vector<std::string> args;
    if (pick(4)) args.push_back(pickOf({"[0 0 0; 1 1 1]", "[0.5 0.5 0.5]", "[]", "[2 0 0]", "[0 0]", "'r'",
                                        "rand(5, 3)", "uint8([0 0 0])"}));
    return args;
  };
  static const char* named[] = {"", "", "", "id=3", "Color='blue'", "Foo=1", "LineWidth=2"};
  static const char* commands[] = {"image", "pcolor", "colormap"};
  int succeeded = 0;
  for (int round = 0; round < 600; ++round) {
    const int command = pick(3);
    const std::vector<std::string> args = command == 0 ? imageArgs() : command == 1 ? pcolorArgs() : colormapArgs();
    std::string text = std::string(commands[command]) + "(";
    for (size_t k = 0; k < args.size(); ++k) text += (k ? ", " : "") + args[k];
    const std::string option = command < 2 ? named[pick(7)] : "";
    if (!option.empty()) text += std::string(args.empty() ? "" : ", ") + option;
    text += ")";
    const int64_t capacity = b.tv->plotTarget.plotCapacity;
    if (pick(8) == 0) b.tv->plotTarget.plotCapacity = std::min(capacity, Length() + pick(60));
    if (Run(text) == 0) ++succeeded;
    ASSERT_LE(Length(), b.tv->plotTarget.plotCapacity) << text;
    b.tv->plotTarget.plotCapacity = capacity;
    Elements();
    if (round % 50 == 49) Reopen();
  }
  EXPECT_GT(succeeded, 100) << succeeded;
}

}  // namespace
