// The painter of 3-D scenes.
#include "render/tv_scene3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kParamLow = 1e-4f;    // crossings this close to an end do not count
constexpr float kParamHigh = 0.9999f;
constexpr double kOverlapFraction = 0.001;  // of the triangle areas, below which an overlap is ignored
// Pieces a render may add by cutting: crossing surfaces need a few per object along their crossings, while
// near-coplanar crowds could otherwise be cut into slivers without end.
constexpr double kCutsPerObject = 4;
constexpr double kCutsExtra = 256;

bool IsTriangle(const PainterObject& o) { return o.type == kPainterFront || o.type == kPainterBack; }

// The farthest depth of the object at each position of the order, kept in the reserved slots so that the
// conflict scan rejects most candidates by reading one contiguous array.
float* FarAt(Painter* p) { return reinterpret_cast<float*>(p->reserved); }
// The highest position from pos down whose object reaches behind depth nearest, or -1; whole runs of
// positions are passed over at once.
int32_t BehindFrom(const float* far, int32_t pos, float nearest) {
  constexpr int32_t kRun = 16;
  while (pos >= kRun - 1) {
    const float* run = far + pos - (kRun - 1);
    int32_t behind = 0;
    for (int32_t k = 0; k < kRun; ++k) behind += nearest > run[k] ? 1 : 0;
    if (behind) break;
    pos -= kRun;
  }
  while (pos >= 0 && !(nearest > far[pos])) --pos;
  return pos;
}

void RefreshFar(Painter* p, int32_t from, int32_t to) {
  float* far = FarAt(p);
  for (int32_t i = from; i < to; ++i) {
    const PainterObject& o = p->objects[p->order[i]];
    far[i] = o.z[o.vertexCount - 1];
  }
}

void Bounds(PainterObject* o) {
  o->xmin = o->xmax = o->x[0];
  o->ymin = o->ymax = o->y[0];
  for (int i = 1; i < o->vertexCount; ++i) {
    o->xmin = std::fmin(o->xmin, o->x[i]);
    o->xmax = std::fmax(o->xmax, o->x[i]);
    o->ymin = std::fmin(o->ymin, o->y[i]);
    o->ymax = std::fmax(o->ymax, o->y[i]);
  }
}

// A primitive with no vertices set yet.
PainterObject Primitive(int32_t type, int32_t vertices, const double* element, const double* data, int32_t index) {
  PainterObject o;
  std::memset(&o, 0, sizeof o);
  o.type = type;
  o.vertexCount = vertices;
  o.element = element;
  o.data = data;
  o.index = index;
  return o;
}

// A fresh record (the count checked by the caller).
PainterObject* NewObject(Painter* p, int32_t type, int32_t vertices, const double* element, const double* data,
                         int32_t index) {
  PainterObject* o = &p->objects[p->count++];
  *o = Primitive(type, vertices, element, data, index);
  return o;
}

void SetVertex(PainterObject* o, int at, float x, float y, float z) { o->x[at] = x, o->y[at] = y, o->z[at] = z; }

void SwapVertices(PainterObject* o, int a, int b) {
  float t = o->x[a];
  o->x[a] = o->x[b], o->x[b] = t;
  t = o->y[a];
  o->y[a] = o->y[b], o->y[b] = t;
  t = o->z[a];
  o->z[a] = o->z[b], o->z[b] = t;
}

void SwapFlags(PainterObject* o, int a, int b) {
  const int32_t t = o->flags[a];
  o->flags[a] = o->flags[b];
  o->flags[b] = t;
}

void SortObjectVertices(PainterObject* o) {
  if (IsTriangle(*o)) {
    // Exchanging vertices 0 and 1 exchanges edges 1 and 2; vertices 1 and 2, edges 0 and 2.
    if (o->z[1] > o->z[0]) SwapVertices(o, 0, 1), SwapFlags(o, 1, 2);
    if (o->z[2] > o->z[1]) SwapVertices(o, 1, 2), SwapFlags(o, 0, 2);
    if (o->z[1] > o->z[0]) SwapVertices(o, 0, 1), SwapFlags(o, 1, 2);
  } else if (o->type == kPainterSegment && o->z[1] > o->z[0]) {
    SwapVertices(o, 0, 1);
    SwapFlags(o, 0, 1);
  }
}

struct Plane {
  float a, b, c, d;
  float tolerance;
};

Plane PlaneOf(const PainterObject& o) {
  Plane pl;
  float k[4];
  PlaneCoefFromThreePoints(o.x, o.y, o.z, k, &pl.tolerance);
  pl.a = k[0], pl.b = k[1], pl.c = k[2], pl.d = k[3];
  return pl;
}

float PlaneValue(const Plane& pl, float x, float y, float z) { return pl.a * x + pl.b * y + pl.c * z + pl.d; }
// +1 in front, -1 behind, 0 on the plane.
int Side(const Plane& pl, float x, float y, float z) {
  const double v = PlaneValue(pl, x, y, z);
  return v > double(pl.tolerance) ? 1 : v < -double(pl.tolerance) ? -1 : 0;
}
// The plane's depth at a pixel.
double PlaneDepth(const Plane& pl, double x, double y) { return -(pl.a * x + pl.b * y + pl.d) / pl.c; }

// Twice the signed area in the painter's single precision.
float Cross(const float x[3], const float y[3]) {
  return (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
}

double TriangleArea(const float x[3], const float y[3]) {
  const float D = x[0] * (y[1] - y[2]) - x[1] * (y[0] - y[2]) + x[2] * (y[0] - y[1]);
  return std::fabs(double(D)) / 2;
}

// The signed distances of a point to the three edge lines of a triangle, scaled, positive inside.
struct EdgeLines {
  float x[3], y[3];
  float sign;
  float Distance(int k, float px, float py) const {
    const int k1 = (k + 1) % 3;
    return sign * ((x[k1] - x[k]) * (py - y[k]) - (y[k1] - y[k]) * (px - x[k]));
  }
};

EdgeLines EdgesOf(const float x[3], const float y[3]) {
  EdgeLines e;
  for (int i = 0; i < 3; ++i) e.x[i] = x[i], e.y[i] = y[i];
  const float cross = Cross(x, y);
  e.sign = cross > 0 ? 1.0f : cross < 0 ? -1.0f : 0.0f;
  return e;
}

// c's triangle clipped by o's edge lines; a vertex on a line counts as outside. Returns the vertex count.
int ClipTriangle(const PainterObject& c, const PainterObject& o, float px[8], float py[8]) {
  const EdgeLines edges = EdgesOf(o.x, o.y);
  float ax[8], ay[8];
  int n = 3;
  for (int i = 0; i < 3; ++i) px[i] = c.x[i], py[i] = c.y[i];
  for (int k = 0; k < 3 && n > 0; ++k) {
    int m = 0;
    for (int i = 0; i < n; ++i) ax[i] = px[i], ay[i] = py[i];
    for (int i = 0; i < n; ++i) {
      const int j = (i + n - 1) % n;  // the edge from vertex j to vertex i
      const float dj = edges.Distance(k, ax[j], ay[j]);
      const float di = edges.Distance(k, ax[i], ay[i]);
      if ((di > 0) != (dj > 0)) {
        const float t = dj / (dj - di);
        if (m < 8) px[m] = ax[j] + t * (ax[i] - ax[j]), py[m] = ay[j] + t * (ay[i] - ay[j]), ++m;
      }
      if (di > 0 && m < 8) px[m] = ax[i], py[m] = ay[i], ++m;
    }
    n = m;
  }
  return n;
}

// Whether o hides part of c (c drawn first would be wrong); for two triangles the centroid of the overlap.
bool Conflicts(const PainterObject& c, const PainterObject& o, double* midX, double* midY) {
  if (!(c.z[0] > o.z[o.vertexCount - 1])) return false;
  if (!(o.xmax > c.xmin && c.xmax > o.xmin && o.ymax > c.ymin && c.ymax > o.ymin)) return false;
  const bool ct = IsTriangle(c), ot = IsTriangle(o);
  if (ct) {
    const Plane pl = PlaneOf(c);
    bool behind = false;
    for (int i = 0; i < o.vertexCount && !behind; ++i)
      behind = PlaneValue(pl, o.x[i], o.y[i], o.z[i]) < -double(pl.tolerance);
    if (!behind) return false;
  }
  if (ot) {
    const Plane pl = PlaneOf(o);
    bool front = false;
    for (int i = 0; i < c.vertexCount && !front; ++i)
      front = PlaneValue(pl, c.x[i], c.y[i], c.z[i]) > double(pl.tolerance);
    if (!front) return false;
  }
  if (c.type == kPainterPoint || o.type == kPainterPoint) {
    if (ct) return IsStrictlyInsideTriangle(c.x, c.y, o.x[0], o.y[0]);
    if (ot) return IsStrictlyInsideTriangle(o.x, o.y, c.x[0], c.y[0]);
    return false;
  }
  if (!ct && !ot) {
    // Two segments: a proper crossing where o is not nearer than c.
    const float rx = c.x[1] - c.x[0], ry = c.y[1] - c.y[0];
    const float sx = o.x[1] - o.x[0], sy = o.y[1] - o.y[0];
    const float den = rx * sy - ry * sx;
    if (den == 0) return false;
    const float qx = o.x[0] - c.x[0], qy = o.y[0] - c.y[0];
    const float t = (qx * sy - qy * sx) / den;  // along c
    const float u = (qx * ry - qy * rx) / den;  // along o
    if (!(t > kParamLow && t < kParamHigh && u > kParamLow && u < kParamHigh)) return false;
    const float zc = c.z[0] + t * (c.z[1] - c.z[0]);
    const float zo = o.z[0] + u * (o.z[1] - o.z[0]);
    return !(zo > zc);
  }
  if (ct != ot) {
    const PainterObject& tri = ct ? c : o;
    const PainterObject& seg = ct ? o : c;
    const float len = SegmentTriangleIntersectionLengthSq(tri.x, tri.y, nullptr, nullptr, seg.x[0], seg.y[0],
                                                          seg.x[1], seg.y[1]);
    return len > kOverlapFraction * TriangleArea(tri.x, tri.y);
  }
  float px[8], py[8];
  const int n = ClipTriangle(c, o, px, py);
  if (n < 3) return false;
  double twice = 0, sx = 0, sy = 0;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    twice += double(px[i]) * py[j] - double(px[j]) * py[i];
    sx += px[i], sy += py[i];
  }
  if (!(std::fabs(twice) / 2 > kOverlapFraction * (TriangleArea(c.x, c.y) + TriangleArea(o.x, o.y)))) return false;
  *midX = sx / n;
  *midY = sy / n;
  return true;
}

// The records that cuts may fill.
int32_t CutRoom(const Painter* p) { return p->cutLimit < p->capacity ? p->cutLimit : p->capacity; }

void AppendToOrder(Painter* p, int32_t object) { p->order[p->activeLength++] = object; }

void FinishTriangle(PainterObject* o) {
  o->moved = 0;
  Bounds(o);
  SortObjectVertices(o);
}

// g cut by h's plane; g a segment.
int32_t CutSegment(Painter* p, int32_t hi, int32_t gi, int32_t mode) {
  PainterObject* h = &p->objects[hi];
  PainterObject* g = &p->objects[gi];
  const Plane pl = PlaneOf(*h);
  const float p0 = PlaneValue(pl, g->x[0], g->y[0], g->z[0]);
  const float p1 = PlaneValue(pl, g->x[1], g->y[1], g->z[1]);
  const float t = p0 / (p0 - p1);
  if (!(t > kParamLow && t < kParamHigh)) return 0;
  const float X = g->x[0] * (1 - t) + g->x[1] * t;
  const float Y = g->y[0] * (1 - t) + g->y[1] * t;
  const float Z = g->z[0] * (1 - t) + g->z[1] * t;
  if (mode == 0 && !IsStrictlyInsideTriangle(h->x, h->y, X, Y)) return 0;
  if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || p->count >= p->capacity) return 0;
  const int32_t added = p->count;
  // The piece is the painter's own record: it is not offered to the pass.
  PainterObject* piece = NewObject(p, kPainterSegment, 2, g->element, g->data, g->index);
  SetVertex(piece, 0, X, Y, Z);
  SetVertex(piece, 1, g->x[1], g->y[1], g->z[1]);
  piece->flags[0] = kPainterEdgeHidden;
  piece->flags[1] = g->flags[1];
  Bounds(piece);
  g->x[1] = X, g->y[1] = Y, g->z[1] = Z;
  g->flags[1] = kPainterEdgeHidden;
  Bounds(g);
  AppendToOrder(p, added);
  return 1;
}

// g cut by h's plane; both triangles. -1: g is not crossed by the plane.
int32_t CutTriangle(Painter* p, int32_t hi, int32_t gi, int32_t mode) {
  PainterObject* h = &p->objects[hi];
  PainterObject* g = &p->objects[gi];
  const Plane pl = PlaneOf(*h);
  int s[3];
  float P[3];
  for (int i = 0; i < 3; ++i) {
    P[i] = PlaneValue(pl, g->x[i], g->y[i], g->z[i]);
    s[i] = Side(pl, g->x[i], g->y[i], g->z[i]);
  }
  int a;
  if (s[0] != 0 && s[1] == -s[0]) {
    a = s[2] == s[0] ? 1 : 0;
  } else if (s[0] != 0) {
    if (s[2] != -s[0]) return -1;
    a = 2;
  } else {
    if (s[1] == 0 || s[2] != -s[1]) return -1;
    a = 1;
  }
  if (!(p->count + 2 < p->capacity)) return 0;
  const int i1 = (a + 1) % 3, i2 = (a + 2) % 3;
  const float t1 = P[a] / (P[a] - P[i1]);
  const float t2 = P[a] / (P[a] - P[i2]);
  const float X1[3] = {g->x[a] + t1 * (g->x[i1] - g->x[a]), g->y[a] + t1 * (g->y[i1] - g->y[a]),
                       g->z[a] + t1 * (g->z[i1] - g->z[a])};
  const float X2[3] = {g->x[a] + t2 * (g->x[i2] - g->x[a]), g->y[a] + t2 * (g->y[i2] - g->y[a]),
                       g->z[a] + t2 * (g->z[i2] - g->z[a])};
  if (mode == 0) {
    const float len = SegmentTriangleIntersectionLengthSq(h->x, h->y, nullptr, nullptr, X1[0], X1[1], X2[0], X2[1]);
    if (!(len >= kOverlapFraction * TriangleArea(h->x, h->y))) return 0;
  }
  const PainterObject old = *g;
  SetVertex(g, i1, X1[0], X1[1], X1[2]);
  SetVertex(g, i2, X2[0], X2[1], X2[2]);
  g->flags[i1] = kPainterEdgeHidden;
  FinishTriangle(g);
  auto piece = [&](const float* A, const float* B, const float* C, int32_t fa, int32_t fb, int32_t fc) {
    const int32_t number = p->count;
    PainterObject* n = NewObject(p, old.type, 3, old.element, old.data, old.index);
    SetVertex(n, 0, A[0], A[1], A[2]);
    SetVertex(n, 1, B[0], B[1], B[2]);
    SetVertex(n, 2, C[0], C[1], C[2]);
    n->flags[0] = fa, n->flags[1] = fb, n->flags[2] = fc;
    FinishTriangle(n);
    AppendToOrder(p, number);
  };
  const float V1[3] = {old.x[i1], old.y[i1], old.z[i1]};
  const float V2[3] = {old.x[i2], old.y[i2], old.z[i2]};
  const int32_t ea = old.flags[a], e1 = old.flags[i1], e2 = old.flags[i2];
  if (s[i2] == 0) {
    piece(V1, V2, X1, e1, kPainterEdgeHidden, ea);
  } else if (s[i1] == 0) {
    piece(V1, V2, X2, e1, e2, kPainterEdgeHidden);
  } else {
    piece(V1, V2, X1, e1, kPainterEdgeHidden, ea);
    piece(X2, X1, V2, kPainterEdgeHidden, kPainterEdgeHidden, e2);
  }
  return 1;
}

void Draw(const PainterObject& o, PainterDrawPointFn drawPoint, PainterDrawSegmentFn drawSegment,
          PainterDrawTriangleFn drawTriangle, void* context) {
  if (IsTriangle(o)) {
    if (drawTriangle)
      drawTriangle(context, o.element, o.data, o.index, o.x, o.y, o.z, o.flags, o.type == kPainterFront ? 1 : 0);
  } else if (o.type == kPainterSegment) {
    if (drawSegment) drawSegment(context, o.element, o.data, o.index, o.x, o.y, o.z, o.flags);
  } else if (o.type == kPainterPoint) {
    if (drawPoint) drawPoint(context, o.element, o.data, o.index, o.x[0], o.y[0], o.z[0]);
  }
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// A cycle of reordered objects at position top: the first cut among the mode-1 attempts. Returns the position
// from which to re-sort, or -1 when nothing was cut.
int32_t CutCycle(Painter* p, int32_t top, int32_t oPos) {
  // A painter out of cuts cuts nothing, and its attempts change nothing: spare the walk over every pair.
  if (!(p->count + 1 < CutRoom(p))) return -1;
  const int32_t* order = p->order;
  // An attempt that does not cut may still exchange the two records.
  auto attempt = [&](int32_t j, int32_t k) {
    if (CutObject(p, order[j], order[k], 1)) return true;
    RefreshFar(p, j, j + 1);
    RefreshFar(p, k, k + 1);
    return false;
  };
  if (attempt(top, oPos)) return oPos;
  for (int32_t q = oPos - 1; q >= 0; --q)
    if (p->objects[order[q]].moved && attempt(top, q)) return q;
  for (int32_t j = top - 1; j >= 1; --j)
    for (int32_t k = j - 1; k >= 0; --k)
      if (attempt(j, k)) return k;
  return -1;
}

// The depth bin of a nearest depth; the same float always falls in the same bin.
int32_t BinOf(const PainterPass& pass, float nearest) {
  const double t = (double(nearest) - pass.depthLow) * pass.binsPerDepth;
  if (!(t > 0)) return 0;
  if (t >= double(pass.bins)) return pass.bins - 1;
  return int32_t(t);
}

// Counts a primitive offered with nearest depth nearest; whether the pass goes on to keep or draw it (not in
// the count pass, nor outside the slab or the share of it this walk takes).
bool Admit(Painter* p, float nearest) {
  ++p->offered;
  if (std::isfinite(nearest)) {
    p->nearestLow = std::fmin(p->nearestLow, nearest);
    p->nearestHigh = std::fmax(p->nearestHigh, nearest);
  }
  PainterPass& pass = p->pass;
  if (pass.mode == kPainterKeepAll) return true;
  const int32_t bin = BinOf(pass, nearest);
  if (pass.mode == kPainterCount) {
    ++pass.histogram[bin];
    return false;
  }
  if (bin < pass.binFrom || bin > pass.binTo) return false;
  const int64_t number = pass.seen++;
  return pass.mode == kPainterDrawSlab || (number >= pass.skip && number - pass.skip < pass.take);
}

// The admitted primitive o (vertices as given, bounds not set): kept, or drawn at once in a slab drawn in the
// order offered.
int32_t Take(Painter* p, const PainterObject& o) {
  const PainterPass& pass = p->pass;
  if (pass.mode == kPainterDrawSlab) {
    PainterObject drawn = o;
    Bounds(&drawn);
    SortObjectVertices(&drawn);  // as the painter hands its records over
    Draw(drawn, pass.drawPoint, pass.drawSegment, pass.drawTriangle, pass.context);
    return kPainterAdded;
  }
  if (p->count >= p->capacity) return kPainterFull;
  PainterObject* kept = &p->objects[p->count++];
  *kept = o;
  Bounds(kept);
  return kPainterAdded;
}

int32_t Offer(Painter* p, const PainterObject& o) {
  float nearest = o.z[0];
  for (int i = 1; i < o.vertexCount; ++i) nearest = std::fmax(nearest, o.z[i]);
  return Admit(p, nearest) ? Take(p, o) : kPainterAdded;
}

}  // namespace

Painter* PainterInit(void* buffer, int32_t size, int32_t orientation) {
  const int64_t per = int64_t(sizeof(PainterObject)) + 2 * int64_t(sizeof(int32_t));
  if (!buffer || size < int32_t(sizeof(Painter))) return nullptr;
  Painter* p = static_cast<Painter*>(buffer);
  std::memset(p, 0, sizeof *p);
  p->capacity = int32_t((int64_t(size) - int64_t(sizeof(Painter))) / per);
  p->objects = reinterpret_cast<PainterObject*>(p + 1);
  p->order = reinterpret_cast<int32_t*>(p->objects + p->capacity);
  p->reserved = p->order + p->capacity;
  p->orientation = orientation;
  p->cutLimit = p->capacity;
  p->nearestLow = INFINITY;
  p->nearestHigh = -INFINITY;
  p->pass.mode = kPainterKeepAll;
  return p;
}

void PainterReset(Painter* p) {
  if (!p) return;
  p->count = 0;
  p->activeLength = 0;
  p->offered = 0;
  p->pass.seen = 0;
}

int32_t PainterAddPoint(Painter* p, const double* element, const double* data, int32_t index, float x, float y,
                        float z) {
  if (!p) return kPainterNone;
  if (std::isnan(x) || std::isnan(y) || std::isnan(z)) return kPainterAdded;
  PainterObject o = Primitive(kPainterPoint, 1, element, data, index);
  SetVertex(&o, 0, x, y, z);
  return Offer(p, o);
}

int32_t PainterAddSegment(Painter* p, const double* element, const double* data, int32_t index, float x0,
                          float y0, float z0, float x1, float y1, float z1) {
  if (!p) return kPainterNone;
  const float ends[6] = {x0, y0, z0, x1, y1, z1};
  for (float v : ends)
    if (!std::isfinite(v)) return kPainterAdded;
  PainterObject o = Primitive(kPainterSegment, 2, element, data, index);
  SetVertex(&o, 0, x0, y0, z0);
  SetVertex(&o, 1, x1, y1, z1);
  o.flags[0] = 0;
  o.flags[1] = 1;
  return Offer(p, o);
}

int32_t PainterAddTriangle(Painter* p, const double* element, const double* data, int32_t index,
                           int32_t keepOpposite, int32_t keepMatching, float x0, float y0, float z0, float x1,
                           float y1, float z1, float x2, float y2, float z2, int32_t edgeBits) {
  if (!p) return kPainterNone;
  const float coords[9] = {x0, y0, z0, x1, y1, z1, x2, y2, z2};
  for (float v : coords)
    if (!std::isfinite(v)) return kPainterAdded;
  const int32_t B = (x1 - x0) * (y2 - y0) >= (y1 - y0) * (x2 - x0) ? 1 : 0;
  const bool matching = B == p->orientation;
  if (!(matching ? keepMatching : keepOpposite)) return kPainterAdded;
  // Most triangles of a walk over a large scene lie outside its slab: passed over before the record is made.
  if (!Admit(p, std::fmax(std::fmax(z0, z1), z2))) return kPainterAdded;
  PainterObject o = Primitive(matching ? kPainterBack : kPainterFront, 3, element, data, index);
  SetVertex(&o, 0, x0, y0, z0);
  SetVertex(&o, 1, x1, y1, z1);
  SetVertex(&o, 2, x2, y2, z2);
  for (int k = 0; k < 3; ++k) o.flags[k] = (edgeBits >> k) & 1 ? kPainterEdgeDrawn : kPainterEdgeHidden;
  return Take(p, o);
}

void SortVertices(Painter* p, int32_t object) {
  if (!p) return;
  if (object >= 0) {
    if (object < p->count) SortObjectVertices(&p->objects[object]);
    return;
  }
  for (int32_t i = 0; i < p->count; ++i) SortObjectVertices(&p->objects[i]);
}

void SortObjectIndices(Painter* p, int32_t first) {
  if (!p) return;
  if (first < 0) first = 0;
  int32_t* a = p->order + first;
  const int32_t n = p->activeLength - first;
  if (n >= 2) {
    int64_t H = 4;
    while (H < n) H = 3 * H + 1;
    for (int64_t gap = H / 3; gap >= 1; gap /= 3) {
      for (int64_t i = gap; i < n; ++i) {
        const int32_t v = a[i];
        const float depth = p->objects[v].z[0];
        int64_t j = i;
        while (j >= gap && p->objects[a[j - gap]].z[0] <= depth) {
          a[j] = a[j - gap];
          j -= gap;
        }
        a[j] = v;
      }
    }
  }
  for (int32_t i = first; i < p->activeLength; ++i) p->objects[p->order[i]].moved = 0;
  RefreshFar(p, first, p->activeLength);
}

void PlaneCoefFromThreePoints(const float x[3], const float y[3], const float z[3], float k[4], float* tolerance) {
  float a = (z[2] - z[0]) * (y[1] - y[0]) - (z[1] - z[0]) * (y[2] - y[0]);
  float b = (x[2] - x[0]) * (z[1] - z[0]) - (x[1] - x[0]) * (z[2] - z[0]);
  float c = (y[2] - y[0]) * (x[1] - x[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (c < 0) a = -a, b = -b, c = -c;
  const float d = -(a * x[0] + b * y[0] + c * z[0]);
  k[0] = a, k[1] = b, k[2] = c, k[3] = d;
  *tolerance = (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d)) * 1e-4f;
}

int32_t CutObject(Painter* p, int32_t c, int32_t o, int32_t mode) {
  if (!p || c < 0 || o < 0 || c >= p->count || o >= p->count || c == o) return 0;
  const PainterObject& C = p->objects[c];
  const PainterObject& O = p->objects[o];
  if (C.type == kPainterPoint || O.type == kPainterPoint) return 0;
  if (C.type == kPainterSegment && O.type == kPainterSegment) return 0;
  if (!(p->count + 1 < CutRoom(p))) return 0;
  const int32_t h = IsTriangle(C) ? c : o;
  const int32_t g = h == c ? o : c;
  if (p->objects[g].type == kPainterSegment) return CutSegment(p, h, g, mode);
  int32_t cut = CutTriangle(p, h, g, mode);
  if (cut >= 0) return cut;
  if (mode == 0) return 0;
  // The other triangle's plane may cross this one: the records exchange contents and roles.
  const PainterObject t = p->objects[c];
  p->objects[c] = p->objects[o];
  p->objects[o] = t;
  cut = CutTriangle(p, h, g, mode);
  return cut > 0 ? 1 : 0;
}

bool IsStrictlyInsideTriangle(const float x[3], const float y[3], float px, float py) {
  const float D = x[0] * (y[1] - y[2]) - x[1] * (y[0] - y[2]) + x[2] * (y[0] - y[1]);
  if (std::fabs(D) < 1e-4f) return false;
  const double t = (std::fabs(x[2]) + std::fabs(y[2])) * 1e-4f;
  const float l0 = ((y[1] - y[2]) * px + (x[2] - x[1]) * py + x[1] * y[2] - y[1] * x[2]) / D;
  const float l1 = ((y[2] - y[0]) * px + (x[0] - x[2]) * py + x[2] * y[0] - y[2] * x[0]) / D;
  const float l2 = ((y[0] - y[1]) * px + (x[1] - x[0]) * py + x[0] * y[1] - y[0] * x[1]) / D;
  return l0 > t && l1 > t && l2 > t;
}

float SegmentTriangleIntersectionLengthSq(const float x[3], const float y[3], float* midX, float* midY, float x0,
                                          float y0, float x1, float y1) {
  const EdgeLines edges = EdgesOf(x, y);
  for (int k = 0; k < 3; ++k) {
    const float d0 = edges.Distance(k, x0, y0);
    const float d1 = edges.Distance(k, x1, y1);
    const bool in0 = d0 > 0, in1 = d1 > 0;
    if (!in0 && !in1) {
      if (midX) *midX = 0;
      if (midY) *midY = 0;
      return 0;
    }
    if (in0 && in1) continue;
    // The crossing t P0 + (1 - t) P1, kept on the segment.
    float t = d1 - d0 == 0 ? 0 : d1 / (d1 - d0);
    t = std::fmin(1.0f, std::fmax(0.0f, t));
    const float cx = t * x0 + (1 - t) * x1, cy = t * y0 + (1 - t) * y1;
    if (in0) x1 = cx, y1 = cy;
    else x0 = cx, y0 = cy;
  }
  if (midX) *midX = (x0 + x1) / 2;
  if (midY) *midY = (y0 + y1) / 2;
  return (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
}

void PainterRender(Painter* p, PainterDrawPointFn drawPoint, PainterDrawSegmentFn drawSegment,
                   PainterDrawTriangleFn drawTriangle, void* context) {
  if (!p) return;
  SortVertices(p, -1);
  p->cutLimit = int32_t(std::fmin(double(p->capacity), kCutsPerObject * double(p->count) + kCutsExtra));
  p->activeLength = p->count;
  for (int32_t i = 0; i < p->count; ++i) p->order[i] = i;
  SortObjectIndices(p, 0);
  int32_t top = p->activeLength;
  int32_t m = p->activeLength;  // the first position disturbed since the last sort
  while (top > 0) {
    --top;
    int32_t resort = -1;  // a cut was made: re-sort from here and walk again from the end
    for (;;) {
      const int32_t c = p->order[top];
      const float nearest = p->objects[c].z[0];
      const float* far = FarAt(p);
      int32_t pos = top - 1;
      // Candidates lying wholly in front of c's depth range cannot hide part of it.
      for (; (pos = BehindFrom(far, pos, nearest)) >= 0; --pos) {
        const int32_t o = p->order[pos];
        const PainterObject& C = p->objects[c];
        const PainterObject& O = p->objects[o];
        double mx = 0, my = 0;
        if (!Conflicts(C, O, &mx, &my)) continue;
        if (CutObject(p, c, o, 0)) {
          resort = pos;
          break;
        }
        if (IsTriangle(C) && IsTriangle(O) && PlaneDepth(PlaneOf(O), mx, my) >= PlaneDepth(PlaneOf(C), mx, my))
          continue;  // o's plane is not nearer where they overlap
        break;
      }
      if (resort >= 0 || pos < 0) break;
      const int32_t o = p->order[pos];
      if (!p->objects[o].moved) {
        // o goes first: it takes position top and the objects after its old position move one forward.
        std::memmove(p->order + pos, p->order + pos + 1, size_t(top - pos) * sizeof(int32_t));
        std::memmove(FarAt(p) + pos, FarAt(p) + pos + 1, size_t(top - pos) * sizeof(float));
        p->order[top] = o;
        RefreshFar(p, top, top + 1);
        p->objects[c].moved = 1;
        m = Min(m, pos);
        continue;
      }
      resort = CutCycle(p, top, pos);
      break;
    }
    if (resort >= 0) {
      SortObjectIndices(p, resort);
      top = m = p->activeLength;
      continue;
    }
    Draw(p->objects[p->order[top]], drawPoint, drawSegment, drawTriangle, context);
    // From top on everything is drawn: a later cut re-sorts and walks again only what is left.
    p->activeLength = top;
    if (m < top) {
      SortObjectIndices(p, m);
      m = p->activeLength;
    }
  }
}

void PainterRenderInDepthOrder(Painter* p, PainterDrawPointFn drawPoint, PainterDrawSegmentFn drawSegment,
                               PainterDrawTriangleFn drawTriangle, void* context) {
  if (!p) return;
  SortVertices(p, -1);
  p->activeLength = p->count;
  for (int32_t i = 0; i < p->count; ++i) p->order[i] = i;
  // Nearest first, the later of equal depths in front, as SortObjectIndices leaves them when no gap pass
  // parts them; its Shell sort would dominate the time on the large slabs drawn here. A NaN depth sorts as
  // the farthest, which keeps the order a strict weak one.
  const PainterObject* objects = p->objects;
  auto depth = [objects](int32_t o) {
    const float z = objects[o].z[0];
    return std::isnan(z) ? -INFINITY : z;
  };
  std::sort(p->order, p->order + p->count, [depth](int32_t u, int32_t v) {
    const float du = depth(u), dv = depth(v);
    return du != dv ? du > dv : u > v;
  });
  for (int32_t top = p->count - 1; top >= 0; --top)
    Draw(p->objects[p->order[top]], drawPoint, drawSegment, drawTriangle, context);
  p->activeLength = 0;
}
