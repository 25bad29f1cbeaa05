// The painter: adding, sorting, the geometric helpers, cutting, and the drawing order checked against a
// depth buffer computed independently on a pixel grid.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/tv_scene3d.h"

namespace {

// One drawn primitive as the painter handed it over.
struct Drawn {
  int type;  // 1 point, 2 segment, 3 triangle
  const double* element;
  int32_t index;
  float x[3], y[3], z[3];
  int32_t flags[3];
  int32_t front;
};

struct Log {
  std::vector<Drawn> drawn;
};

void OnPoint(void* context, const double* element, const double*, int32_t index, float x, float y, float z) {
  Drawn d = {1, element, index, {x}, {y}, {z}, {0}, 0};
  static_cast<Log*>(context)->drawn.push_back(d);
}
void OnSegment(void* context, const double* element, const double*, int32_t index, const float x[2],
               const float y[2], const float z[2], const int32_t flags[2]) {
  Drawn d = {2, element, index, {x[0], x[1]}, {y[0], y[1]}, {z[0], z[1]}, {flags[0], flags[1]}, 0};
  static_cast<Log*>(context)->drawn.push_back(d);
}
void OnTriangle(void* context, const double* element, const double*, int32_t index, const float x[3],
                const float y[3], const float z[3], const int32_t flags[3], int32_t front) {
  Drawn d = {3, element, index, {x[0], x[1], x[2]}, {y[0], y[1], y[2]}, {z[0], z[1], z[2]},
             {flags[0], flags[1], flags[2]}, front};
  static_cast<Log*>(context)->drawn.push_back(d);
}

// A painter in a buffer of doubles (so that it is aligned), orientation 1.
struct PainterTest : ::testing::Test {
  std::vector<double> buffer = std::vector<double>(20000);
  Painter* p = nullptr;
  Log log;
  double elements[16] = {};  // stand-ins for display-list elements: their addresses identify primitives

  void SetUp() override { p = PainterInit(buffer.data(), int32_t(buffer.size() * 8), 1); }
  const double* E(int i) { return &elements[i]; }
  int32_t Triangle(int i, float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2) {
    return PainterAddTriangle(p, E(i), nullptr, i, 1, 1, x0, y0, z0, x1, y1, z1, x2, y2, z2, 7);
  }
  void Render() { PainterRender(p, OnPoint, OnSegment, OnTriangle, &log); }
};

// --- Set-up and adding ----------------------------------------------------------------------------------------

TEST_F(PainterTest, CapacityAndTooSmallBuffers) {
  EXPECT_EQ(p->capacity, int32_t((buffer.size() * 8 - sizeof(Painter)) / (sizeof(PainterObject) + 8)));
  EXPECT_EQ(reinterpret_cast<char*>(p->objects), reinterpret_cast<char*>(p) + sizeof(Painter));
  EXPECT_EQ(reinterpret_cast<char*>(p->order), reinterpret_cast<char*>(p->objects + p->capacity));
  EXPECT_EQ(PainterInit(buffer.data(), int32_t(sizeof(Painter)) - 1, 0), nullptr);
  Painter* none = nullptr;
  EXPECT_EQ(PainterAddPoint(none, E(0), nullptr, 0, 1, 2, 3), kPainterNone);
  EXPECT_EQ(PainterAddSegment(none, E(0), nullptr, 0, 1, 2, 3, 4, 5, 6), kPainterNone);
  EXPECT_EQ(PainterAddTriangle(none, E(0), nullptr, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 7), kPainterNone);
  PainterRender(none, OnPoint, OnSegment, OnTriangle, &log);  // nothing happens
  // A record with no room for objects: every add is full, except a triangle dropped by its winding.
  Painter* empty = PainterInit(buffer.data(), int32_t(sizeof(Painter)), 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->capacity, 0);
  EXPECT_EQ(PainterAddPoint(empty, E(0), nullptr, 0, 1, 2, 3), kPainterFull);
  EXPECT_EQ(PainterAddTriangle(empty, E(0), nullptr, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 7), kPainterAdded);
  EXPECT_EQ(empty->count, 0);
}

TEST_F(PainterTest, WindingTypesCullingAndNaN) {
  // Screen winding (0,0) (1,0) (0,1): B = (1 * 1 >= 0) = 1 matches orientation 1.
  EXPECT_EQ(PainterAddTriangle(p, E(0), nullptr, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 10, 0, 1), kPainterAdded);
  EXPECT_EQ(PainterAddTriangle(p, E(1), nullptr, 1, 1, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 6), kPainterAdded);
  // The opposite winding with keep-opposite 0 and the matching one with keep-matching 0 are dropped.
  EXPECT_EQ(PainterAddTriangle(p, E(2), nullptr, 2, 0, 1, 0, 0, 0, 0, 10, 0, 10, 0, 0, 7), kPainterAdded);
  EXPECT_EQ(PainterAddTriangle(p, E(2), nullptr, 2, 1, 0, 0, 0, 0, 10, 0, 0, 0, 10, 0, 7), kPainterAdded);
  EXPECT_EQ(PainterAddPoint(p, E(3), nullptr, 0, NAN, 0, 0), kPainterAdded);
  EXPECT_EQ(PainterAddSegment(p, E(3), nullptr, 0, 0, 0, 0, 1, 1, NAN), kPainterAdded);
  EXPECT_EQ(PainterAddTriangle(p, E(3), nullptr, 0, 1, 1, 0, 0, 0, 1, NAN, 0, 0, 1, 0, 7), kPainterAdded);
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(p->objects[0].type, kPainterBack);
  EXPECT_EQ(p->objects[1].type, kPainterFront);
  // Edge bits: 1 draws edge 0 only; 6 draws edges 1 and 2.
  EXPECT_EQ(p->objects[0].flags[0], kPainterEdgeDrawn);
  EXPECT_EQ(p->objects[0].flags[1], kPainterEdgeHidden);
  EXPECT_EQ(p->objects[1].flags[0], kPainterEdgeHidden);
  EXPECT_EQ(p->objects[1].flags[2], kPainterEdgeDrawn);
  EXPECT_EQ(p->objects[0].xmax, 10);
  EXPECT_EQ(p->objects[0].ymax, 10);
  Render();
  ASSERT_EQ(log.drawn.size(), 2u);
  EXPECT_EQ(log.drawn[0].front + log.drawn[1].front, 1);
}

TEST_F(PainterTest, FullPainterStillDropsCulledTriangles) {
  std::vector<double> small(((sizeof(Painter) + sizeof(PainterObject) + 8) + 7) / 8);
  Painter* q = PainterInit(small.data(), int32_t(small.size() * 8), 1);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->capacity, 1);
  EXPECT_EQ(PainterAddPoint(q, E(0), nullptr, 0, 1, 1, 1), kPainterAdded);
  EXPECT_EQ(PainterAddPoint(q, E(0), nullptr, 1, 2, 2, 2), kPainterFull);
  EXPECT_EQ(PainterAddTriangle(q, E(0), nullptr, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 7), kPainterAdded);
  EXPECT_EQ(PainterAddTriangle(q, E(0), nullptr, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 7), kPainterFull);
}

// --- Sorting --------------------------------------------------------------------------------------------------

TEST_F(PainterTest, SortVerticesCarriesTheFlags) {
  // Depths 1, 3, 2 with edge 0 (v0-v1) drawn only.
  PainterAddTriangle(p, E(0), nullptr, 0, 1, 1, 0, 0, 1, 10, 0, 3, 0, 10, 2, 1);
  PainterAddSegment(p, E(1), nullptr, 0, 0, 0, 1, 5, 5, 4);
  SortVertices(p, -1);
  const PainterObject& t = p->objects[0];
  EXPECT_EQ(t.z[0], 3);
  EXPECT_EQ(t.z[1], 2);
  EXPECT_EQ(t.z[2], 1);
  // The drawn edge joins the vertices of depth 1 and 3, now vertex 2 and vertex 0: edge 2.
  EXPECT_EQ(t.flags[2], kPainterEdgeDrawn);
  EXPECT_EQ(t.flags[0], kPainterEdgeHidden);
  EXPECT_EQ(t.flags[1], kPainterEdgeHidden);
  const PainterObject& s = p->objects[1];
  EXPECT_EQ(s.z[0], 4);
  EXPECT_EQ(s.x[0], 5);
  EXPECT_EQ(s.flags[0], 1);
  EXPECT_EQ(s.flags[1], 0);
}

// Nearest first by Shell sort with the gaps 4, 1 for 7 entries (worked by hand): equal depths are not kept
// in their order across the gap-4 pass; with a single gap-1 pass the later of equal depths ends in front.
TEST_F(PainterTest, OrderIsNearestFirstByTheGapSequence) {
  struct Case {
    std::vector<float> depths;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {{2, 5, 2, 9, 1, 5, 2}, {3, 1, 5, 2, 6, 0, 4}},
      {{2, 2, 2, 1}, {2, 1, 0, 3}},
      {{3}, {0}},
  };
  for (const Case& c : cases) {
    p = PainterInit(buffer.data(), int32_t(buffer.size() * 8), 1);
    const int32_t n = int32_t(c.depths.size());
    for (int32_t i = 0; i < n; ++i) PainterAddPoint(p, E(0), nullptr, i, float(10 * i), 0, c.depths[size_t(i)]);
    p->activeLength = p->count;
    for (int32_t i = 0; i < n; ++i) p->order[i] = i, p->objects[i].moved = 1;
    SortObjectIndices(p, 0);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(p->order[i], c.order[size_t(i)]) << n << " at " << i;
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(p->objects[i].moved, 0);
  }
}

// Drawn unresolved in order of nearest depth, farthest first; of equal depths the later one is drawn last
// (in front), in whatever order the points were added.
TEST_F(PainterTest, DepthOrderDrawsFarthestFirstAndTheLaterOfEqualDepthsLast) {
  struct Case {
    std::vector<float> depths;
    std::vector<int32_t> drawn;  // indices in drawing order
  };
  const Case cases[] = {
      {{2, 5, 2, 9, 1, 5, 2}, {4, 0, 2, 6, 1, 5, 3}},
      {{2, 2, 2, 1}, {3, 0, 1, 2}},
      {{-INFINITY, INFINITY, 0}, {0, 2, 1}},
      {{3}, {0}},
  };
  for (const Case& c : cases) {
    p = PainterInit(buffer.data(), int32_t(buffer.size() * 8), 1);
    log.drawn.clear();
    for (size_t i = 0; i < c.depths.size(); ++i)
      PainterAddPoint(p, E(0), nullptr, int32_t(i), float(i), 0, c.depths[i]);
    PainterRenderInDepthOrder(p, OnPoint, OnSegment, OnTriangle, &log);
    std::vector<int32_t> order;
    for (const Drawn& d : log.drawn) order.push_back(d.index);
    EXPECT_EQ(order, c.drawn) << c.depths.size();
  }
}

TEST_F(PainterTest, SeparateObjectsAreDrawnFarthestFirstOnce) {
  // Far apart on the screen: no conflicts, so the order is the depth order of the nearest vertices.
  Triangle(0, 0, 0, 5, 10, 0, 1, 0, 10, 1);
  PainterAddPoint(p, E(1), nullptr, 0, 100, 100, 3);
  PainterAddSegment(p, E(2), nullptr, 0, 200, 0, 0.5f, 210, 10, 7);
  PainterAddPoint(p, E(3), nullptr, 0, 300, 300, -4);
  Render();
  ASSERT_EQ(log.drawn.size(), 4u);
  EXPECT_EQ(log.drawn[0].element, E(3));
  EXPECT_EQ(log.drawn[1].element, E(1));
  EXPECT_EQ(log.drawn[2].element, E(0));
  EXPECT_EQ(log.drawn[3].element, E(2));
}

// --- Geometry -------------------------------------------------------------------------------------------------

TEST(PainterGeometry, PlaneInsideAndSegmentClipping) {
  // The plane z = 2 + x seen from points with depth growing towards the viewer.
  const float x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, z[3] = {2, 12, 2};
  float k[4], tol;
  PlaneCoefFromThreePoints(x, y, z, k, &tol);
  EXPECT_GE(k[2], 0);
  // a x + b y + c z + d is positive in front (larger depth) of the plane.
  EXPECT_GT(k[0] * 5 + k[1] * 5 + k[2] * 8 + k[3], 0);
  EXPECT_LT(k[0] * 5 + k[1] * 5 + k[2] * 6 + k[3], 0);
  EXPECT_NEAR(-(k[0] * 5 + k[1] * 5 + k[3]) / k[2], 7, 1e-5);
  EXPECT_NEAR(tol, (std::fabs(k[0]) + std::fabs(k[1]) + std::fabs(k[2]) + std::fabs(k[3])) * 1e-4, 1e-6);

  EXPECT_TRUE(IsStrictlyInsideTriangle(x, y, 2, 2));
  EXPECT_FALSE(IsStrictlyInsideTriangle(x, y, 6, 6));
  EXPECT_FALSE(IsStrictlyInsideTriangle(x, y, 5, 0));  // on an edge
  const float flatX[3] = {0, 5, 10}, flatY[3] = {0, 5, 10};
  EXPECT_FALSE(IsStrictlyInsideTriangle(flatX, flatY, 5, 5));

  // A horizontal segment through the triangle x + y < 10 at y = 2 keeps x from 0 to 8.
  float mx, my;
  EXPECT_NEAR(SegmentTriangleIntersectionLengthSq(x, y, &mx, &my, -5, 2, 20, 2), 64, 1e-3);
  EXPECT_NEAR(mx, 4, 1e-4);
  EXPECT_NEAR(my, 2, 1e-4);
  // The same the other way round and for the opposite winding.
  const float rx[3] = {0, 0, 10}, ry[3] = {0, 10, 0};
  EXPECT_NEAR(SegmentTriangleIntersectionLengthSq(rx, ry, nullptr, nullptr, 20, 2, -5, 2), 64, 1e-3);
  EXPECT_EQ(SegmentTriangleIntersectionLengthSq(x, y, nullptr, nullptr, 20, 20, 30, 20), 0);
  EXPECT_NEAR(SegmentTriangleIntersectionLengthSq(x, y, nullptr, nullptr, 1, 1, 2, 2), 2, 1e-4);
}

// --- Cutting --------------------------------------------------------------------------------------------------

TEST_F(PainterTest, CrossingTrianglesAreCutWithHiddenCutEdges) {
  // A lies in the depth plane z = 5; B crosses it from z = 0 to z = 10 along x.
  Triangle(0, 0, 0, 5, 40, 0, 5, 20, 40, 5);
  Triangle(1, 0, 10, 0, 40, 10, 10, 20, 30, 0);
  Render();
  ASSERT_GT(log.drawn.size(), 2u);
  // Every drawn edge lies on an edge of A or B: new edges are hidden.
  const float ax[3] = {0, 40, 20}, ay[3] = {0, 0, 40};
  const float bx[3] = {0, 40, 20}, by[3] = {10, 10, 30};
  auto onEdge = [](const float* tx, const float* ty, float px, float py) {
    for (int k = 0; k < 3; ++k) {
      const int k1 = (k + 1) % 3;
      const float cross = (tx[k1] - tx[k]) * (py - ty[k]) - (ty[k1] - ty[k]) * (px - tx[k]);
      const float len = std::hypot(tx[k1] - tx[k], ty[k1] - ty[k]);
      if (std::fabs(cross / len) < 1e-3f) return true;
    }
    return false;
  };
  for (const Drawn& d : log.drawn) {
    for (int k = 0; k < 3; ++k) {
      if (d.flags[k] != kPainterEdgeDrawn) continue;
      const int k1 = (k + 1) % 3;
      const float mx = (d.x[k] + d.x[k1]) / 2, my = (d.y[k] + d.y[k1]) / 2;
      EXPECT_TRUE(onEdge(ax, ay, mx, my) || onEdge(bx, by, mx, my)) << mx << "," << my;
    }
  }
}

TEST_F(PainterTest, VertexOnThePlaneGivesTwoPieces) {
  // h: the plane z = 5; g: vertices at depths 5 (on it), 0 and 10.
  Triangle(0, 0, 0, 5, 40, 0, 5, 20, 40, 5);
  Triangle(1, 20, 5, 5, 0, 20, 0, 40, 20, 10);
  SortVertices(p, -1);
  p->activeLength = p->count;
  for (int i = 0; i < p->count; ++i) p->order[i] = i;
  ASSERT_EQ(CutObject(p, 0, 1, 0), 1);
  EXPECT_EQ(p->count, 3);
  EXPECT_EQ(p->activeLength, 3);
  EXPECT_EQ(p->order[2], 2);
  // Both pieces keep one side each: their depths do not cross 5.
  for (int i = 1; i < 3; ++i) {
    const PainterObject& o = p->objects[i];
    const bool front = o.z[0] > 5.001f;
    for (int v = 0; v < 3; ++v) EXPECT_TRUE(front ? o.z[v] >= 4.999f : o.z[v] <= 5.001f);
  }
}

TEST_F(PainterTest, CutNeedsRoomAndAPlaneThatCrosses) {
  // Parallel planes never cut; points and segment pairs never cut.
  Triangle(0, 0, 0, 5, 40, 0, 5, 20, 40, 5);
  Triangle(1, 0, 10, 1, 40, 10, 1, 20, 30, 1);
  PainterAddPoint(p, E(2), nullptr, 0, 10, 10, 9);
  PainterAddSegment(p, E(3), nullptr, 0, 0, 0, 0, 40, 40, 10);
  PainterAddSegment(p, E(4), nullptr, 0, 40, 0, 0, 0, 40, 10);
  SortVertices(p, -1);
  p->activeLength = p->count;
  for (int i = 0; i < p->count; ++i) p->order[i] = i;
  EXPECT_EQ(CutObject(p, 0, 1, 0), 0);
  EXPECT_EQ(CutObject(p, 0, 2, 0), 0);
  EXPECT_EQ(CutObject(p, 3, 4, 0), 0);
  EXPECT_EQ(p->count, 5);
  // The segment pierces plane z = 5 inside triangle 0 on the screen (at (20, 20)).
  p->capacity = p->count + 1;
  EXPECT_EQ(CutObject(p, 3, 0, 0), 0);  // no room
  p->capacity = 100;
  EXPECT_EQ(CutObject(p, 3, 0, 0), 1);
  ASSERT_EQ(p->count, 6);
  const PainterObject& near = p->objects[3];
  const PainterObject& far = p->objects[5];
  EXPECT_NEAR(near.x[1], 20, 1e-3);
  EXPECT_NEAR(near.z[1], 5, 1e-3);
  EXPECT_EQ(near.flags[1], kPainterEdgeHidden);
  EXPECT_EQ(far.flags[0], kPainterEdgeHidden);
  EXPECT_NEAR(far.x[0], 20, 1e-3);
  EXPECT_EQ(far.z[1], 0);
}

TEST_F(PainterTest, SegmentPiercingATriangleIsDrawnAroundIt) {
  Triangle(0, 0, 0, 5, 40, 0, 5, 20, 40, 5);
  PainterAddSegment(p, E(1), nullptr, 0, 0, 0, 0, 40, 40, 10);
  Render();
  ASSERT_EQ(log.drawn.size(), 3u);
  EXPECT_EQ(log.drawn[0].type, 2);
  EXPECT_EQ(log.drawn[1].type, 3);
  EXPECT_EQ(log.drawn[2].type, 2);
  EXPECT_LE(std::fmax(log.drawn[0].z[0], log.drawn[0].z[1]), 5.001f);
  EXPECT_GE(std::fmin(log.drawn[2].z[0], log.drawn[2].z[1]), 4.999f);
}

TEST_F(PainterTest, ACutAfterDrawingDrawsNothingTwice) {
  // The far triangle, apart on the screen, is drawn first; the cut that comes after it must not walk over
  // it again.
  Triangle(2, 100, 100, -50, 140, 100, -50, 120, 140, -50);
  Triangle(0, 0, 0, 5, 40, 0, 5, 20, 40, 5);
  PainterAddSegment(p, E(1), nullptr, 0, 0, 0, 0, 40, 40, 10);
  Render();
  ASSERT_EQ(log.drawn.size(), 4u);
  EXPECT_EQ(log.drawn[0].element, E(2));
  for (size_t i = 1; i < log.drawn.size(); ++i) EXPECT_NE(log.drawn[i].element, E(2)) << i;
}

TEST_F(PainterTest, CrossingSegmentsAreReorderedNotCut) {
  // At the crossing (20, 20) segment 0 is at depth 1 + 0.5 * 2 = 2 and segment 1 at 0 + 0.5 * 8 = 4: 1 is
  // nearer although its nearest vertex (8) is nearer than 0's (3) anyway; make 0's nearest vertex nearer.
  PainterAddSegment(p, E(0), nullptr, 0, 0, 0, 1, 40, 40, 9);    // depth 5 at the crossing
  PainterAddSegment(p, E(1), nullptr, 0, 40, 0, 6, 0, 40, 6.5f);  // depth 6.25 there, nearest 6.5 < 9
  Render();
  ASSERT_EQ(log.drawn.size(), 2u);
  EXPECT_EQ(log.drawn[0].element, E(0));
  EXPECT_EQ(log.drawn[1].element, E(1));
  EXPECT_EQ(p->count, 2);
}

// --- The drawing order against a depth buffer --------------------------------------------------------------

struct Tri {
  float x[3], y[3], z[3];
};

// Depth of a triangle at a pixel centre, or NaN outside it (barycentric interpolation in double precision).
double DepthAt(const float* x, const float* y, const float* z, double px, double py) {
  const double d = (double(y[1]) - y[2]) * (double(x[0]) - x[2]) + (double(x[2]) - x[1]) * (double(y[0]) - y[2]);
  if (std::fabs(d) < 1e-12) return NAN;
  const double l0 = ((double(y[1]) - y[2]) * (px - x[2]) + (double(x[2]) - x[1]) * (py - y[2])) / d;
  const double l1 = ((double(y[2]) - y[0]) * (px - x[2]) + (double(x[0]) - x[2]) * (py - y[2])) / d;
  const double l2 = 1 - l0 - l1;
  if (l0 < 0 || l1 < 0 || l2 < 0) return NAN;
  return l0 * z[0] + l1 * z[1] + l2 * z[2];
}

// Pixels of a 100 x 100 grid where the painter's last triangle differs from the nearest triangle; pixels
// within a pixel of any edge (where sampling decides) are not counted.
int Mismatches(const std::vector<Tri>& scene, const std::vector<Drawn>& drawn, const double* ids, int* covered) {
  int bad = 0;
  *covered = 0;
  for (int iy = 0; iy < 100; ++iy) {
    for (int ix = 0; ix < 100; ++ix) {
      const double px = ix + 0.5, py = iy + 0.5;
      int nearest = -1;
      double best = -INFINITY;
      bool nearEdge = false;
      for (size_t t = 0; t < scene.size(); ++t) {
        const Tri& s = scene[t];
        for (int k = 0; k < 3 && !nearEdge; ++k) {
          const int k1 = (k + 1) % 3;
          const double ex = s.x[k1] - s.x[k], ey = s.y[k1] - s.y[k];
          const double len = std::hypot(ex, ey);
          const double along = ((px - s.x[k]) * ex + (py - s.y[k]) * ey) / (len * len);
          const double dist = std::fabs((px - s.x[k]) * ey - (py - s.y[k]) * ex) / len;
          if (along > -0.05 && along < 1.05 && dist < 1.5) nearEdge = true;
        }
        const double z = DepthAt(s.x, s.y, s.z, px, py);
        if (!std::isnan(z) && z > best) best = z, nearest = int(t);
      }
      if (nearest < 0 || nearEdge) continue;
      // Where two triangles meet in depth the sampling decides too.
      bool tie = false;
      for (size_t t = 0; t < scene.size(); ++t) {
        const double z = DepthAt(scene[t].x, scene[t].y, scene[t].z, px, py);
        if (int(t) != nearest && !std::isnan(z) && best - z < 0.05) tie = true;
      }
      if (tie) continue;
      ++*covered;
      int painted = -1;
      for (const Drawn& d : drawn)
        if (!std::isnan(DepthAt(d.x, d.y, d.z, px, py))) painted = int(d.element - ids);
      if (painted != nearest) ++bad;
    }
  }
  return bad;
}

TEST_F(PainterTest, RandomScenesMatchADepthBuffer) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coord(0, 100), depth(0, 50);
  for (int scene = 0; scene < 50; ++scene) {
    p = PainterInit(buffer.data(), int32_t(buffer.size() * 8), 1);
    log.drawn.clear();
    std::vector<Tri> tris(2 + scene % 7);
    for (size_t i = 0; i < tris.size(); ++i) {
      Tri& t = tris[i];
      for (int v = 0; v < 3; ++v) t.x[v] = coord(random), t.y[v] = coord(random), t.z[v] = depth(random);
      Triangle(int(i), t.x[0], t.y[0], t.z[0], t.x[1], t.y[1], t.z[1], t.x[2], t.y[2], t.z[2]);
    }
    Render();
    int covered = 0;
    const int bad = Mismatches(tris, log.drawn, elements, &covered);
    EXPECT_LE(bad, covered / 100) << "scene " << scene << ": " << bad << " of " << covered;
  }
}

// Three thin triangles each over the next where they overlap (A over B at (75, 25), B over C at (75, 75), C
// over A at (25, 25)): no order of the three is right, so the cycle is cut.
const std::vector<Tri> kCycle = {
    {{5, 5, 95}, {20, 30, 25}, {1.25f, 1.25f, 23.75f}},  // depth x / 4
    {{70, 80, 75}, {5, 5, 95}, {1, 1, 19}},              // depth y / 5
    {{15, 5, 90}, {5, 15, 90}, {27, 27, 3}},             // depth 30 - 0.15 (x + y)
};

TEST_F(PainterTest, CyclicOverlapIsResolved) {
  for (size_t i = 0; i < kCycle.size(); ++i) {
    const Tri& t = kCycle[i];
    Triangle(int(i), t.x[0], t.y[0], t.z[0], t.x[1], t.y[1], t.z[1], t.x[2], t.y[2], t.z[2]);
  }
  Render();
  int covered = 0;
  EXPECT_LE(Mismatches(kCycle, log.drawn, elements, &covered), covered / 100);
  EXPECT_GT(p->count, 3);
  // The three overlaps come out right.
  const double at[3][2] = {{75, 25}, {75, 75}, {25, 25}};
  const int top[3] = {0, 1, 2};
  for (int c = 0; c < 3; ++c) {
    int painted = -1;
    for (const Drawn& d : log.drawn)
      if (!std::isnan(DepthAt(d.x, d.y, d.z, at[c][0], at[c][1]))) painted = int(d.element - elements);
    EXPECT_EQ(painted, top[c]) << c;
  }
}

TEST_F(PainterTest, CyclicOverlapWithoutRoomForCutsDrawsAll) {
  std::vector<double> small((sizeof(Painter) + 3 * (sizeof(PainterObject) + 8) + 7) / 8);
  p = PainterInit(small.data(), int32_t(small.size() * 8), 1);
  ASSERT_EQ(p->capacity, 3);
  for (size_t i = 0; i < kCycle.size(); ++i) {
    const Tri& t = kCycle[i];
    Triangle(int(i), t.x[0], t.y[0], t.z[0], t.x[1], t.y[1], t.z[1], t.x[2], t.y[2], t.z[2]);
  }
  Render();
  ASSERT_EQ(log.drawn.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    int times = 0;
    for (const Drawn& d : log.drawn) times += d.element == E(i);
    EXPECT_EQ(times, 1);
  }
}

}  // namespace
