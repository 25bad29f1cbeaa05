// The subplot renderer: one segment of a display list (its subplot-start element and what follows up to the
// next one) turned into calls on the drawing callbacks, in the one drawing order of a subplot: plot
// background (or the control panel's band), grids and overview, the elements and controls in list order, an
// open pop-up menu, then axes, custom ticks, title and the control panel's scroll marks. A 3-D subplot has
// the back faces of its box instead of background and grids, its scene drawn by the painter after the walk
// and the box's outline and labels over it (under it in perspective); the painter takes the second half of
// the scratch area. A scene larger than the painter is drawn in slabs of depth (TVRenderScene3d); a scratch
// with no room for a painter at all is said in the middle of the drawable area ("3-D scene not drawn: too
// little memory") rather than left as an empty box.
#pragma once
#include <cstdint>
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_controls.h"
#include "render/tv_plot_callbacks.h"

// Gives the scale its character sizes (the digit "0" measured in the tick, label and title fonts; 10 by 12
// without drawMeasureText) and its window margins (the table's plot margins; 4, 1, 1.5, 1.5 without a table).
void TVChangeCharSizeWithPlotCB(TVScale* scale, const TVStyleTable* styles, const TVPlotCallbacks* callbacks,
                                void* user);

// Draws the segment whose subplot start is at *index and leaves *index at the element after the segment;
// true when the list goes on after it. styles null: defStyles; a style-table element anywhere in the segment
// replaces them for the whole call. scratch (scratchLength doubles) is lent for the call and overwritten.
// controls are the control metrics (null: the controls' vector look); editing is the instance's text-field
// editing state (TV_EDIT_WORDS words, tv_render_panel.h), or null. With contentOff, or a scale whose
// drawable area is empty, nothing is drawn (an empty area still shows its title), yet fonts are selected and
// measured and the control panel is laid out. Only the legend, control and tab-stop slots in the list and
// the scale's character sizes, margins, alternate-scale switch and control-panel scroll state are written;
// the switch is off on return.
bool TVRenderPlot(double* list, int64_t length, double* scratch, int64_t scratchLength, TVScale* scale,
                  int64_t* index, const TVStyleTable* styles, const TVControlMetrics* controls, bool highlight,
                  const int64_t* editing, bool contentOff, const TVPlotCallbacks* callbacks, void* user);
