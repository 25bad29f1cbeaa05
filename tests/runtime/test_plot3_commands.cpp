// The 3-D scene commands run as a draw handler runs them: an instance's list open on subplot 0, commands given
// as language text (or rows called on pushed values), the appended elements read back through the element walk
// and the checked polygon view. Expected vertices, triangles, flags and light directions are worked out by
// hand from the grids and angles given.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/zia_keys.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot3_commands.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "support/recording_plot.h"
#include "support/row_calls.h"

namespace {

using V = std::vector<double>;
using Vertices = std::vector<int64_t>;

// Kind-17 flags, as numbers: letters f 1, b 2, * 4; no colour 0x10, values 0x20, red-green-blue 0x40, one
// colour 0x80; mesh edges coloured 0x100, edges 0x200, fill from colours 0x400, fill from the style 0x800.
struct Poly {
  int64_t index, id, nb, flags, k, m, polygons;
  V x, y, z, colors;
  Vertices vertices;
  TVStyle_struct style;
};

struct Plot3Test : CommandTest {
  void* Param() { return &b.tv->fnUserData; }

  std::vector<Poly> Polys() {
    std::vector<Poly> out;
    Walk([&](const TVElementRef& ref) {
      if (ref.kind != TV_EL_POLYGONS3) return;
      TVPolygons3View v{};
      EXPECT_TRUE(TVReadPolygons3(ref, &v));
      Poly p{ref.index, ref.id, ref.nb, v.flags, v.k, v.m, v.polygons, V(v.x, v.x + v.m), V(v.y, v.y + v.m),
             V(v.z, v.z + v.m), V(v.colors, v.colors + v.colorCount), {}, {}};
      for (int64_t i = 0; i < v.polygons * v.k; ++i) p.vertices.push_back(TVGetVertexNumber(v.vertices + i));
      TVGetStyleFromPlotData(List(), ref.index, false, nullptr, &p.style);
      out.push_back(p);
    });
    return out;
  }
  Poly OnePoly() {
    auto polys = Polys();
    EXPECT_EQ(polys.size(), 1u);
    return polys.empty() ? Poly{} : polys[0];
  }
  void Bounds(double b6[6]) { TVXYZBounds(Scale(), &b6[0], &b6[1], &b6[2], &b6[3], &b6[4], &b6[5]); }
};

void ExpectNear(const V& got, const V& want, const std::string& what, double tolerance = 1e-12) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " at " << k;
}

// --- plotpoly -----------------------------------------------------------------------------------------------

// Five points: "strip" turns every other triangle, "fan" pivots on the first point; both have m - 2 triangles.
// Without a style: letter "f", no colour data (the z range instead), outlined by the initial style's solid
// line and filled through the colour map.
TEST_F(Plot3Test, StripsAndFansOverFivePoints) {
  struct Case {
    const char* ind;
    Vertices vertices;
  };
  const Case cases[] = {
      {"'strip'", {0, 1, 2, 2, 1, 3, 2, 3, 4}},
      {"'fan'", {0, 1, 2, 0, 2, 3, 0, 3, 4}},
  };
  for (const Case& c : cases) {
    Reopen();
    Flags() &= ~TV_UPDATE_REDRAW;
    Scale()->is3d = 0;
    ASSERT_EQ(Run(std::string("plotpoly(1:5, [0 1 0 1 0], [3 -1 NaN 4 2], ") + c.ind + ")"), 0) << c.ind;
    const Poly p = OnePoly();
    EXPECT_EQ(p.id, -1);
    EXPECT_EQ(p.nb, 1);
    EXPECT_EQ(p.flags, 0x1 | 0x10 | 0x200 | 0x400) << c.ind;
    EXPECT_EQ(p.k, 3);
    EXPECT_EQ(p.m, 5);
    EXPECT_EQ(p.polygons, 3);
    EXPECT_EQ(p.vertices, c.vertices) << c.ind;
    ExpectNear(p.x, {1, 2, 3, 4, 5}, c.ind);
    ExpectNear(p.colors, {-1, 4}, c.ind);  // NaN left out of the z range
    EXPECT_EQ(p.style.lineStyle, '_');
    EXPECT_TRUE(Scale()->is3d) << c.ind;
    EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW) << c.ind;
    double bounds[6];
    Bounds(bounds);
    EXPECT_EQ(bounds[0], 1);
    EXPECT_EQ(bounds[1], 5);
    EXPECT_EQ(bounds[2], 0);
    EXPECT_EQ(bounds[3], 1);
    EXPECT_EQ(bounds[4], -1);
    EXPECT_EQ(bounds[5], 4);
  }
  // Fewer than three points make no triangle.
  Reopen();
  ASSERT_EQ(Run("plotpoly([1 2], [1 2], [1 2], 'strip')"), 0);
  EXPECT_EQ(OnePoly().polygons, 0);
}

// Index rows are polygons, stored minus 1 as 64-bit integers; an index matrix without columns has none.
TEST_F(Plot3Test, IndexMatricesArePolygons) {
  ASSERT_EQ(Run("plotpoly([0 1 1 0 2], [0 0 1 1 2], [0 0 0 0 1], [1 2 3 4; 5 4 3 2])"), 0);
  Poly p = OnePoly();
  EXPECT_EQ(p.k, 4);
  EXPECT_EQ(p.polygons, 2);
  EXPECT_EQ(p.vertices, (Vertices{0, 1, 2, 3, 4, 3, 2, 1}));
  // The slot holds the integer's bits, not the double.
  const double* second = List() + p.index + TV_EL_HEADER_DOUBLES + 8 + 3 + 15 + 2 + 1 + 1;
  EXPECT_EQ(TVGetVertexNumber(second), 1);
  EXPECT_NE(*second, 1.0);

  for (const char* ind : {"zeros(0, 3)", "zeros(2, 0)", "[]"}) {
    Reopen();
    ASSERT_EQ(Run(std::string("plotpoly(1:3, 1:3, 1:3, ") + ind + ")"), 0) << ind;
    p = OnePoly();
    EXPECT_EQ(p.polygons, 0) << ind;
  }
}

// The drawing letters: "f" 1, "b" 2, "*" 4; "*" alone means all three; none means "f".
TEST_F(Plot3Test, PlotPolyKindLetters) {
  struct Case {
    const char* kind;
    int64_t bits;
  };
  const Case cases[] = {{"''", 1}, {"'f'", 1}, {"'b'", 2}, {"'fb'", 3}, {"'*'", 7}, {"'f*'", 5}, {"'b*'", 6}};
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(std::string("plotpoly(1:3, 1:3, 1:3, 'fan', ") + c.kind + ")"), 0) << c.kind;
    EXPECT_EQ(OnePoly().flags & 7, c.bits) << c.kind;
  }
  Reopen();
  EXPECT_EQ(Run("plotpoly(1:3, 1:3, 1:3, 'fan', 'fx')"), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Length(), 0);
}

// Colour data by count: m values, 3m (an m-by-3 matrix by columns, a vector as stored), 3 or 1; a row of three
// for three points is one colour.
TEST_F(Plot3Test, PlotPolyColourData) {
  struct Case {
    const char* x;
    const char* c;
    int64_t flags;
    V colors;
  };
  const Case cases[] = {
      {"1:4", "[0.1 0.2 0.3 0.4]", 0x20, {0.1, 0.2, 0.3, 0.4}},
      {"1:4", "[1 2 3; 4 5 6; 7 8 9; 10 11 12]", 0x40, {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12}},
      {"1:4", "1:12", 0x40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"1:4", "[0.5 0.25 1]", 0xC0, {0.5, 0.25, 1}},
      {"1:4", "0.75", 0xA0, {0.75}},
      {"1:3", "[0.5 0.25 1]", 0xC0, {0.5, 0.25, 1}},
      {"1:3", "[0.5; 0.25; 1]", 0x20, {0.5, 0.25, 1}},
      {"1:3", "[1 2 3; 4 5 6; 7 8 9]", 0x40, {1, 4, 7, 2, 5, 8, 3, 6, 9}},
  };
  for (const Case& c : cases) {
    Reopen();
    const std::string text = std::string("plotpoly(") + c.x + ", " + c.x + ", " + c.x + ", " + c.c + ", 'fan')";
    ASSERT_EQ(Run(text), 0) << text;
    const Poly p = OnePoly();
    // Colour data fill from the colours; the initial style still outlines.
    EXPECT_EQ(p.flags, 0x1 | c.flags | 0x200 | 0x400) << text;
    ExpectNear(p.colors, c.colors, text);
  }
  Reopen();
  EXPECT_EQ(Run("plotpoly(1:4, 1:4, 1:4, [1 2], 'fan')"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Length(), 0);
}

// The style: a structure (named plot options make one), last or right after the kind text; the id at the 7th
// place (8th with colour data) or named.
TEST_F(Plot3Test, PlotPolyStylesAndIds) {
  struct Case {
    const char* args;
    int64_t id, flags;
    char lineStyle;
  };
  const Case cases[] = {
      // A style without fill outlines; its fill flag set fills with the style's colour instead of the map.
      {"'fan', Fill=true", -1, 0x1 | 0x10 | 0x200 | 0x800, '_'},
      {"'fan', Fill=true, LineStyle=' ', Color='red'", -1, 0x1 | 0x10 | 0x800, 0},
      {"'fan', LineStyle=' '", -1, 0x1 | 0x10 | 0x200 | 0x400, '_'},
      {"'fan', 'b', struct('Fill', true), 9", 9, 0x2 | 0x10 | 0x200 | 0x800, '_'},
      {"'fan', 'b', plotset(Fill=true, LineStyle=' ', Color='blue'), 9", 9, 0x2 | 0x10 | 0x800, 0},
      {"'fan', 'b', struct('Fill', true), 9, Color='red'", 9, 0x2 | 0x10 | 0x200 | 0x800, '_'},
      {"'fan', id=4", 4, 0x1 | 0x10 | 0x200 | 0x400, '_'},
      {"[1; 2; 3], 'fan', 'f', struct('Fill', true), 6", 6, 0x1 | 0x20 | 0x200 | 0x400, '_'},
      {"[1 2 3], [1 2 3], 'b', struct('Fill', true), 6", 6, 0x2 | 0xC0 | 0x200 | 0x400, '_'},
      // Too few places for an id: nothing after the kind text is read.
      {"'fan', 'f', 6", -1, 0x1 | 0x10 | 0x200 | 0x400, '_'},
  };
  for (const Case& c : cases) {
    Reopen();
    const std::string text = std::string("plotpoly(1:3, 1:3, 1:3, ") + c.args + ")";
    ASSERT_EQ(Run(text), 0) << text;
    const Poly p = OnePoly();
    EXPECT_EQ(p.id, c.id) << text;
    EXPECT_EQ(p.flags, c.flags) << text;
    EXPECT_EQ(p.style.lineStyle, c.lineStyle) << text;
  }
  Reopen();
  ASSERT_EQ(Run("plotpoly(1:3, 1:3, 1:3, 'fan', 'f', struct('Color', 'red'))"), 0);
  EXPECT_EQ(OnePoly().style.lineColor, kTVColorRed);
}

TEST_F(Plot3Test, BadPolygonsAppendNothing) {
  ASSERT_EQ(Run("plot(1)"), 0);
  const int64_t before = Length();
  Flags() &= ~TV_UPDATE_REDRAW;
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"plotpoly(1:5, 1:5, 1:5, [1 2 0])", ZIA_ERR_INDEX_RANGE},
      {"plotpoly(1:5, 1:5, 1:5, [1 2 6])", ZIA_ERR_INDEX_RANGE},
      {"plotpoly(1:5, 1:5, 1:5, [1 2 2.5])", ZIA_ERR_NON_INT_INDEX},
      {"plotpoly(1:5, 1:5, 1:5, [1 2 NaN])", ZIA_ERR_NON_INT_INDEX},
      {"plotpoly(1:5, 1:5, 1:5, [1 2 Inf])", ZIA_ERR_INDEX_RANGE},
      {"plotpoly(1:5, 1:5, 1:5, [1 2; 3 4])", ZIA_ERR_BAD_SIZE},
      {"plotpoly(1:5, 1:5, 1:5, 'zigzag')", ZIA_ERR_UNKNOWN_OPT},
      {"plotpoly(1:5, 1:4, 1:5, 'fan')", ZIA_ERR_INCOMP_SIZE},
      {"plotpoly(1:5, 1:5, [1 2], 'fan')", ZIA_ERR_INCOMP_SIZE},
      {"plotpoly({1, 2, 3}, 1:3, 1:3, 'fan')", ZIA_ERR_WRONG_ARG_TYPE},
      {"plotpoly(1:3, 1:3, (1:3) + 1i, 'fan')", ZIA_ERR_WRONG_ARG_TYPE},
      {"plotpoly(1:3, 1:3, 1:3, id=2)", ZIA_ERR_TOO_FEW_INPUTS},
      {"plotpoly(1:3, 1:3, 1:3, struct('Fill', true))", ZIA_ERR_TOO_FEW_INPUTS},
      {"plotpoly(1:3, 1:3, 1:3, 'fan', Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"plotpoly(1:3, 1:3, 1:3, 'fan', 'f', struct('Fill', true), 'x')", ZIA_ERR_WRONG_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
  }
  EXPECT_FALSE(Flags() & TV_UPDATE_REDRAW);
}

// --- mesh and surf --------------------------------------------------------------------------------------------

// A 3-by-4 grid: vertices row by row at x = column + 1 and y = row + 1, six quadrilaterals from (0, 1, 5, 4).
TEST_F(Plot3Test, MeshOfAMatrix) {
  ASSERT_EQ(Run("mesh([1 2 3 4; 5 6 7 8; 9 10 11 12])"), 0);
  const Poly p = OnePoly();
  EXPECT_EQ(p.id, -1);
  EXPECT_EQ(p.nb, 1);
  EXPECT_EQ(p.k, 4);
  EXPECT_EQ(p.m, 12);
  EXPECT_EQ(p.polygons, 6);
  ExpectNear(p.x, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, "x");
  ExpectNear(p.y, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, "y");
  ExpectNear(p.z, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "z");
  ExpectNear(p.colors, {1, 12}, "z range");
  EXPECT_EQ(p.vertices, (Vertices{0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 4, 5, 9, 8, 5, 6, 10, 9, 6, 7, 11, 10}));
  EXPECT_EQ(p.flags, 0x3 | 0x10 | 0x100);
  EXPECT_TRUE(Scale()->is3d);
  double bounds[6];
  Bounds(bounds);
  EXPECT_EQ(bounds[1], 4);
  EXPECT_EQ(bounds[3], 3);
  EXPECT_EQ(bounds[4], 1);
  EXPECT_EQ(bounds[5], 12);
}

// x and y: both matrices of z's size, or x one value per column and y one per row (any shape).
TEST_F(Plot3Test, MeshCoordinates) {
  ASSERT_EQ(Run("surf([10 20 30], [-1; 1], [1 2 3; 4 5 6])"), 0);
  Poly p = OnePoly();
  ExpectNear(p.x, {10, 20, 30, 10, 20, 30}, "x vector");
  ExpectNear(p.y, {-1, -1, -1, 1, 1, 1}, "y vector");
  Reopen();
  ASSERT_EQ(Run("[X, Y] = meshgrid([10 20 30], [-1 1]); surf(X + Y, Y * 2, [1 2 3; 4 5 6])"), 0);
  p = OnePoly();
  ExpectNear(p.x, {9, 19, 29, 11, 21, 31}, "x matrix");
  ExpectNear(p.y, {-2, -2, -2, 2, 2, 2}, "y matrix");
  for (const char* text : {"mesh(1:2, 1:2, ones(2, 3))", "mesh(ones(2, 3), 1:2, ones(2, 3))",
                           "mesh(1:3, ones(2, 3), ones(2, 3))", "surf(1:3, 1:3, ones(2, 3))"}) {
    Reopen();
    EXPECT_EQ(Run(text), ZIA_ERR_INCOMP_SIZE) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
}

// Colour data: empty (none), one value, one colour of 1x1x3, values of z's size, or red, green and blue pages.
TEST_F(Plot3Test, MeshColourData) {
  struct Case {
    const char* c;
    int64_t flags;
    V colors;
  };
  const Case cases[] = {
      {"[]", 0x10, {1, 4}},
      {"0.5", 0x80 | 0x20, {0.5}},
      {"reshape([0.1 0.2 0.3], 1, 1, 3)", 0x80 | 0x40, {0.1, 0.2, 0.3}},
      {"[4 3; 2 1]", 0x20, {4, 3, 2, 1}},
      {"reshape(1:12, 2, 2, 3)", 0x40, {}},
  };
  for (const Case& c : cases) {
    Reopen();
    const std::string text = std::string("mesh([1 2; 3 4], ") + c.c + ")";
    ASSERT_EQ(Run(text), 0) << text;
    const Poly p = OnePoly();
    // A mesh with colour data or without a style colours its edges.
    EXPECT_EQ(p.flags, 0x3 | c.flags | 0x100) << text;
    if (!c.colors.empty()) ExpectNear(p.colors, c.colors, text);
  }
  // Pages as stored: page k holds element (r, c) at k rows cols + r cols + c, the vertex numbering.
  ASSERT_EQ(Run("C = reshape(1:12, 2, 2, 3); Q = [C(1,1,1) C(1,2,1) C(2,1,1) C(2,2,1) C(1,1,2) C(1,2,2) "
                "C(2,1,2) C(2,2,2) C(1,1,3) C(1,2,3) C(2,1,3) C(2,2,3)];"),
            0);
  Reopen();
  ASSERT_EQ(Run("mesh([1 2; 3 4], C); plot(Q)"), 0);
  const auto els = Elements();
  ASSERT_EQ(els.size(), 2u);
  const V q = els[1].After(TV_LONG_STYLE_DOUBLES + 1 + 12);  // the y values of the plotted row
  ExpectNear(OnePoly().colors, q, "pages");

  for (const auto& [text, code] : std::vector<std::pair<const char*, int>>{
           {"surf([1 2; 3 4], [1 2 3])", ZIA_ERR_INCOMP_SIZE},
           {"surf([1 2; 3 4], ones(2, 3, 3))", ZIA_ERR_INCOMP_SIZE},
           {"surf([1 2; 3 4], ones(2, 2, 2))", ZIA_ERR_BAD_SIZE},
           {"surf([1 2; 3 4], ones(2, 2, 3, 2))", ZIA_ERR_BAD_SIZE},
       }) {
    Reopen();
    EXPECT_EQ(Run(text), code) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
}

// The fill and outline flags of mesh and surf with and without a style and colour data, and the kind letters.
TEST_F(Plot3Test, MeshAndSurfFlags) {
  struct Case {
    const char* text;
    int64_t flags;
    char lineStyle;
  };
  const Case cases[] = {
      {"mesh(Z)", 0x3 | 0x10 | 0x100, '_'},
      {"mesh(Z, 'f', 'r')", 0x1 | 0x10 | 0x200, '_'},
      {"mesh(1:2, 1:2, Z, Z, 'b', 'r')", 0x2 | 0x20 | 0x100, '_'},
      {"mesh(Z, LineStyle=' ')", 0x3 | 0x10 | 0x200, '_'},
      {"mesh(Z, 'fb')", 0x3 | 0x10 | 0x100, '_'},
      {"surf(Z)", 0x3 | 0x10 | 0x400, '_'},
      {"surf(Z, Z)", 0x3 | 0x20 | 0x400, '_'},
      {"surf(Z, Fill=true)", 0x3 | 0x10 | 0x800, '_'},
      {"surf(1:2, 1:2, Z, Z, Fill=true)", 0x3 | 0x20 | 0x400, '_'},
      {"surf(Z, LineStyle=' ')", 0x3 | 0x10 | 0x200 | 0x400, '_'},
      {"surf(Z, Fill=true, LineStyle=' ', Color='red')", 0x3 | 0x10 | 0x800, 0},
      {"surf(Z, 'b', 'r:')", 0x2 | 0x10 | 0x200 | 0x400, ':'},
  };
  ASSERT_EQ(Run("Z = [1 2; 3 4];"), 0);
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    const Poly p = OnePoly();
    EXPECT_EQ(p.flags, c.flags) << c.text;
    EXPECT_EQ(p.style.lineStyle, c.lineStyle) << c.text;
  }
  Reopen();
  ASSERT_EQ(Run("surf(1:2, 1:2, Z, [], 'f', 'r', 8)"), 0);
  EXPECT_EQ(OnePoly().id, 8);
  Reopen();
  ASSERT_EQ(Run("mesh(Z, id=3)"), 0);
  EXPECT_EQ(OnePoly().id, 3);
  for (const auto& [text, code] : std::vector<std::pair<const char*, int>>{
           {"mesh(Z, '*')", ZIA_ERR_UNKNOWN_OPT},
           {"surf(Z, 'q')", ZIA_ERR_UNKNOWN_OPT},
           {"surf(Z, 'f', 'r', 'x')", ZIA_ERR_WRONG_TYPE},
           {"surf('ab')", ZIA_ERR_WRONG_TYPE},
           {"surf(Z + 1i)", ZIA_ERR_WRONG_TYPE},
           {"mesh(Z, Foo=2)", ZIA_ERR_UNKNOWN_NAMED_ARG},
       }) {
    Reopen();
    EXPECT_EQ(Run(text), code) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
}

// A grid without cells appends nothing, not even the subplot start, and stays out of 3-D mode.
TEST_F(Plot3Test, GridsWithoutCellsAppendNothing) {
  for (const char* text : {"mesh([1 2 3])", "surf([1; 2])", "mesh(5)", "surf([])", "mesh(1:3, 1, [4 5 6])"}) {
    Reopen();
    Scale()->is3d = 0;
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_EQ(Length(), 0) << text;
    EXPECT_FALSE(Scale()->is3d) << text;
  }
}

// --- Lights, material and sensors ----------------------------------------------------------------------------

TEST_F(Plot3Test, LightsAreUnitDirectionsWithColours) {
  const double s = std::sqrt(3.0) / 2;
  struct Case {
    const char* text;
    V payload;
  };
  const Case cases[] = {
      {"lightangle([0, pi/2], [0, 0])", {1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1}},
      {"lightangle(pi, pi/6, [0.25 0.5 1])", {-s, 0, 0.5, 0.25, 0.5, 1}},
      {"lightangle([0 0], [pi/2 -pi/2], [0.1 0.2 0.3])", {0, 0, 1, 0.1, 0.2, 0.3, 0, 0, -1, 0.1, 0.2, 0.3}},
      {"lightangle([0; 0], [0 0], [1 0 0; 0 1 0])", {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"lightangle(0, 0, [])", {1, 0, 0, 1, 1, 1}},
      {"lightangle([], [])", {}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    const auto els = Elements();
    ASSERT_EQ(els.size(), 1u) << c.text;
    EXPECT_EQ(els[0].kind, TV_EL_LIGHTS);
    EXPECT_EQ(els[0].id, -1);
    EXPECT_EQ(els[0].nb, -1);
    ExpectNear(els[0].p, c.payload, c.text, 1e-15);
    EXPECT_FALSE(Scale()->is3d) << c.text;
  }
  for (const auto& [text, code] : std::vector<std::pair<const char*, int>>{
           {"lightangle([0 1], 0)", ZIA_ERR_INCOMP_SIZE},
           {"lightangle(0, 0, [1.5 0 0])", ZIA_ERR_OUT_OF_RANGE_ARG},
           {"lightangle(0, 0, [NaN 0 0])", ZIA_ERR_OUT_OF_RANGE_ARG},
           {"lightangle(0, 0, [-0.1 0 0])", ZIA_ERR_OUT_OF_RANGE_ARG},
           {"lightangle(0, 0, [1 1])", ZIA_ERR_BAD_SIZE},
           {"lightangle(0, 0, ones(1, 1, 3))", ZIA_ERR_BAD_SIZE},
           {"lightangle([0 1 2], [0 1 2], [1 1 1; 0 0 0])", ZIA_ERR_INCOMP_SIZE},
           {"lightangle('a', 0)", ZIA_ERR_WRONG_TYPE},
       }) {
    Reopen();
    EXPECT_EQ(Run(text), code) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
}

TEST_F(Plot3Test, MaterialTakesDefaultsForWhatIsNotGiven) {
  struct Case {
    const char* v;
    V payload;
  };
  const Case cases[] = {
      {"0.3", {0.3, 0.8, 1, 3, 1}},
      {"[0.3 0.5]", {0.3, 0.5, 1, 3, 1}},
      {"[0.1; 0.2; 0.3; 4]", {0.1, 0.2, 0.3, 4, 1}},
      {"[0.1 0.2 0.3 4 0.5]", {0.1, 0.2, 0.3, 4, 0.5}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(std::string("material(") + c.v + ")"), 0) << c.v;
    const auto els = Elements();
    ASSERT_EQ(els.size(), 1u);
    EXPECT_EQ(els[0].kind, TV_EL_MATERIAL);
    EXPECT_EQ(els[0].id, -1);
    EXPECT_EQ(els[0].nb, -1);
    ExpectNear(els[0].p, c.payload, c.v);
  }
  // Nine doubles: the next element follows directly.
  Reopen();
  ASSERT_EQ(Run("material(0.2); material(0.4)"), 0);
  EXPECT_EQ(Length(), 5 + 9 + 9);
  for (const char* v : {"1:6", "[]", "'a'", "1i"}) {
    Reopen();
    EXPECT_NE(Run(std::string("material(") + v + ")"), 0) << v;
    EXPECT_EQ(Length(), 0) << v;
  }
  EXPECT_EQ(Run("material(1:6)"), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Run("material([])"), ZIA_ERR_BAD_SIZE);
}

// One sensor answers to both buttons; two split them. Sensors are not drawn, so the instance is not marked for
// redraw.
TEST_F(Plot3Test, SensorsAndTheirButtons) {
  Flags() &= ~TV_UPDATE_REDRAW;
  ASSERT_EQ(Run("sensor3('sphere', [1 2 3], 7)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_SENSOR3);
  EXPECT_EQ(els[0].id, 7);
  EXPECT_EQ(els[0].nb, 0);
  ExpectNear(els[0].p, {'s', 3, 1, 2, 3}, "sphere");
  EXPECT_FALSE(Flags() & TV_UPDATE_REDRAW);

  Reopen();
  ASSERT_EQ(Run("sensor3('p', [1 0 0; 0 1 0], 's', [0; 0; 0], 2)"), 0);
  els = Elements();
  ASSERT_EQ(els.size(), 2u);
  ExpectNear(els[0].p, {'p', 1, 1, 0, 0, 0, 1, 0}, "plane");
  ExpectNear(els[1].p, {'s', 2, 0, 0, 0}, "sphere");
  EXPECT_EQ(els[0].id, 2);
  EXPECT_EQ(els[1].id, 2);
  EXPECT_FALSE(Flags() & TV_UPDATE_REDRAW);

  for (const auto& [text, code] : std::vector<std::pair<const char*, int>>{
           {"sensor3('p', [1 2 3], 1)", ZIA_ERR_BAD_SIZE},
           {"sensor3('s', 1:6, 1)", ZIA_ERR_BAD_SIZE},
           {"sensor3('x', [1 2 3], 1)", ZIA_ERR_UNKNOWN_OPT},
           {"sensor3('', [1 2 3], 1)", ZIA_ERR_UNKNOWN_OPT},
           {"sensor3('S', [1 2 3], 1)", ZIA_ERR_UNKNOWN_OPT},
           {"sensor3('s', [1 2 3], 's', [1 2], 1)", ZIA_ERR_BAD_SIZE},
           {"sensor3('s', [1 2 3], 1.5)", ZIA_ERR_WRONG_ARG_TYPE},
           {"sensor3('s', [1 2 3], 's', 1)", ZIA_ERR_WRONG_ARG_TYPE},
           {"sensor3('s', [1 2 3], 's', [1 2 3], 1, 2)", ZIA_ERR_TOO_MANY_INPUTS},
           {"sensor3('s', [1 2 3], 1, id=2)", ZIA_ERR_UNKNOWN_NAMED_ARG},
       }) {
    Reopen();
    EXPECT_EQ(Run(text), code) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
}

// --- plot3 and line3 through their rows -------------------------------------------------------------------------

TEST_F(Plot3Test, Plot3AndLine3Rows) {
  Scale()->is3d = 0;
  ASSERT_EQ(Run("plot3([1 2], [3 4], [5 6], 'r', 4)"), 0);
  ASSERT_EQ(Run("line3([1 0 0; 0 1 0], [1; 2])"), 0);
  const auto els = Elements();
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].kind, TV_EL_POLYLINE3);
  EXPECT_EQ(els[0].id, 4);
  ExpectNear(els[0].After(TV_LONG_STYLE_DOUBLES), {2, 1, 2, 3, 4, 5, 6}, "plot3");
  EXPECT_EQ(els[1].kind, TV_EL_LINE3);
  ExpectNear(els[1].After(TV_SHORT_STYLE_DOUBLES), {1, 0, 0, 1, 0, 1, 0, 2}, "line3");
  EXPECT_TRUE(Scale()->is3d);
}

// --- Room and failures ---------------------------------------------------------------------------------------

// Worked by hand: a polygons element is 4 + 8 (style) + 3 (flags, k, m) + 3m + colours + 1 + P k doubles; lights
// 4 + 6 d; sensors 4 + 2 + 3 or 6 each. Material asks position + 15 below the capacity for its 9 doubles.
TEST_F(Plot3Test, RoomIsTestedBeforeAnythingIsWritten) {
  ASSERT_EQ(Run("plot(1)"), 0);
  struct Case {
    const char* text;
    int64_t need;   // doubles appended
    int64_t least;  // the smallest room that succeeds
  };
  const Case cases[] = {
      {"plotpoly(1:4, 1:4, 1:4, 'strip')", 4 + 8 + 3 + 12 + 2 + 1 + 6, 36},
      {"plotpoly(1:4, 1:4, 1:4, 1:12, [1 2 3 4])", 4 + 8 + 3 + 12 + 12 + 1 + 4, 44},
      {"mesh(ones(3, 4))", 4 + 8 + 3 + 36 + 2 + 1 + 24, 78},
      {"surf(ones(2), 0.5)", 4 + 8 + 3 + 12 + 1 + 1 + 4, 33},
      {"lightangle([0 1], [0 1])", 16, 16},
      {"material(0.2)", 9, 16},
      {"sensor3('s', [1 2 3], 'p', 1:6, 1)", 9 + 12, 21},
  };
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(ExpectLeastRoom(c.text, c.need, c.least));
}

// A command whose element does not fit asks the growth for what it lacks: the element and the list before it
// (should the list have to move), with the few doubles of headers besides; not a multiple of its input.
TEST_F(Plot3Test, AnElementThatDoesNotFitAsksForItsSize) {
  ASSERT_EQ(Run("plot(1:3)"), 0);
  struct Case {
    const char* text;
    int64_t need;  // doubles of the element
  };
  const Case cases[] = {
      {"mesh(ones(30, 40))", 4 + 8 + 3 + 3600 + 2 + 1 + 4 * 29 * 39},
      {"surf(ones(30, 40), ones(30, 40))", 4 + 8 + 3 + 3600 + 1200 + 1 + 4 * 29 * 39},
      {"plotpoly(1:50, 1:50, 1:50, 'strip')", 4 + 8 + 3 + 150 + 2 + 1 + 3 * 48},
      {"plot(1:1000)", 4 + 4 * 1000},  // its room rule asks four doubles a point
      {"image(ones(80, 64))", 4 + 7 + 80 * 64 / 8},
      {"pcolor(ones(30, 40))", 4 + 4 + 3 + 1200},
  };
  for (const Case& c : cases) {
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(c.text, 20, &code));
    EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW) << c.text;
    const int64_t asked = b.engine()->shortfallBytes;
    EXPECT_GE(asked, 8 * (Length() + c.need)) << c.text;
    EXPECT_LE(asked, 8 * (Length() + c.need + 16)) << c.text;
  }
}

// On an empty list the subplot start comes first and counts in the room.
TEST_F(Plot3Test, AnEmptyListGetsItsSubplotStartFirst) {
  for (const char* text : {"plotpoly(1:3, 1:3, 1:3, 'fan')", "mesh(ones(2))", "lightangle(0, 0)", "material(1)",
                           "sensor3('s', [0 0 0], 1)"}) {
    Reopen();
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, 5 + 4, &code));
    EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW) << text;
    EXPECT_EQ(Length(), 0) << text;
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_EQ(List()[0], double(TV_EL_SUBPLOT_START)) << text;
    EXPECT_EQ(Elements().size(), 1u) << text;
  }
}

TEST_F(Plot3Test, WithoutASubplotNothingIsDrawn) {
  TVAttachSubplotToPlotInstance(b.tv, -1);
  for (const char* text : {"plotpoly(1:3, 1:3, 1:3, 'fan')", "mesh(ones(2))", "surf(ones(2))", "lightangle(0, 0)",
                           "material(1)", "sensor3('s', [0 0 0], 1)"}) {
    EXPECT_EQ(Run(text), ZIA_ERR_BAD_CONTEXT) << text;
  }
  EXPECT_EQ(Length(), 0);
}

// Every reservation of each row call failing in turn leaves the list as it was.
TEST_F(Plot3Test, EveryFailingReservationAppendsNothing) {
  using namespace zia_test;
  int64_t idKey = 0;
  ASSERT_EQ(ZIA_AddKey(b.engine(), "id", -1, 64, &idKey), 0);
  void* param = Param();
  // A failing call leaves its arguments as the row left them (the harness removes as many as it pushed), so
  // named arguments go only where no reservation follows their gathering.
  const RowCall calls[] = {
      {"plotpoly", XF_TVPlotPoly, param,
       {Mat(1, 3, {0, 1, 0}), Mat(1, 3, {0, 0, 1}), Mat(1, 3, {1, 2, 3}), Mat(1, 3, {0.5, 0.25, 1}), Str("fan"),
        Str("f*")},
       0},
      {"plotpoly id", XF_TVPlotPoly, param,
       {Mat(1, 3, {0, 1, 0}), Mat(1, 3, {0, 0, 1}), Mat(1, 3, {1, 2, 3}), Mat(2, 3, {1, 2, 3, 3, 2, 1}), Key(idKey),
        R(4)},
       0},
      {"mesh", XF_TVMesh, param, {Mat(2, 2, {1, 2, 3, 4}), Str("b"), Str("r")}, 0},
      {"surf", XF_TVSurf, param, {Mat(1, 2, {1, 2}), Mat(1, 2, {1, 2}), Mat(2, 2, {1, 2, 3, 4})}, 0},
      {"lightangle", XF_TVLightAngle, param, {Mat(1, 2, {0, 1}), Mat(1, 2, {0, 1}), Mat(1, 3, {1, 0, 0})}, 0},
      {"material", XF_TVMaterial, param, {Mat(1, 2, {0.2, 0.3})}, 0},
      {"sensor3", XF_TVSensor3, param,
       {Str("s"), Mat(1, 3, {0, 0, 0}), Str("p"), Mat(1, 6, {1, 0, 0, 0, 1, 0}), R(3)}, 0},
  };
  ExpectFailedReservationsLeaveTheList(calls);
}

// --- In a document ----------------------------------------------------------------------------------------------

// A draw handler's scene: the elements in call order after the subplot start, the subplot in 3-D mode with
// limits from the mesh, and the figure drawn without a fault.
TEST(Plot3Document, ADrawHandlerBuildsAScene) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* doc =
      "functions {@\n"
      "function scene\n"
      "  material([0.2 0.6]);\n"
      "  lightangle([0 pi/2], [pi/4 0]);\n"
      "  surf(0:2, 0:1, [0 1 2; 3 4 5]);\n"
      "  plot3([0 2], [0 1], [5 0]);\n"
      "  sensor3('s', [1 0.5 2], 3);\n"
      "end\n"
      "@}\n"
      "figure \"Scene\"\n"
      "draw scene\n";
  int64_t id = -1;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(doc, &id));
  EXPECT_EQ(b.ListKinds(id), (std::vector<int64_t>{TV_EL_SUBPLOT_START, TV_EL_MATERIAL, TV_EL_LIGHTS,
                                                   TV_EL_POLYGONS3, TV_EL_POLYLINE3, TV_EL_SENSOR3}));
  const TVScale* s = &TVGetSubplot(TVGetInstance(b.tv, id), 0)->scale;
  EXPECT_TRUE(s->is3d);
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(s, &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_LE(x0, 0);
  EXPECT_GE(x1, 2);
  EXPECT_LE(z0, 0);
  EXPECT_GE(z1, 5);
  TVRecordingPlot host;
  b.DrawInto(&host, id);
}

// --- Random argument lists --------------------------------------------------------------------------------------

// Nothing may crash, the list never grows past its capacity, and it stays a sequence of valid elements ending
// at the write position.
TEST_F(Plot3Test, FuzzArgumentLists) {
  CommandFuzz fuzz(7110);
  auto pick = [&](int n) { return fuzz.Pick(n); };
  auto pickOf = [&](std::initializer_list<const char*> items) { return fuzz.PickOf(items); };
  auto matrix = [&] { return fuzz.Matrix(4, 5, {"1", "2", "3", "-2.5", "NaN", "Inf", "0", "0.5", "4"}); };
  auto value = [&]() {
    switch (pick(6)) {
      case 0: return pickOf({"'strip'", "'fan'", "'f'", "'b*'", "''", "'q'", "'s'", "'p'"});
      case 1: return pickOf({"ones(2, 2, 3)", "reshape(1:3, 1, 1, 3)", "1i", "{1}", "struct('Fill', true)", "7"});
      case 2: return pickOf({"1:3", "1:4", "1:6", "(1:3)'", "[1 2 3; 2 3 4]", "[]"});
      default: return matrix();
    }
  };
  static const char* named[] = {"", "", "", "id=3", "Fill=true", "Foo=1", "LineStyle=' '"};
  static const char* commands[] = {"plotpoly", "mesh", "surf", "lightangle", "material", "sensor3"};
  int succeeded = 0;
  for (int round = 0; round < 900; ++round) {
    const int command = pick(6);
    const int nArgs = pick(7);
    std::string text = std::string(commands[command]) + "(";
    for (int k = 0; k < nArgs; ++k) text += (k ? ", " : "") + value();
    const std::string option = named[pick(7)];
    if (!option.empty()) text += std::string(nArgs ? ", " : "") + option;
    text += ")";
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, pick(8) == 0 ? pick(80) : -1, &code));
    if (code == 0) ++succeeded;
    Elements();
    if (round % 50 == 49) Reopen();
  }
  EXPECT_GT(succeeded, 50) << succeeded;
}

}  // namespace
