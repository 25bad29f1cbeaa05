// The painter of 3-D scenes: points, segments and triangles already projected to pixels, each with a depth
// that grows towards the viewer, collected in a caller's buffer and drawn farthest first. Pairs drawn in the
// wrong order by a plain depth sort are found, reordered or cut along the other's plane before drawing.
// Everything lives in the buffer: a fixed capacity, no allocation, single-precision coordinates.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int32_t {
  kPainterPoint = 1,
  kPainterSegment = 2,
  kPainterFront = 3,  // a triangle whose screen winding differs from the painter's orientation
  kPainterBack = 4,   // a triangle whose winding matches it
};

// Edge flags of triangles (per edge k, from vertex k to k + 1) and end-point flags of segments.
enum : int32_t {
  kPainterEdgeDrawn = 2,
  kPainterEdgeHidden = 3,  // an inner edge of a split polygon or a cut line; a segment end made by a cut
};

// Add results.
enum : int32_t { kPainterAdded = 0, kPainterNone = 1, kPainterFull = 2 };

struct PainterObject {
  int32_t type;         // kPainter*
  int32_t vertexCount;  // 1, 2 or 3
  float x[3];           // pixels
  float y[3];
  float z[3];           // depth; after SortVertices z[0] is the nearest
  int32_t flags[3];     // triangles: per edge; segments: per end point (0 and 1 as added)
  float xmin, xmax, ymin, ymax;
  int32_t moved;        // pushed nearer in the drawing order to let a conflicting object go first
  const double* element;  // the display-list element (its header)
  const double* data;     // the caller's data: a triangle's material, or null
  int32_t index;          // the primitive's number within its element
};
static_assert(offsetof(PainterObject, x) == 8 && offsetof(PainterObject, y) == 20);
static_assert(offsetof(PainterObject, z) == 32 && offsetof(PainterObject, flags) == 44);
static_assert(offsetof(PainterObject, xmin) == 56 && offsetof(PainterObject, ymax) == 68);
static_assert(offsetof(PainterObject, moved) == 72 && offsetof(PainterObject, element) == 80);
static_assert(offsetof(PainterObject, data) == 88 && offsetof(PainterObject, index) == 96);
static_assert(sizeof(PainterObject) == 104);

using PainterDrawPointFn = void (*)(void* context, const double* element, const double* data, int32_t index,
                                    float x, float y, float z);
using PainterDrawSegmentFn = void (*)(void* context, const double* element, const double* data, int32_t index,
                                      const float x[2], const float y[2], const float z[2],
                                      const int32_t flags[2]);
using PainterDrawTriangleFn = void (*)(void* context, const double* element, const double* data, int32_t index,
                                       const float x[3], const float y[3], const float z[3],
                                       const int32_t flags[3], int32_t front);

// What the painter does with an offered primitive. A scene larger than the capacity is drawn in passes,
// each offering the whole scene again: one counting the primitives by nearest depth, then one per slab of
// depth bins, farthest first.
enum : int32_t {
  kPainterKeepAll = 0,   // kept until the capacity is reached
  kPainterCount = 1,     // counted in its depth bin; nothing kept
  kPainterKeepSlab = 2,  // kept when its bin is in the slab and it is the slab's skip-th to (skip + take - 1)-th
  kPainterDrawSlab = 3,  // drawn at once when its bin is in the slab, in the order offered
};

struct PainterPass {
  int32_t mode;            // kPainterKeepAll ...
  int32_t bins;            // depth bins, bin 0 the farthest
  double depthLow;         // the nearest depth at which bin 0 starts
  double binsPerDepth;     // 0 when every nearest depth is the same
  int64_t* histogram;      // bins counters over the object records (counting pass only)
  int32_t binFrom, binTo;  // the slab: bins binFrom..binTo
  int64_t skip, take;      // the slab's primitives kept, by their number within the slab in offer order
  int64_t seen;            // the slab's primitives offered in this pass
  PainterDrawPointFn drawPoint;  // kPainterDrawSlab's drawing functions
  PainterDrawSegmentFn drawSegment;
  PainterDrawTriangleFn drawTriangle;
  void* context;
};
static_assert(offsetof(PainterPass, depthLow) == 8 && offsetof(PainterPass, histogram) == 24);
static_assert(offsetof(PainterPass, binFrom) == 32 && offsetof(PainterPass, skip) == 40);
static_assert(offsetof(PainterPass, seen) == 56 && offsetof(PainterPass, drawPoint) == 64);
static_assert(offsetof(PainterPass, context) == 88 && sizeof(PainterPass) == 96);

struct Painter {
  PainterObject* objects;  // right after the record
  int32_t* order;          // capacity object numbers, after the records
  int32_t* reserved;       // capacity slots after the order array: while rendering, the farthest depth of
                           // the object at each position (float bits), a cache of the conflict scan
  int32_t capacity;
  int32_t count;           // records in use; records are never removed
  int32_t activeLength;    // positions of the order from here on are finished
  int32_t orientation;     // 1 when the drawable y1 is greater than y0
  int64_t offered;         // primitives offered since the last reset (dropped and culled ones not counted),
                           // whether kept or not: more than count after kPainterKeepAll ran out of room
  float nearestLow, nearestHigh;  // the range of their finite nearest depths (low > high: none)
  PainterPass pass;
  int32_t cutLimit;        // records beyond which no cut is made (set by PainterRender)
  int32_t padding;
};
static_assert(offsetof(Painter, order) == 8 && offsetof(Painter, reserved) == 16);
static_assert(offsetof(Painter, capacity) == 24 && offsetof(Painter, count) == 28);
static_assert(offsetof(Painter, activeLength) == 32 && offsetof(Painter, orientation) == 36);
static_assert(offsetof(Painter, offered) == 40 && offsetof(Painter, nearestLow) == 48);
static_assert(offsetof(Painter, pass) == 56 && offsetof(Painter, cutLimit) == 152 && sizeof(Painter) == 160);

// Lays the painter out in buffer (8-byte aligned) in mode kPainterKeepAll; null when size is smaller than the
// record.
Painter* PainterInit(void* buffer, int32_t size, int32_t orientation);
// Empties the painter for the next pass (the records, the order, offered and the slab's count); the depth
// range and the pass are kept.
void PainterReset(Painter* painter);

// Each returns kPainterAdded (also when the primitive is dropped: a NaN coordinate, or a triangle culled by
// its winding; or, in the passes, counted, drawn or passed over), kPainterNone without a painter,
// kPainterFull when count has reached the capacity.
int32_t PainterAddPoint(Painter* painter, const double* element, const double* data, int32_t index, float x,
                        float y, float z);
int32_t PainterAddSegment(Painter* painter, const double* element, const double* data, int32_t index, float x0,
                          float y0, float z0, float x1, float y1, float z1);
// keepOpposite and keepMatching choose the windings kept; edgeBits bit k set draws edge k.
int32_t PainterAddTriangle(Painter* painter, const double* element, const double* data, int32_t index,
                           int32_t keepOpposite, int32_t keepMatching, float x0, float y0, float z0, float x1,
                           float y1, float z1, float x2, float y2, float z2, int32_t edgeBits);

// Sorts, resolves and draws everything added, farthest first. Nothing without a painter.
void PainterRender(Painter* painter, PainterDrawPointFn drawPoint, PainterDrawSegmentFn drawSegment,
                   PainterDrawTriangleFn drawTriangle, void* context);

// Draws everything added in order of nearest depth, farthest first, without looking for conflicts.
void PainterRenderInDepthOrder(Painter* painter, PainterDrawPointFn drawPoint, PainterDrawSegmentFn drawSegment,
                               PainterDrawTriangleFn drawTriangle, void* context);

// The steps of the rendering.
// Vertices in decreasing depth, flags moved with them; object -1 sorts every object.
void SortVertices(Painter* painter, int32_t object);
// Positions first .. active length - 1 by nearest depth, nearest first (equal depths: the later in front);
// clears their moved flags.
void SortObjectIndices(Painter* painter, int32_t first);
// The plane a x + b y + c z + d through three points (c >= 0: positive values lie towards the viewer) and
// the tolerance of its side tests.
void PlaneCoefFromThreePoints(const float x[3], const float y[3], const float z[3], float coefficients[4],
                              float* tolerance);
// Cuts object o along c's plane, or c along o's (mode 0: only where the cut lies inside the other on the
// screen; mode 1: a triangle the plane misses exchanges its record with the other and is tried once more).
// 1 when it cut.
int32_t CutObject(Painter* painter, int32_t c, int32_t o, int32_t mode);
bool IsStrictlyInsideTriangle(const float x[3], const float y[3], float px, float py);
// The squared length of the segment's part inside the triangle; its midpoint when the outputs are given.
float SegmentTriangleIntersectionLengthSq(const float x[3], const float y[3], float* midX, float* midY, float x0,
                                          float y0, float x1, float y1);
