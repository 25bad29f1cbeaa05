// The box of a 3-D subplot: its three faces away from the viewer with their grid lines and ticks, drawn
// under the scene, and its outline with tick labels and axis names beside the outer edges.
#pragma once
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"
#include "render/tv_layout.h"
#include "render/tv_plot_callbacks.h"

// The box geometry: the limits, the corner farthest from the viewer (back) and the nearest (front), and
// the outline hexagon through the six other corners, closed (7 points), projected: x[7], y[7], depth[7]. A
// corner that projects to NaN takes the pixel of the one before it (the first that of the sixth, else 0, 0).
void calcBounds(const TVScale* scale, double minima[3], double maxima[3], double back[3], double front[3],
                double outline[21]);

// Before the scene: the outline filled in the background style, the three edges through the back corner
// and, by the scale's tick and grid options, tick marks and grid lines on the back faces.
void TVDrawBackAxis3d(const TVScale* scale, const TVStyle_struct* axisStyle, const TVStyle_struct* gridStyle,
                      const TVStyle_struct* backgroundStyle, const TVPlotCallbacks* callbacks, void* user);
// The outline in the axis style, then (with drawText) the tick labels and axis names of the axes whose label
// option is on, beside the box edges nearest the viewer: TVDrawBoxOutline3d, then TVDrawAxisLabels3d.
// gridStyle is not used.
void TVDrawForeAxis3d(const TVScale* scale, const TVStyle_struct* axisStyle, const TVStyle_struct* gridStyle,
                      const TVPlotCallbacks* callbacks, void* user);
void TVDrawBoxOutline3d(const TVScale* scale, const TVStyle_struct* axisStyle, const TVPlotCallbacks* callbacks,
                        void* user);
// The tick labels (roles xtick, ytick, ztick) and axis names (xtitle, ytitle, ztitle) laid out into the record,
// measured in the current font, in which they are drawn: each stays within the subplot's outer window (a tick
// label that would reach past it is left out, a name is shortened with an ellipsis to end at its edge, left out
// when even that does not fit) and clear of the subplot's title and legend texts already in the record.
// Settling the record then keeps no two of them overlapping, labels before names. Nothing is drawn.
void TVLayOutAxisTexts3d(const TVScale* scale, const TVPlotCallbacks* callbacks, void* user,
                         TVSubplotLayout* record);
constexpr uint32_t kTVBoxTextRoles =
    TVRoleBit(TVTextRole::kXTick) | TVRoleBit(TVTextRole::kYTick) | TVRoleBit(TVTextRole::kZTick) |
    TVRoleBit(TVTextRole::kXTitle) | TVRoleBit(TVTextRole::kYTitle) | TVRoleBit(TVTextRole::kZTitle);
// The labels and names laid out into a record of their own, settled and drawn from it.
void TVDrawAxisLabels3d(const TVScale* scale, const TVPlotCallbacks* callbacks, void* user);
