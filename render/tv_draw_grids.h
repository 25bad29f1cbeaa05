// Reference grids and lines of control-design plots, drawn in data coordinates of a 2-D subplot: curves of
// constant damping ratio and natural frequency in the z plane (discrete time) and the s plane (continuous
// time), the unit circle, the closed-loop magnitude and phase circles of the Nyquist plane and the closed-loop
// magnitude contours of the Nichols chart (open-loop phase in radians along x, open-loop magnitude as a ratio
// along y).
//
// Curves go to drawLines in runs of finite pixel points, each point brought within 100 drawable-window sizes
// of the origin; circles go to drawEllipse, those too large for the host as the polyline of their part near
// the window. Each function returns at once without the callback it needs and keeps nothing between calls.
// Values that are not numbers, and damping ratios without a real angle, draw nothing.
#pragma once
#include <cstdint>
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"

// The circle of radius 1 around the origin; nothing on a logarithmic axis.
void TVDrawUnitCircle(const TVScale* scale, const TVStyle_struct* style, const TVPlotCallbacks* callbacks,
                      void* user);

// z plane: the curve of natural frequency w (radians per sample) from damping 0 on the unit circle to
// damping 1 on the real axis, and its mirror image.
void TVDrawZFreq(const TVScale* scale, const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user,
                 double w);
// z plane: the spiral of damping d from 1 to the negative real axis, in runs of 15 steps of 0.05 radians,
// each followed by its mirror image; the segment 0..1 for d = 1; nothing outside 0..1.
void TVDrawZDamp(const TVScale* scale, const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user,
                 double d);
// The unit circle; with full, the damping spirals k / dampings below 0.9999 and the frequency curves
// k pi / frequencies up to pi.
void TVDrawZGrid(const TVScale* scale, int64_t dampings, int64_t frequencies, const TVStyle_struct* style,
                 bool full, const TVPlotCallbacks* callbacks, void* user);

// s plane: the circle of natural frequency wn around the origin.
void TVDrawSFreq(const TVScale* scale, const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user,
                 double wn);
// s plane: the two rays of damping d from the origin to the left edge of the view (nothing when the view
// has no negative x); d = 0 is the imaginary axis across the drawable window. Nothing for |d| > 1.
void TVDrawSDamp(const TVScale* scale, const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user,
                 double d);
// The imaginary axis; with full, the damping rays k / dampings below 0.9999 and frequency circles at
// k e / frequencies, e the smallest pi times a power of ten not below the visible |x minimum|.
void TVDrawSGrid(const TVScale* scale, int64_t dampings, int64_t frequencies, const TVStyle_struct* style,
                 bool full, const TVPlotCallbacks* callbacks, void* user);

// Nyquist plane: the unit circle and the real axis; with full, the closed-loop magnitude circles (-20 to
// 20 dB), the 0-dB line Re L = -1/2 and the closed-loop phase circles whose radius suits the limits.
void TVDrawHallGrid(const TVScale* scale, const TVStyle_struct* style, bool full, const TVPlotCallbacks* callbacks,
                    void* user);

// Nichols chart: the contour of closed-loop magnitude M (M > 0), repeated every 2 pi of phase over the
// visible phases (at most five copies).
void TVDrawNicholsMagnitude(const TVScale* scale, const TVStyle_struct* style, const TVPlotCallbacks* callbacks,
                            void* user, double M);
// The phase lines -pi, -3 pi, ..., -9 pi and the magnitude-1 line; with full, the contours 4, 2, sqrt 2, 1,
// 1 / sqrt 2, 1/2 and 1/4.
void TVDrawNicholsGrid(const TVScale* scale, const TVStyle_struct* style, bool full,
                       const TVPlotCallbacks* callbacks, void* user);

// A grid element (kinds 49 to 52, drawn only when the scale's grid level asks for a grid, full with the
// full-grid level) or a single reference line (53 to 56 and 59, value p[4]), its short style unpacked over
// gridStyle. Nothing in a 3-D subplot or for a payload too short; false for other kinds.
bool TVDrawControlGridElement(const TVElementRef& ref, const TVScale* scale, const TVStyle_struct* gridStyle,
                              const TVPlotCallbacks* callbacks, void* user);
