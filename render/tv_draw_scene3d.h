// 3-D scenes: the feeders that project the elements of a 3-D subplot through its camera and hand points,
// segments and triangles to the painter (tv_scene3d.h), and the three drawing functions through which the
// painter puts them on the host's callbacks, farthest first: markers and labels, line segments, and mesh
// triangles shaded by the material and the lights.
#pragma once
#include <cstddef>
#include <cstdint>
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_plot_callbacks.h"
#include "render/tv_scene3d.h"

// Meshes whose reading a drawing context keeps.
constexpr int TV_DRAW3D_MESH_SLOTS = 4;

// What the drawing functions need besides the primitive.
struct TVDraw3dContext {
  const TVPlotCallbacks* callbacks;
  void* user;
  const double* colormap;  // c red, then c green, then c blue components in 0..1; null without a colour map
  int64_t colormapLength;  // c
  const double* lights;    // six doubles per light: direction x, y, z, red, green, blue; null: no lighting
  int64_t lightCount;
  void* scratch;           // lent to math labels
  int64_t scratchSize;     // bytes
  // The mesh whose payload was read last, so that its triangles read it once.
  const double* meshElement;
  TVPolygons3View mesh;
  int64_t meshesDrawnAtOnce;  // grid meshes drawn straight by the feeder (TVFeedMesh), not by the painter
  // The last meshes read, so that meshes whose triangles are drawn interleaved (in depth order) are each
  // read once; a slot with a null element is empty, slots are taken in turn.
  const double* readElements[TV_DRAW3D_MESH_SLOTS];
  TVPolygons3View readMeshes[TV_DRAW3D_MESH_SLOTS];
  int64_t nextMeshSlot;
};
static_assert(offsetof(TVDraw3dContext, user) == 8 && offsetof(TVDraw3dContext, colormap) == 16);
static_assert(offsetof(TVDraw3dContext, colormapLength) == 24 && offsetof(TVDraw3dContext, lights) == 32);
static_assert(offsetof(TVDraw3dContext, lightCount) == 40 && offsetof(TVDraw3dContext, scratch) == 48);
static_assert(offsetof(TVDraw3dContext, scratchSize) == 56 && offsetof(TVDraw3dContext, meshElement) == 64);
static_assert(offsetof(TVDraw3dContext, readElements) == 160 && offsetof(TVDraw3dContext, readMeshes) == 192);
static_assert(offsetof(TVDraw3dContext, nextMeshSlot) == 512 && sizeof(TVDraw3dContext) == 520);

// Ambient 0.2, diffuse 0.8, specular 1, specular exponent 3, specular colour mix 1: the material of
// triangles without one.
extern const double materialDefault[5];

// Clears the mesh cache; the other fields are the caller's.
void TVInitDraw3dContext(TVDraw3dContext* context, const TVPlotCallbacks* callbacks, void* user);

// The painter's drawing functions; context is a TVDraw3dContext, element the display-list element (its
// header) the primitive comes from.
// Markers of curves (kinds 1, 2, 4, 15), text (61, 63) and math (62, 64) at the point.
void drawPoint3d(void* context, const double* element, const double* data, int32_t index, float x, float y,
                 float z);
// Kinds 1, 2, 4, 15, 16, 17: the segment in the element's style, solid for stems; never a marker.
void drawSegment3d(void* context, const double* element, const double* data, int32_t index, const float x[2],
                   const float y[2], const float z[2], const int32_t flags[2]);
// Kind 17: the triangle filled (flag 0x400: by the shaded colour of its polygon; 0x800: in the element's
// style) and its drawn edges stroked (0x100, 0x200) in the element's style. data is the material, null for
// materialDefault.
void drawTriangle3d(void* context, const double* element, const double* data, int32_t index, const float x[3],
                    const float y[3], const float z[3], const int32_t flags[3], int32_t front);

// The state of one walk over a 3-D segment: the scale, the painter, the current material (the payload of
// the last material element met, null before it) and the scratch area for projected coordinates.
struct TVScene3dFeed {
  const TVScale* scale;
  Painter* painter;
  const double* material;
  double* scratch;
  int64_t scratchLength;  // doubles
  const TVPlotCallbacks* callbacks;
  void* user;
  // Set by the renderer: the drawing state of the scene, through which a grid mesh is drawn straight (null:
  // every mesh goes to the painter), and whether the mesh is the scene's only element.
  TVDraw3dContext* draw;
  bool aloneInScene;
  // A later walk over the same scene (TVRenderScene3d): a grid mesh that the first walk drew straight is
  // passed over.
  bool again = false;
};

// A mesh over a regular grid of rows by cols vertices: vertex (r, c) numbered r cols + c, its x depending on
// the column alone and y on the row alone, each strictly monotone and finite, and polygon r (cols - 1) + c
// the quadrilateral (r, c), (r, c + 1), (r + 1, c + 1), (r + 1, c).
struct TVMeshGrid {
  int64_t rows, cols;
};
// Whether the polygons form such a grid (false for ear-clipped polygons).
bool TVMeshGridOf(const TVPolygons3View& mesh, TVMeshGrid* grid);

// Draws a grid mesh without the painter: the cells are visited farthest first by the grid's order as seen
// from the camera (rows, then columns, away from the eye's footprint; the two triangles of a cell by the side
// of its diagonal the view comes from), each as the painter would hand its two triangles to drawTriangle.
// When many cells fall in one pixel along a grid direction only every stride-th grid line is drawn, so that
// drawn cells span about a pixel; a merged cell takes the colour and shade of its first polygon. The projected
// vertices use two grid rows of the feed's scratch (or are projected one by one). False when the element is
// not a grid mesh in a 3-D view; nothing is drawn then.
bool TVDrawGridMesh(const TVElementRef& ref, const TVScene3dFeed& feed, PainterDrawTriangleFn drawTriangle,
                    void* context);

// One segment per consecutive pair of points when the style has a visible line style (index: the pair's
// first point), one point per point when it has a marker.
void storeLines3d(const double* element, const double* X, const double* Y, const double* Z, int64_t count,
                  const TVStyle_struct* style, const double* material, Painter* painter);

// Kinds 1, 2, 4, 15 in a 3-D view: each run of finite points as segments and markers, stems (style flag
// 0x20) down to z = 0 (1 on a logarithmic z axis). The points are projected through the scratch a chunk at a
// time (at least two points must fit). Skipped without drawLines.
void TVFeedCurve3d(const TVElementRef& ref, const TVScene3dFeed& feed);
// Kind 16, the line where two planes meet, between the scale's limits on the axis along which it runs most:
// fed to the painter in a 3-D view, drawn with drawLines in a 2-D view. Nothing for parallel planes.
void TVDrawLine3dElement(const TVElementRef& ref, const TVScene3dFeed& feed);
// Kind 17 in a 3-D view: every polygon as triangles (a fan, or ear clipping with flag 4 for more than three
// vertices) with the current material. Skipped without drawLines. The vertices are projected once into the
// scratch when they fit, else each time a triangle uses them; a polygon whose ear clipping needs more than
// the scratch is cut as a fan. With a drawing state in the feed a grid mesh is drawn straight instead
// (TVDrawGridMesh) when it is alone in the scene, or when there is no painter to draw anything else; among
// other objects it goes to the painter however little room that has, so that its depth order with them does
// not depend on the scratch.
void TVFeedMesh(const TVElementRef& ref, const TVScene3dFeed& feed);
// Kinds 61 to 64 in a 3-D view: one point at the anchor (z 0 for kinds 61 and 62). Nothing without drawText.
void TVFeedLabel3d(const TVElementRef& ref, const TVScene3dFeed& feed);
// The feeder of the element's kind in a 3-D view (kind 18 becomes the current material); false for kinds
// that are not part of a 3-D scene.
bool TVFeedScene3dElement(const TVElementRef& ref, TVScene3dFeed* feed);

// How TVRenderScene3d drew the scene.
enum : int32_t {
  kScene3dSorted = 0,  // by the painter in one pass (also an empty scene)
  kScene3dSlabs = 1,       // in slabs of nearest depth, farthest first, each sorted by the painter
  kScene3dDepthOrder = 2,  // in order of nearest depth, unresolved: in slabs as large as the painter, or whole
                           // when all of it fits the painter but is more than kScene3dResolveMax
  kScene3dCoarse = 3,      // in slabs of nearest depth, each in the order fed: sorting would take too many walks
  kScene3dNoRoom = 4,      // no painter: nothing but grid meshes drawn straight
};

// Draws the painter's scene after the walk that fed it (feed as that walk used it, the segment's list from
// its subplot start). A scene the painter holds whole is resolved by it up to kScene3dResolveMax primitives
// and drawn in order of nearest depth past that (kScene3dDepthOrder). When the painter ran out of room the
// scene is walked again: once to count the primitives by nearest depth, then once per slab of depth bins
// holding at most three quarters of the capacity, or all of it for a painter of at least four times
// kScene3dResolveMax records (a bin holding more is drawn a slab's share at a time, in feed order), the slabs
// farthest first. Order within a slab is the painter's; across slabs it is that of
// the nearest depths, so objects whose depth ranges overlap a slab boundary are not cut against each other. A
// slab of more than kScene3dResolveMax primitives is drawn in order of nearest depth without the painter's
// conflict resolution.
// Past kScene3dMaxWalks walks the slabs grow to fit that many and are drawn in feed order (kScene3dCoarse).
// Uses feed.draw as the drawing functions' context.
constexpr int64_t kScene3dMaxWalks = 32;
// The most primitives the painter resolves at once in a slab: its conflict scan grows with the square of what
// it holds. A larger slab is drawn in order of nearest depth alone (kScene3dDepthOrder).
constexpr int64_t kScene3dResolveMax = 4096;
int32_t TVRenderScene3d(const double* list, int64_t length, int64_t start, const TVScene3dFeed& feed);
