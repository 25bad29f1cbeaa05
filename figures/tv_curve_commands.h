// The curve and shape commands of the language (plot, plot3, polar, area, line, line3, circle, activeregion,
// quiver) as workers on an open display list. The runtime's rows find the list and the subplot and call them.
//
// A worker takes its nIn arguments from the engine stack (the first deepest), checks and decodes them, and
// appends its elements at *position. Nothing is written before every check and room test has passed, and
// *position moves only on success, so a failing command leaves the list as it was. On success the arguments
// are removed.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"

struct TVCommandTarget {
  TVScale* scale;               // the scale of the subplot receiving the elements
  double* list;                 // the open list
  int64_t capacity;             // doubles the list may hold
  int64_t* position;            // write position
  const TVStyleTable* styles;   // the instance's table; null: the initial record is the default style
};

int TVXF_Plot(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool is3d);
int TVXF_Polar(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_Area(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_Line(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool is3d);
int TVXF_Circle(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_ActiveRegion(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_Quiver(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);

// The common start of the commands that take a style: class objects refused (47), the id named argument
// taken into *id (-1 without one), named plot options gathered into a style structure after the positional
// arguments, any other named argument refused (130). *n follows the arguments left.
int TVCommandPrologue(ZIAContext* ctx, int64_t* n, double* id);
// The id named argument, when there is one, taken into *id (and *named set when named is given); *n follows.
int TVPopIdArgument(ZIAContext* ctx, int64_t* n, double* id, bool* named = nullptr);
// The stack depth of argument k (0 the first) among n.
inline int64_t TVArgDepth(int64_t n, int64_t k) { return n - 1 - k; }
// Exactly `count` doubles fit after the position, the subplot start included when the list is empty.
bool TVFitsAfter(const TVCommandTarget* t, int64_t position, int64_t count);
// The answer of a command whose count doubles do not fit after position: 10001, with the engine's shortfall
// set to the list up to position and the count (should the list have to move to grow), so that one growth
// of the memory makes room for the element.
int TVPlotOverflow(ZIAContext* ctx, int64_t position, int64_t count);
