// 3-D scenes: feeding the painter and drawing what it hands back.
#include "render/tv_draw_scene3d.h"

#include <algorithm>
#include <cmath>

#include "figures/tv_plotblocks.h"
#include "render/tv_draw_annotations.h"
#include "render/tv_draw_images.h"

const double materialDefault[5] = {0.2, 0.8, 1, 3, 1};

namespace {

// Mesh flags that choose how triangles are painted.
enum : int64_t {
  kMeshEdges = 0x100,       // edges in the element's style
  kMeshStyleEdges = 0x200,  // the same
  kMeshShadedFill = 0x400,  // filled with the shaded colour of the polygon
  kMeshStyleFill = 0x800,   // filled in the element's style
};

TVElementRef RefOf(const double* element) {
  TVElementRef ref;
  ref.index = 0;
  ref.kind = TVListInt(element[TV_EL_KIND_AT]);
  ref.id = TVListInt(element[TV_EL_ID_AT]);
  ref.nb = TVListInt(element[TV_EL_NB_AT]);
  ref.n = TVListInt(element[TV_EL_N_AT]);
  ref.p = element + TV_EL_HEADER_DOUBLES;
  return ref;
}

bool IsCurve(int64_t kind) {
  return kind == TV_EL_POLYLINE || kind == TV_EL_POLYLINE_PARAM || kind == TV_EL_AREA || kind == TV_EL_POLYLINE3;
}

const double* Header(const TVElementRef& ref) { return ref.p - TV_EL_HEADER_DOUBLES; }

void ElementStyle(const double* element, bool shortForm, TVStyle_struct* style) {
  TVGetStyleFromPlotData(element, 0, shortForm, nullptr, style);
}

bool LogZ(const TVScale* s) { return (s->kind & (TV_KIND_LOG_Z | TV_KIND_DB_Z)) != 0; }

float F(double v) { return static_cast<float>(v); }

// The shade of polygon index of the mesh: ambient light plus the diffuse part of each light on the side of
// its normal that faces the viewer; 1 without lights.
double Shade(const TVDraw3dContext& c, const TVPolygons3View& mesh, const double* material, int32_t index,
             int32_t front) {
  if (!c.lights) return 1;
  const double* vertex = mesh.vertices + int64_t(index) * mesh.k;
  double P[3][3];
  for (int i = 0; i < 3; ++i) {
    const int64_t v = TVGetVertexNumber(vertex + i);
    P[i][0] = mesh.x[v], P[i][1] = mesh.y[v], P[i][2] = mesh.z[v];
  }
  const double a[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
  const double b[3] = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
  double N[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  double length = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
  if (!front) length = -length;
  for (double& v : N) v /= length;
  double I = material[0];
  for (int64_t l = 0; l < c.lightCount; ++l) {
    const double* L = c.lights + 6 * l;
    const double d = N[0] * L[0] + N[1] * L[1] + N[2] * L[2];
    if (d > 0) I += d * material[1];
  }
  return std::fmin(1.0, I);
}

// The mean of values[vertex] over the polygon's k vertices.
double PolygonMean(const TVPolygons3View& mesh, const double* values, int32_t index) {
  const double* vertex = mesh.vertices + int64_t(index) * mesh.k;
  double sum = 0;
  for (int64_t i = 0; i < mesh.k; ++i) sum += values[TVGetVertexNumber(vertex + i)];
  return sum / double(mesh.k);
}

// The opaque colour of polygon index under shade g.
uint32_t PolygonColour(const TVDraw3dContext& c, const TVPolygons3View& mesh, int32_t index, double g) {
  const bool one = (mesh.flags & TV_POLY3_ONE_COLOR) != 0;
  if (mesh.flags & TV_POLY3_COLOR_RGB) {
    double rgb[3];
    for (int i = 0; i < 3; ++i)
      rgb[i] = one ? mesh.colors[i] : PolygonMean(mesh, mesh.colors + i * mesh.m, index);
    return TVColorWord(TVColormapComponentByte(rgb[0] * g), TVColormapComponentByte(rgb[1] * g),
                       TVColormapComponentByte(rgb[2] * g));
  }
  double s;
  if (mesh.flags & TV_POLY3_COLOR_VALUES) {
    s = one ? mesh.colors[0] : PolygonMean(mesh, mesh.colors, index);
  } else {
    s = PolygonMean(mesh, mesh.z, index);
    if (mesh.flags & TV_POLY3_NO_COLOR) s = (s - mesh.colors[0]) / (mesh.colors[1] - mesh.colors[0]);
  }
  uint32_t channel[3];
  if (c.colormapLength <= 0 || !c.colormap) {
    channel[0] = channel[1] = channel[2] = TVColormapComponentByte(s);
  } else {
    const int64_t n = c.colormapLength;
    const int64_t i = TVColormapEntry(n, s);
    for (int k = 0; k < 3; ++k) channel[k] = TVColormapComponentByte(c.colormap[k * n + i]);
  }
  for (uint32_t& v : channel) v = uint32_t(std::clamp(std::floor(double(v) * g + 0.5), 0.0, 255.0));
  return TVColorWord(channel[0], channel[1], channel[2]);
}

// The polyline through the drawn edges, in edge order from the start of the first of them.
int EdgePath(const float x[3], const float y[3], const int32_t flags[3], double px[4], double py[4]) {
  bool drawn[3];
  int count = 0;
  for (int k = 0; k < 3; ++k) count += (drawn[k] = flags[k] != kPainterEdgeHidden);
  int first = 0, n = 0;
  if (count == 3) {
    first = 0, n = 4;
  } else if (count == 2) {
    first = !drawn[0] ? 1 : !drawn[1] ? 2 : 0;  // the missing edge ends the path
    n = 3;
  } else if (count == 1) {
    first = drawn[0] ? 0 : drawn[1] ? 1 : 2;
    n = 2;
  }
  for (int i = 0; i < n; ++i) px[i] = x[(first + i) % 3], py[i] = y[(first + i) % 3];
  return n;
}

struct MeshFeed {
  const double* element;
  const double* material;
  Painter* painter;
  int32_t keepOpposite, keepMatching;
  const double *X, *Y, *Z;  // the projected vertices; null: each projected when used
  const TVScale* scale;
  const TVPolygons3View* mesh;

  void At(int64_t v, double P[3]) const {
    if (X) {
      P[0] = X[v], P[1] = Y[v], P[2] = Z[v];
      return;
    }
    TVApplyScale(scale, mesh->x + v, mesh->y + v, mesh->z + v, 1, P, P + 1, P + 2);
  }
  void Triangle(int32_t polygon, int64_t a, int64_t b, int64_t c, int32_t bits) const {
    double A[3], B[3], C[3];
    At(a, A), At(b, B), At(c, C);
    PainterAddTriangle(painter, element, material, polygon, keepOpposite, keepMatching, F(A[0]), F(A[1]), F(A[2]),
                       F(B[0]), F(B[1]), F(B[2]), F(C[0]), F(C[1]), F(C[2]), bits);
  }
};

// Turning angle of the polygon at list position i (its neighbours cyclic in the list).
double TurnAngle(const MeshFeed& f, const double* vertex, int64_t count, int64_t i) {
  double A[3], B[3], C[3];
  f.At(int64_t(vertex[(i + count - 1) % count]), A);
  f.At(int64_t(vertex[i]), B);
  f.At(int64_t(vertex[(i + 1) % count]), C);
  const double inX = B[0] - A[0], inY = B[1] - A[1];
  const double outX = C[0] - B[0], outY = C[1] - B[1];
  return std::atan2(inX * outY - inY * outX, inX * outX + inY * outY);
}

// Ear clipping of one polygon of k vertices in the projected plane; work holds 3k doubles.
void EarClip(const MeshFeed& f, int32_t polygon, const double* vertices, int64_t k, double* work) {
  double* vertex = work;     // vertex numbers of the remaining list
  double* mark = work + k;   // 1: the edge to the successor belongs to the polygon
  double* angle = mark + k;
  for (int64_t i = 0; i < k; ++i) {
    vertex[i] = double(TVGetVertexNumber(vertices + i));
    mark[i] = 1;
  }
  double S = 0;
  for (int64_t i = 0; i < k; ++i) S += angle[i] = TurnAngle(f, vertex, k, i);
  int64_t count = k;
  while (count > 3) {
    int64_t best = -1;
    double bestValue = 0;
    for (int64_t i = 0; i < count; ++i) {
      const double value = angle[i] * S;
      if (value > bestValue) best = i, bestValue = value;
    }
    if (best < 0) return;
    const int64_t pred = (best + count - 1) % count, succ = (best + 1) % count;
    const int32_t bits = (mark[pred] != 0 ? 1 : 0) | (mark[best] != 0 ? 2 : 0);
    f.Triangle(polygon, int64_t(vertex[pred]), int64_t(vertex[best]), int64_t(vertex[succ]), bits);
    mark[pred] = 0;
    for (int64_t i = best; i + 1 < count; ++i) {
      vertex[i] = vertex[i + 1];
      mark[i] = mark[i + 1];
      angle[i] = angle[i + 1];
    }
    --count;
    const int64_t before = best == 0 ? count - 1 : best - 1;  // the predecessor's new position
    const int64_t after = best == count ? 0 : best;            // the successor's
    angle[before] = TurnAngle(f, vertex, count, before);
    angle[after] = TurnAngle(f, vertex, count, after);
  }
  const int32_t bits = (mark[0] != 0 ? 1 : 0) | (mark[1] != 0 ? 2 : 0) | (mark[2] != 0 ? 4 : 0);
  f.Triangle(polygon, int64_t(vertex[0]), int64_t(vertex[1]), int64_t(vertex[2]), bits);
}

// The visiting order of the drawn cells along one grid direction. Drawn cell j lies between grid lines
// Line(j) and Line(j + 1); cells [0, low) lie wholly before the eye's coordinate and are visited upwards,
// cells [high, n) wholly after it and are visited downwards, and a cell between them holds the eye and comes
// last: along any line of sight leaving the eye, the cells met later are visited earlier.
struct GridAxis {
  int64_t n, stride, last;
  int64_t low, high;

  int64_t Line(int64_t j) const { return std::min(j * stride, last); }
  int64_t CellAt(int64_t i) const {
    if (i < low) return i;
    if (i < low + (n - high)) return n - 1 - (i - low);
    return low;
  }
};

// values(line) is the coordinate of grid line line, strictly monotone; eye may be infinite.
template <typename Values>
GridAxis OrderAxis(int64_t lines, int64_t stride, double eye, Values values) {
  GridAxis a;
  a.last = lines - 1;
  a.stride = stride;
  a.n = (a.last + stride - 1) / stride;
  const double dir = values(a.last) > values(0) ? 1 : -1;
  a.low = 0;
  while (a.low < a.n && dir * (values(a.Line(a.low + 1)) - eye) <= 0) ++a.low;
  a.high = a.low;
  while (a.high < a.n && !(dir * (values(a.Line(a.high)) - eye) >= 0)) ++a.high;
  return a;
}

// Grid lines per drawn cell so that a drawn cell spans about a pixel: from the longer of the two projected
// boundary lines of the grid along that direction.
int64_t GridStride(const TVScale* s, const double from[2][3], const double to[2][3], int64_t cells) {
  double longest = 0;
  for (int e = 0; e < 2; ++e) {
    const double x[2] = {from[e][0], to[e][0]}, y[2] = {from[e][1], to[e][1]}, z[2] = {from[e][2], to[e][2]};
    double X[2], Y[2];
    TVApplyScale(s, x, y, z, 2, X, Y, nullptr);
    const double length = std::hypot(X[1] - X[0], Y[1] - Y[0]);
    if (std::isfinite(length)) longest = std::fmax(longest, length);
  }
  const double perPixel = double(cells) / longest;
  if (!(longest > 0) || !(perPixel >= 2)) return 1;
  return std::min<int64_t>(int64_t(perPixel), cells);
}

// Makes the element the context's current mesh, from the meshes read before or read now (checked as it is
// read: its vertex numbers are all scanned); false when it is no readable mesh.
bool UseReadMesh(TVDraw3dContext* c, const double* element) {
  c->meshElement = nullptr;
  for (int i = 0; i < TV_DRAW3D_MESH_SLOTS; ++i) {
    if (c->readElements[i] != element) continue;
    c->mesh = c->readMeshes[i];
    c->meshElement = element;
    return true;
  }
  if (!TVReadPolygons3(RefOf(element), &c->mesh)) return false;
  const int64_t slot = c->nextMeshSlot;
  c->nextMeshSlot = (slot + 1) % TV_DRAW3D_MESH_SLOTS;
  c->readElements[slot] = element;
  c->readMeshes[slot] = c->mesh;
  c->meshElement = element;
  return true;
}

}  // namespace

void TVInitDraw3dContext(TVDraw3dContext* context, const TVPlotCallbacks* callbacks, void* user) {
  *context = TVDraw3dContext{};
  context->callbacks = callbacks;
  context->user = user;
}

// --- Drawing ------------------------------------------------------------------------------------------------

void drawPoint3d(void* context, const double* element, const double*, int32_t, float x, float y, float) {
  const TVDraw3dContext* c = static_cast<const TVDraw3dContext*>(context);
  if (!c || !c->callbacks || !element) return;
  const TVElementRef ref = RefOf(element);
  if (IsCurve(ref.kind)) {
    TVStyle_struct style;
    ElementStyle(element, false, &style);
    const double px = x, py = y;
    TVDrawLineWithMarker(&px, &py, 1, &style, c->callbacks, c->user);
    return;
  }
  TVDrawLabelAt(ref, x, y, c->scratch, c->scratch ? c->scratchSize : 0, c->callbacks, c->user);
}

void drawSegment3d(void* context, const double* element, const double*, int32_t, const float x[2],
                   const float y[2], const float*, const int32_t*) {
  const TVDraw3dContext* c = static_cast<const TVDraw3dContext*>(context);
  if (!c || !c->callbacks || !c->callbacks->drawLines || !element) return;
  const int64_t kind = TVListInt(element[TV_EL_KIND_AT]);
  if (!IsCurve(kind) && kind != TV_EL_LINE3 && kind != TV_EL_POLYGONS3) return;
  TVStyle_struct style;
  ElementStyle(element, kind == TV_EL_LINE3, &style);
  if (style.flags & TV_STYLE_STEMS) style.lineStyle = '_';
  // Markers belong to the points, which are drawn in their own depth order.
  style.marker = 0;
  const double px[2] = {x[0], x[1]}, py[2] = {y[0], y[1]};
  c->callbacks->drawLines(px, py, 2, &style, c->user);
}

void drawTriangle3d(void* context, const double* element, const double* data, int32_t index, const float x[3],
                    const float y[3], const float*, const int32_t flags[3], int32_t front) {
  TVDraw3dContext* c = static_cast<TVDraw3dContext*>(context);
  if (!c || !c->callbacks || !c->callbacks->drawLines || !element) return;
  if (TVListInt(element[TV_EL_KIND_AT]) != TV_EL_POLYGONS3) return;
  if (c->meshElement != element && !UseReadMesh(c, element)) return;
  const TVPolygons3View& mesh = c->mesh;
  if (index < 0 || index >= mesh.polygons || mesh.k < 3) return;
  const double* material = data ? data : materialDefault;
  TVStyle_struct style;
  ElementStyle(element, false, &style);
  const double px[3] = {x[0], x[1], x[2]}, py[3] = {y[0], y[1], y[2]};
  if (mesh.flags & kMeshShadedFill) {
    TVStyle_struct fill = style;
    fill.lineWidth = 0;
    fill.lineStyle = 0;
    fill.marker = 0;
    fill.flags = TV_STYLE_FILL;
    fill.fillColor = PolygonColour(*c, mesh, index, Shade(*c, mesh, material, index, front));
    c->callbacks->drawLines(px, py, 3, &fill, c->user);
  } else if (mesh.flags & kMeshStyleFill) {
    c->callbacks->drawLines(px, py, 3, &style, c->user);
  }
  if (mesh.flags & (kMeshEdges | kMeshStyleEdges)) {
    double ex[4], ey[4];
    const int n = EdgePath(x, y, flags, ex, ey);
    // The edges are strokes over the fill.
    TVStyle_struct edges = style;
    edges.flags &= uint8_t(~TV_STYLE_FILL);
    edges.marker = 0;
    if (n >= 2) c->callbacks->drawLines(ex, ey, n, &edges, c->user);
  }
}

// --- Feeding ------------------------------------------------------------------------------------------------

void storeLines3d(const double* element, const double* X, const double* Y, const double* Z, int64_t count,
                  const TVStyle_struct* style, const double* material, Painter* painter) {
  if (static_cast<unsigned char>(style->lineStyle) >= 32 && count >= 2) {
    for (int64_t i = 0; i + 1 < count; ++i)
      PainterAddSegment(painter, element, material, int32_t(i), F(X[i]), F(Y[i]), F(Z[i]), F(X[i + 1]),
                        F(Y[i + 1]), F(Z[i + 1]));
  }
  if (style->marker != 0 && count >= 1) {
    for (int64_t i = 0; i < count; ++i)
      PainterAddPoint(painter, element, material, int32_t(i), F(X[i]), F(Y[i]), F(Z[i]));
  }
}

void TVFeedCurve3d(const TVElementRef& ref, const TVScene3dFeed& f) {
  TVCurveView view;
  if (!IsCurve(ref.kind) || !f.scale || !f.scale->is3d || !f.callbacks || !f.callbacks->drawLines) return;
  if (!TVReadCurve(ref, &view) || !f.scratch || f.scratchLength < 6) return;
  const int64_t m = view.m;
  // The points are projected a chunk at a time; consecutive chunks share a point, so that the segment
  // between them is fed once and the shared point's marker and stem once.
  const int64_t chunk = f.scratchLength / 3;
  double* X = f.scratch;
  double* Y = X + chunk;
  double* Z = Y + chunk;
  const double* z = ref.kind == TV_EL_POLYLINE3 ? view.extra : nullptr;
  const double* element = Header(ref);
  TVStyle_struct style;
  ElementStyle(element, false, &style);
  const bool stems = (style.flags & TV_STYLE_STEMS) != 0;
  TVStyle_struct stem = style;
  stem.lineStyle = '_';
  // A stem's foot gets no marker: the point's marker comes with the run.
  stem.marker = 0;
  TVStyle_struct lines = style, markers = style;
  lines.marker = 0;
  markers.lineStyle = 0;
  const double base = LogZ(f.scale) ? 1 : 0;
  for (int64_t from = 0; from < m;) {
    const int64_t count = std::min(chunk, m - from);
    TVApplyScale(f.scale, view.x + from, view.y + from, z ? z + from : nullptr, count, X, Y, Z);
    const int64_t fresh = from == 0 ? 0 : 1;  // points before it were fed with the previous chunk
    int64_t i = 0;
    while (i < count) {
      if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) {
        ++i;
        continue;
      }
      int64_t k = 0;
      while (i + k < count && std::isfinite(X[i + k]) && std::isfinite(Y[i + k])) ++k;
      const int64_t own = std::max(i, fresh);  // the run's points not fed before
      if (stems) {
        for (int64_t j = own; j < i + k; ++j) {
          double sx[2], sy[2], sz[2];
          TVApplyScale(f.scale, view.x + from + j, view.y + from + j, &base, 1, sx, sy, sz);
          sx[1] = X[j], sy[1] = Y[j], sz[1] = Z[j];
          storeLines3d(element, sx, sy, sz, 2, &stem, f.material, f.painter);
        }
      }
      storeLines3d(element, X + i, Y + i, Z + i, k, &lines, f.material, f.painter);
      if (own < i + k) storeLines3d(element, X + own, Y + own, Z + own, i + k - own, &markers, f.material, f.painter);
      i += k;
    }
    if (from + count >= m) break;
    from += count - 1;
  }
}

void TVDrawLine3dElement(const TVElementRef& ref, const TVScene3dFeed& f) {
  if (ref.kind != TV_EL_LINE3 || !f.scale || !f.callbacks || ref.n < TV_SHORT_STYLE_DOUBLES + 8) return;
  const double* q = ref.p + TV_SHORT_STYLE_DOUBLES;
  const double a1 = q[0], b1 = q[1], c1 = q[2], d1 = q[3];
  const double a2 = q[4], b2 = q[5], c2 = q[6], d2 = q[7];
  const double u[3] = {b1 * c2 - c1 * b2, c1 * a2 - a1 * c2, a1 * b2 - b1 * a2};
  const double ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
  const int axis = ax > ay && ax > az ? 0 : ay >= ax && ay > az ? 1 : 2;
  double lower[3], upper[3];
  TVXYZBounds(f.scale, &lower[0], &upper[0], &lower[1], &upper[1], &lower[2], &upper[2]);
  double x[2], y[2], z[2];
  for (int e = 0; e < 2; ++e) {
    const double L = e == 0 ? lower[axis] : upper[axis];
    // The other two coordinates solve both plane equations by Cramer's rule.
    if (axis == 0) {
      const double r1 = d1 - a1 * L, r2 = d2 - a2 * L;
      x[e] = L, y[e] = (r1 * c2 - c1 * r2) / u[0], z[e] = (b1 * r2 - r1 * b2) / u[0];
    } else if (axis == 1) {
      const double r1 = d1 - b1 * L, r2 = d2 - b2 * L;
      y[e] = L, x[e] = (r1 * c2 - c1 * r2) / -u[1], z[e] = (a1 * r2 - r1 * a2) / -u[1];
    } else {
      const double r1 = d1 - c1 * L, r2 = d2 - c2 * L;
      z[e] = L, x[e] = (r1 * b2 - b1 * r2) / u[2], y[e] = (a1 * r2 - r1 * a2) / u[2];
    }
    if (!std::isfinite(x[e]) || !std::isfinite(y[e]) || !std::isfinite(z[e])) return;
  }
  double X[2], Y[2], Z[2];
  TVApplyScale(f.scale, x, y, z, 2, X, Y, Z);
  TVStyle_struct style;
  ElementStyle(Header(ref), true, &style);
  style.marker = 0;
  if (f.scale->is3d) {
    storeLines3d(Header(ref), X, Y, Z, 2, &style, f.material, f.painter);
  } else if (f.callbacks->drawLines) {
    f.callbacks->drawLines(X, Y, 2, &style, f.user);
  }
}

void TVFeedMesh(const TVElementRef& ref, const TVScene3dFeed& f) {
  TVPolygons3View view;
  if (ref.kind != TV_EL_POLYGONS3 || !f.scale || !f.scale->is3d || !f.callbacks || !f.callbacks->drawLines) return;
  if (!TVReadPolygons3(ref, &view)) return;
  // Drawn straight, a grid mesh lies under everything the painter draws: only right when nothing else is in the
  // scene, or when there is no painter to draw anything else.
  if (f.draw && (f.aloneInScene || !f.painter)) {
    TVMeshGrid grid;
    if (f.again) {
      if (TVMeshGridOf(view, &grid)) return;
    } else if (TVDrawGridMesh(ref, f, drawTriangle3d, f.draw)) {
      ++f.draw->meshesDrawnAtOnce;
      return;
    }
  }
  const int64_t n = view.m, k = view.k;
  const int64_t length = f.scratch ? f.scratchLength : 0;
  const bool ears = k > 3 && (view.flags & TV_POLY3_EAR_CLIPPING);
  // Projected once when the vertices (and the ear clipping's work) fit beside each other.
  const bool projected = n <= length / 3 && !(ears && k > (length - 3 * n) / 6);
  double* X = projected ? f.scratch : nullptr;
  double* Y = projected ? X + n : nullptr;
  double* Z = projected ? Y + n : nullptr;
  if (projected) TVApplyScale(f.scale, view.x, view.y, view.z, n, X, Y, Z);
  double* work = projected ? Z + n : f.scratch;
  const bool earsFit = ears && k <= (projected ? (length - 3 * n) / 6 : length / 3);
  const MeshFeed feed = {Header(ref),
                         f.material,
                         f.painter,
                         (view.flags & TV_POLY3_KEEP_OPPOSITE) ? 1 : 0,
                         (view.flags & TV_POLY3_KEEP_MATCHING) ? 1 : 0,
                         X,
                         Y,
                         Z,
                         f.scale,
                         &view};
  for (int64_t q = 0; q < view.polygons; ++q) {
    const double* vertices = view.vertices + q * k;
    const int32_t polygon = int32_t(q);
    if (earsFit) {
      EarClip(feed, polygon, vertices, k, work);
      continue;
    }
    if (k < 3) continue;
    const int64_t first = TVGetVertexNumber(vertices);
    for (int64_t j = 1; j <= k - 2; ++j) {
      int32_t bits = 2;
      if (j == 1) bits |= 1;
      if (j == k - 2) bits |= 4;
      feed.Triangle(polygon, first, TVGetVertexNumber(vertices + j), TVGetVertexNumber(vertices + j + 1), bits);
    }
  }
}

// --- Grid meshes ---------------------------------------------------------------------------------------------

bool TVMeshGridOf(const TVPolygons3View& mesh, TVMeshGrid* grid) {
  if (mesh.k != 4 || (mesh.flags & TV_POLY3_EAR_CLIPPING) || mesh.polygons < 1) return false;
  const int64_t cols = TVGetVertexNumber(mesh.vertices + 3);
  if (cols < 2 || mesh.m % cols != 0) return false;
  const int64_t rows = mesh.m / cols;
  if (rows < 2 || mesh.polygons != (rows - 1) * (cols - 1)) return false;
  const double* v = mesh.vertices;
  for (int64_t r = 0; r + 1 < rows; ++r)
    for (int64_t c = 0; c + 1 < cols; ++c, v += 4) {
      const int64_t a = r * cols + c;
      if (TVGetVertexNumber(v) != a || TVGetVertexNumber(v + 1) != a + 1 || TVGetVertexNumber(v + 2) != a + cols + 1 ||
          TVGetVertexNumber(v + 3) != a + cols)
        return false;
    }
  auto strictlyMonotone = [](auto at, int64_t n) {
    const double dir = at(1) > at(0) ? 1 : -1;
    for (int64_t i = 0; i < n; ++i)
      if (!std::isfinite(at(i)) || (i > 0 && !(dir * (at(i) - at(i - 1)) > 0))) return false;
    return true;
  };
  if (!strictlyMonotone([&](int64_t c) { return mesh.x[c]; }, cols) ||
      !strictlyMonotone([&](int64_t r) { return mesh.y[r * cols]; }, rows))
    return false;
  for (int64_t r = 0; r < rows; ++r) {
    const double* x = mesh.x + r * cols;
    const double* y = mesh.y + r * cols;
    for (int64_t c = 0; c < cols; ++c)
      if (x[c] != mesh.x[c] || y[c] != y[0]) return false;
  }
  grid->rows = rows;
  grid->cols = cols;
  return true;
}

bool TVDrawGridMesh(const TVElementRef& ref, const TVScene3dFeed& f, PainterDrawTriangleFn drawTriangle,
                    void* context) {
  TVPolygons3View mesh;
  TVMeshGrid grid;
  const TVScale* s = f.scale;
  if (ref.kind != TV_EL_POLYGONS3 || !s || !s->is3d || !drawTriangle) return false;
  if (!TVReadPolygons3(ref, &mesh) || !TVMeshGridOf(mesh, &grid)) return false;
  const int64_t rows = grid.rows, cols = grid.cols;
  auto xAt = [&](int64_t c) { return mesh.x[c]; };
  auto yAt = [&](int64_t r) { return mesh.y[r * cols]; };

  // The eye in data coordinates; seen orthographically it lies at infinity towards the camera.
  const bool ortho = s->camOrthographic != 0;
  double eye[2];
  for (int a = 0; a < 2; ++a) {
    const double n = s->view[2][a];
    eye[a] = ortho ? (n < 0 ? -HUGE_VAL : HUGE_VAL) : s->camPosition[a] * s->aspect[a];
  }
  double lower[3], upper[3];
  TVXYZBounds(s, &lower[0], &upper[0], &lower[1], &upper[1], &lower[2], &upper[2]);
  const double zMid = std::isfinite(lower[2] + upper[2]) ? (lower[2] + upper[2]) / 2 : 0;
  const double x0 = xAt(0), x1 = xAt(cols - 1), y0 = yAt(0), y1 = yAt(rows - 1);
  const double alongRowsFrom[2][3] = {{x0, y0, zMid}, {x0, y1, zMid}},
               alongRowsTo[2][3] = {{x1, y0, zMid}, {x1, y1, zMid}};
  const double alongColsFrom[2][3] = {{x0, y0, zMid}, {x1, y0, zMid}},
               alongColsTo[2][3] = {{x0, y1, zMid}, {x1, y1, zMid}};
  const GridAxis C = OrderAxis(cols, GridStride(s, alongRowsFrom, alongRowsTo, cols - 1), eye[0], xAt);
  const GridAxis R = OrderAxis(rows, GridStride(s, alongColsFrom, alongColsTo, rows - 1), eye[1], yAt);

  const double* element = Header(ref);
  const int32_t keepOpposite = (mesh.flags & TV_POLY3_KEEP_OPPOSITE) ? 1 : 0;
  const int32_t keepMatching = (mesh.flags & TV_POLY3_KEEP_MATCHING) ? 1 : 0;
  const int32_t orientation = s->window[3] > s->window[2] ? 1 : 0;
  // The painter's triangle: culled by its winding, dropped with a coordinate not finite, edge k drawn with bit k.
  auto triangle = [&](int32_t polygon, const float (*P)[3], int a, int b, int c, int32_t bits) {
    const float x[3] = {P[a][0], P[b][0], P[c][0]}, y[3] = {P[a][1], P[b][1], P[c][1]};
    const float z[3] = {P[a][2], P[b][2], P[c][2]};
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(z[i])) return;
    const int32_t B = (x[1] - x[0]) * (y[2] - y[0]) >= (y[1] - y[0]) * (x[2] - x[0]) ? 1 : 0;
    const bool matching = B == orientation;
    if (!(matching ? keepMatching : keepOpposite)) return;
    int32_t flags[3];
    for (int k = 0; k < 3; ++k) flags[k] = (bits >> k) & 1 ? kPainterEdgeDrawn : kPainterEdgeHidden;
    drawTriangle(context, element, f.material, polygon, x, y, z, flags, matching ? 0 : 1);
  };
  for (int64_t i = 0; i < R.n; ++i) {
    const int64_t rc = R.CellAt(i);
    const int64_t r[2] = {R.Line(rc), R.Line(rc + 1)};
    for (int64_t j = 0; j < C.n; ++j) {
      const int64_t cc = C.CellAt(j);
      const int64_t c[2] = {C.Line(cc), C.Line(cc + 1)};
      // The corners in the polygon's order: (r0, c0), (r0, c1), (r1, c1), (r1, c0).
      const int64_t corner[4] = {r[0] * cols + c[0], r[0] * cols + c[1], r[1] * cols + c[1], r[1] * cols + c[0]};
      float P[4][3];
      for (int k = 0; k < 4; ++k) {
        double X, Y, Z;
        TVApplyScale(s, mesh.x + corner[k], mesh.y + corner[k], mesh.z + corner[k], 1, &X, &Y, &Z);
        P[k][0] = F(X), P[k][1] = F(Y), P[k][2] = F(Z);
      }
      const int32_t polygon = int32_t(r[0] * (cols - 1) + c[0]);
      // The half of the cell on the far side of its diagonal (r0, c0)-(r1, c1) from the view goes first.
      const double dx = xAt(c[1]) - xAt(c[0]), dy = yAt(r[1]) - yAt(r[0]);
      double tx, ty;
      if (ortho) {
        tx = -s->view[2][0] * s->aspect[0], ty = -s->view[2][1] * s->aspect[1];
      } else {
        tx = (xAt(c[0]) + xAt(c[1])) / 2 - eye[0], ty = (yAt(r[0]) + yAt(r[1])) / 2 - eye[1];
      }
      const bool firstHalfFar = (dx * ty - dy * tx) * (-dx * dy) > 0;
      if (firstHalfFar) {
        triangle(polygon, P, 0, 1, 2, 1 | 2);
        triangle(polygon, P, 0, 2, 3, 2 | 4);
      } else {
        triangle(polygon, P, 0, 2, 3, 2 | 4);
        triangle(polygon, P, 0, 1, 2, 1 | 2);
      }
    }
  }
  return true;
}

void TVFeedLabel3d(const TVElementRef& ref, const TVScene3dFeed& f) {
  if (ref.kind < TV_EL_TEXT || ref.kind > TV_EL_MATH3) return;
  if (!f.scale || !f.scale->is3d || !f.callbacks || !f.callbacks->drawText || !f.scratch || f.scratchLength < 3)
    return;
  const char* text;
  int64_t nBytes;
  if (!TVReadElementText(ref, &text, &nBytes)) return;
  const bool withZ = ref.kind == TV_EL_TEXT3 || ref.kind == TV_EL_MATH3;
  double* P = f.scratch;
  TVApplyScale(f.scale, ref.p, ref.p + 1, withZ ? ref.p + 2 : nullptr, 1, P, P + 1, P + 2);
  PainterAddPoint(f.painter, Header(ref), nullptr, 0, F(P[0]), F(P[1]), F(P[2]));
}

bool TVFeedScene3dElement(const TVElementRef& ref, TVScene3dFeed* f) {
  switch (ref.kind) {
    case TV_EL_POLYLINE: case TV_EL_POLYLINE_PARAM: case TV_EL_AREA: case TV_EL_POLYLINE3:
      TVFeedCurve3d(ref, *f);
      return true;
    case TV_EL_LINE3: TVDrawLine3dElement(ref, *f); return true;
    case TV_EL_POLYGONS3: TVFeedMesh(ref, *f); return true;
    case TV_EL_TEXT: case TV_EL_MATH: case TV_EL_TEXT3: case TV_EL_MATH3: TVFeedLabel3d(ref, *f); return true;
    case TV_EL_MATERIAL:
      if (ref.n >= 5) f->material = ref.p;
      return true;
    default: return false;
  }
}

// --- Scenes larger than the painter ---------------------------------------------------------------------------

namespace {

constexpr int32_t kMaxDepthBins = 1 << 16;

// A run of depth bins drawn by one or more walks.
struct Slab {
  int32_t from, to;
  int64_t count;  // primitives
};

// Bins grouped farthest first into slabs of at most budget primitives (a bin holding more is a slab alone);
// -1 when more than maxSlabs slabs are needed. walks receives the walks the slabs take, budget at a time.
int64_t PlanSlabs(const int64_t* histogram, int32_t bins, int64_t budget, Slab* slabs, int64_t maxSlabs,
                  int64_t* walks) {
  int64_t n = 0;
  *walks = 0;
  Slab open = {0, 0, 0};
  auto close = [&] {
    if (open.count == 0) return true;
    if (n == maxSlabs) return false;
    slabs[n++] = open;
    *walks += (open.count + budget - 1) / budget;
    open.count = 0;
    return true;
  };
  for (int32_t b = 0; b < bins; ++b) {
    const int64_t h = histogram[b];
    if (h == 0) continue;
    if (open.count > 0 && open.count + h > budget && !close()) return -1;
    if (open.count == 0) open.from = b;
    open.to = b;
    open.count += h;
  }
  return close() ? n : -1;
}

// Walks the segment's scene again into the painter, which keeps, counts or draws by its pass.
void FeedAgain(const double* list, int64_t length, int64_t start, const TVScene3dFeed& first) {
  TVScene3dFeed f = first;
  f.material = nullptr;
  f.again = true;
  PainterReset(f.painter);
  TVElementWalk walk;
  TVStartWalk(&walk, list, length, start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) TVFeedScene3dElement(ref, &f);
}

}  // namespace

int32_t TVRenderScene3d(const double* list, int64_t length, int64_t start, const TVScene3dFeed& feed) {
  Painter* p = feed.painter;
  if (!p) return kScene3dNoRoom;
  void* context = feed.draw;
  if (p->offered <= p->count) {
    // All of it was kept. Past kScene3dResolveMax primitives it is drawn in order of nearest depth, as a slab
    // that large is: however large the painter, one pass resolves no more than that.
    if (p->count > kScene3dResolveMax) {
      PainterRenderInDepthOrder(p, drawPoint3d, drawSegment3d, drawTriangle3d, context);
      return kScene3dDepthOrder;
    }
    PainterRender(p, drawPoint3d, drawSegment3d, drawTriangle3d, context);
    return kScene3dSorted;
  }
  PainterPass& pass = p->pass;
  pass = PainterPass{};
  pass.drawPoint = drawPoint3d, pass.drawSegment = drawSegment3d, pass.drawTriangle = drawTriangle3d;
  pass.context = context;
  if (p->capacity == 0) {
    // Not a record to sort with: the whole scene in the order fed.
    pass.mode = kPainterDrawSlab;
    pass.bins = 1;
    FeedAgain(list, length, start, feed);
    pass = PainterPass{};
    return kScene3dCoarse;
  }
  // Count the scene by nearest depth; the bins live in the object records until the plan is made.
  pass.mode = kPainterCount;
  pass.bins = int32_t(std::min<int64_t>(kMaxDepthBins, int64_t(p->capacity) * int64_t(sizeof(PainterObject)) / 8));
  pass.histogram = reinterpret_cast<int64_t*>(p->objects);
  std::fill(pass.histogram, pass.histogram + pass.bins, int64_t(0));
  pass.depthLow = p->nearestLow;
  const double range = double(p->nearestHigh) - double(p->nearestLow);
  pass.binsPerDepth = range > 0 && std::isfinite(range) ? double(pass.bins) / range : 0;
  FeedAgain(list, length, start, feed);
  const int64_t total = p->offered;

  Slab slabs[kScene3dMaxWalks + 2];
  // A quarter of the records stays free for the pieces the painter cuts while it resolves a slab. A painter of
  // at least four times kScene3dResolveMax records resolves no slab that large, so it fills up wholly.
  const int64_t budget = p->capacity >= 4 * kScene3dResolveMax ? int64_t(p->capacity)
                                                               : std::max<int64_t>(1, p->capacity - p->capacity / 4);
  int64_t walks = 0;
  int64_t n = PlanSlabs(pass.histogram, pass.bins, budget, slabs, kScene3dMaxWalks, &walks);
  const bool sorted = n >= 0 && walks <= kScene3dMaxWalks;
  if (!sorted) {
    // Two neighbouring slabs hold more than the coarse budget, so at most kScene3dMaxWalks + 1 are made.
    const int64_t coarse = std::max<int64_t>(1, (total + kScene3dMaxWalks / 2 - 1) / (kScene3dMaxWalks / 2));
    n = PlanSlabs(pass.histogram, pass.bins, coarse, slabs, kScene3dMaxWalks + 2, &walks);
    if (n < 0) slabs[0] = Slab{0, pass.bins - 1, total}, n = 1;
  }
  pass.histogram = nullptr;
  int32_t how = kScene3dSlabs;
  for (int64_t i = 0; i < n; ++i) {
    pass.binFrom = slabs[i].from;
    pass.binTo = slabs[i].to;
    if (!sorted) {
      pass.mode = kPainterDrawSlab;
      FeedAgain(list, length, start, feed);
      continue;
    }
    pass.mode = kPainterKeepSlab;
    pass.take = budget;
    for (pass.skip = 0; pass.skip < slabs[i].count; pass.skip += budget) {
      FeedAgain(list, length, start, feed);
      if (p->count <= kScene3dResolveMax) {
        PainterRender(p, drawPoint3d, drawSegment3d, drawTriangle3d, context);
      } else {
        PainterRenderInDepthOrder(p, drawPoint3d, drawSegment3d, drawTriangle3d, context);
        how = kScene3dDepthOrder;
      }
    }
  }
  pass = PainterPass{};
  PainterReset(p);
  return sorted ? how : kScene3dCoarse;
}
