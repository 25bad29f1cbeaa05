/*
 * Turns the axis limits and camera settings in a TVScale into a view matrix and pixel factors, and
 * moves that camera. TVCalc3dView does the central work: it fills in the settings still flagged
 * automatic, builds the view from position, target and up vector, then derives the scaling. The
 * functions that move the camera change those settings, clear the matching automatic flag so that
 * the next calculation does not overwrite them, and recalculate. Some also calculate beforehand,
 * because they start from automatic values or from the view's right-hand axis. The plain setters
 * for automatic flags do not recalculate, so their effect appears at the next TVCalc3dView.
 */
#include <cmath>

#include "figures/tv_scale.h"

namespace {

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const double* a) { return std::sqrt(Dot(a, a)); }
void Cross(const double* a, const double* b, double* out) {
  double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  out[0] = c[0], out[1] = c[1], out[2] = c[2];
}
void Scale(double* a, double k) { a[0] *= k, a[1] *= k, a[2] *= k; }
// The result is built in r first, so out may be the same array as v, as in Turn.
void Apply(const double m[9], const double* v, double* out) {
  double r[3] = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                 m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
  out[0] = r[0], out[1] = r[1], out[2] = r[2];
}
// v = R v about axis, optionally around a centre.
void Turn(const double* axis, double angle, const double* centre, double* v) {
  double m[9];
  RotAroundVector(axis, m, angle);
  double d[3] = {v[0] - (centre ? centre[0] : 0), v[1] - (centre ? centre[1] : 0), v[2] - (centre ? centre[2] : 0)};
  Apply(m, d, d);
  for (int i = 0; i < 3; ++i) v[i] = (centre ? centre[i] : 0) + d[i];
}

bool AxisUsed(const TVScale* s, int a) { return s->state[a] >= TV_LIMITS_AUTO; }

// The point's pixel coordinates through the current view, whatever the 3-D flag says.
void Project(const TVScale* s, const double* data, double* px, double* py) {
  const double(*v)[4] = s->view;
  double p[3] = {data[0] * s->invAspect[0], data[1] * s->invAspect[1], data[2] * s->invAspect[2]};
  double w = v[2][0] * p[0] + v[2][1] * p[1] + v[2][2] * p[2] + v[2][3];
  // The third view row points from the target back to the camera, so points in front have negative
  // w. At zero or above, a point is level with the camera or behind it and has no image.
  if (!s->camOrthographic && w >= 0) {
    *px = *py = NAN;
    return;
  }
  // The orthographic view stores -1 here, which cancels the minus signs below and leaves a scale
  // that does not depend on depth.
  double t = s->camOrthographic ? v[2][3] : w;
  *px = s->xOffset - (v[0][0] * p[0] + v[0][1] * p[1] + v[0][2] * p[2] + v[0][3]) * s->xFactor / t;
  *py = s->yOffset - (v[1][0] * p[0] + v[1][1] * p[1] + v[1][2] * p[2] + v[1][3]) * s->yFactor / t;
}

}  // namespace

// Rounds to a whole number from 5 up; below that, it takes the first listed ratio within 0.05. So
// 1.23 becomes 1.2, the earlier entry, though 1.25 is nearer, and 2.7 stays as it is.
double roundFactor(double x) {
  if (x >= 5) return std::floor(x + 0.5);
  static const double simple[] = {1, 1.2, 1.25, 4.0 / 3, 1.5, 5.0 / 3, 1.75, 2, 2.25, 2.5, 3, 3.5, 4, 4.5};
  for (double v : simple)
    if (std::fabs(x - v) < 0.05) return v;
  return x;
}

void RotAroundVector(const double axis[3], double matrix[9], double angle) {
  double u[3] = {axis[0], axis[1], axis[2]};
  double length = Norm(u);
  // Written as a negated test so that a NaN length also falls back to the z axis.
  if (!(length >= 2.220446049250313e-15)) {
    u[0] = 0, u[1] = 0, u[2] = 1;
  } else {
    Scale(u, 1 / length);
  }
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
  double v[3];
  // Crossing with the x or y axis, whichever u leans on less, keeps the product from vanishing.
  Cross(std::fabs(u[1]) > std::fabs(u[0]) ? ex : ey, u, v);
  Scale(v, 1 / Norm(v));
  double w[3];
  Cross(u, v, w);
  double c = std::cos(angle), sn = std::sin(angle);
  // With u, v, w as a right-handed frame, the part along u is kept and v turns towards w. About
  // the z axis, a quarter turn takes x to y. The matrix is stored row by row.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      matrix[3 * i + j] = u[i] * u[j] + c * (v[i] * v[j] + w[i] * w[j]) + sn * (w[i] * v[j] - v[i] * w[j]);
}

void TVCalc3dView(TVScale* s) {
  const double* win = s->window;
  double W = win[1] - win[0];
  double H = std::fabs(win[2] - win[3]);
  if (s->displayOptions & TV_OPT_FRAME) {
    H -= 2 * s->margins[3] * std::fabs(s->charHeight);
    W -= 2 * s->margins[0] * s->charWidth;
  }
  double D[3];
  for (int a = 0; a < 3; ++a) D[a] = AxisUsed(s, a) ? s->upper[a] - s->lower[a] : 0;
  if (s->camAutoAspect) {
    // An unused axis has range 0, which makes m 0 and all three aspects 1. With ranges 10, 20 and
    // 45 the aspects are 1, 2 and 4.5, so the scaled box is 10 on each side.
    double m = std::fmin(D[0], std::fmin(D[1], D[2]));
    for (int a = 0; a < 3; ++a) {
      bool unit = !(m > 0) || (s->kind & TV_KIND_EQUAL_UNITS) || !AxisUsed(s, a);
      s->aspect[a] = unit ? 1 : roundFactor(D[a] / m);
    }
  }
  for (int a = 0; a < 3; ++a) s->invAspect[a] = 1 / s->aspect[a];
  double sum = 0;
  for (int a = 0; a < 3; ++a)
    if (AxisUsed(s, a)) sum += (D[a] / s->aspect[a]) * (D[a] / s->aspect[a]);
  // R is the diagonal of the scaled box; 1 stands in for an empty box because R is a divisor
  // below.
  double R = sum > 0 ? std::sqrt(sum) : 1;
  bool ortho = s->camOrthographic != 0;
  if (s->camFlags & TV_CAM_AUTO_TARGET) {
    for (int a = 0; a < 3; ++a)
      s->camTarget[a] = AxisUsed(s, a) ? (s->lower[a] + s->upper[a]) / 2 / s->aspect[a] : 0;
  }
  if (s->camFlags & TV_CAM_AUTO_POSITION) {
    const double dir[3] = {-3, -2, 1};
    // In orthographic mode the position is only a direction, so neither target nor box size
    // enters.
    for (int a = 0; a < 3; ++a) s->camPosition[a] = ortho ? dir[a] : s->camTarget[a] + 2.6 * R * dir[a];
  }
  if (s->camFlags & TV_CAM_AUTO_UP) {
    s->camUp[0] = 0, s->camUp[1] = 0, s->camUp[2] = 1;
  }
  double n[3];
  for (int a = 0; a < 3; ++a) n[a] = ortho ? s->camPosition[a] : s->camPosition[a] - s->camTarget[a];
  Scale(n, 1 / Norm(n));
  double r[3];
  Cross(s->camUp, n, r);
  // The right vector vanishes when up is parallel to the viewing direction. Either substitute is
  // perpendicular to n, and the test on up picks the one that does not vanish as well.
  if (1 / Norm(r) > 450359962737049.6) {
    const double* up = s->camUp;
    if (std::fabs(up[2]) > std::fabs(up[0]) + std::fabs(up[1])) {
      r[0] = n[2], r[1] = 0, r[2] = -n[0];
    } else {
      r[0] = -n[1], r[1] = n[0], r[2] = 0;
    }
  }
  Scale(r, 1 / Norm(r));
  double sv[3];
  Cross(n, r, sv);
  // The translation puts this point at the origin of the view: the camera in perspective, the
  // target otherwise.
  const double* X = ortho ? s->camTarget : s->camPosition;
  const double* rows[3] = {r, sv, n};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) s->view[i][j] = rows[i][j];
    s->view[i][3] = -Dot(rows[i], X);
  }
  if (ortho) s->view[2][3] = -1;
  s->view[3][0] = s->view[3][1] = s->view[3][2] = 0;
  s->view[3][3] = 1;
  s->xOffset = (win[0] + win[1]) / 2;
  s->yOffset = (win[2] + win[3]) / 2;
  if (s->camFlags & TV_CAM_AUTO_ZOOM) s->camZoom = 1;
  double distance = 1;
  if (!ortho) {
    double d[3] = {s->camPosition[0] - s->camTarget[0], s->camPosition[1] - s->camTarget[1],
                   s->camPosition[2] - s->camTarget[2]};
    distance = Norm(d);
  }
  // The distance cancels the division by depth in Project, so at the target's depth a length of R
  // spans the smaller window side times the zoom.
  s->xFactor = std::fmin(W, H) * s->camZoom * distance / R;
  // Keeps the view's upward direction pointing towards win[2], whichever way the window runs.
  s->yFactor = win[2] < win[3] ? -s->xFactor : s->xFactor;
  if (s->camFlags & TV_CAM_FILL) {
    double mx = 0, my = 0;
    for (int c = 0; c < 8; ++c) {
      // The bits of c choose the limits: c = 5 takes upper x, lower y and upper z.
      double corner[3] = {c & 1 ? s->upper[0] : s->lower[0], c & 2 ? s->upper[1] : s->lower[1],
                          c & 4 ? s->upper[2] : s->lower[2]};
      double px, py;
      Project(s, corner, &px, &py);
      mx = std::fmax(mx, std::fabs(px - s->xOffset));  // fmax passes over NaN
      my = std::fmax(my, std::fabs(py - s->yOffset));
    }
    // The corner farthest from the centre must just fit. With W 400, H 300, mx 100 and my 50, the
    // candidates are 2 and 3, so both factors double.
    double k = std::fmin(W / 2 / mx, H / 2 / my);
    if (mx > 0 && my > 0 && std::isfinite(k)) {
      s->xFactor *= k;
      s->yFactor *= k;
    }
  }
}

void TVCamGet(const TVScale* s, bool* autoTarget, bool* autoView, bool* autoUp, bool* perspective) {
  if (autoTarget) *autoTarget = (s->camFlags & TV_CAM_AUTO_TARGET) != 0;
  if (autoView) *autoView = (s->camFlags & TV_CAM_AUTO_POSITION) != 0;
  if (autoUp) *autoUp = (s->camFlags & TV_CAM_AUTO_UP) != 0;
  if (perspective) *perspective = s->camOrthographic == 0;
}

namespace {
void SetFlag(TVScale* s, int64_t flag, bool on) { s->camFlags = on ? s->camFlags | flag : s->camFlags & ~flag; }
}  // namespace

void TVCamSetAutoTarget(TVScale* s, bool on) { SetFlag(s, TV_CAM_AUTO_TARGET, on); }
void TVCamSetAutoView(TVScale* s, bool on) { SetFlag(s, TV_CAM_AUTO_POSITION, on); }
void TVCamSetAutoUpVector(TVScale* s, bool on) { SetFlag(s, TV_CAM_AUTO_UP, on); }
bool TVCamIsPerspective(const TVScale* s) { return s->camOrthographic == 0; }

// Moving target and position together keeps the viewing direction. An orthographic position is a
// direction and stays put, so positionOnly then moves nothing.
void TVCamDolly(TVScale* s, const double v[3], bool positionOnly) {
  if (!positionOnly) {
    for (int a = 0; a < 3; ++a) s->camTarget[a] += v[a];
    SetFlag(s, TV_CAM_AUTO_TARGET, false);
  }
  if (!s->camOrthographic) {
    for (int a = 0; a < 3; ++a) s->camPosition[a] += v[a];
    SetFlag(s, TV_CAM_AUTO_POSITION, false);
  }
  TVCalc3dView(s);
}

void TVCamDollyCamPlane(TVScale* s, bool positionOnly, double a, double b, double c) {
  double D = 1;
  if (!s->camOrthographic) {
    double d[3] = {s->camPosition[0] - s->camTarget[0], s->camPosition[1] - s->camTarget[1],
                   s->camPosition[2] - s->camTarget[2]};
    D = Norm(d);
  }
  double v[3];
  // Converts pixels along the view's right, up and depth axes to scaled data units at the target's
  // distance: with D 20 and xFactor 4000, 10 pixels are 0.05 units. It relies on the view
  // calculated last.
  for (int i = 0; i < 3; ++i) v[i] = (a * s->view[0][i] + b * s->view[1][i] + c * s->view[2][i]) * D / s->xFactor;
  TVCamDolly(s, v, positionOnly);
}

void TVCamPan(TVScale* s, double a1, double a2) {
  TVCalc3dView(s);
  // Copied before either turn, so a2 turns about the right-hand axis of the starting view.
  double right[3] = {s->view[0][0], s->view[0][1], s->view[0][2]};
  if (a1 != 0) Turn(s->camUp, a1, s->camPosition, s->camTarget);
  if (a2 != 0) Turn(right, a2, s->camPosition, s->camTarget);
  SetFlag(s, TV_CAM_AUTO_TARGET, false);
  TVCalc3dView(s);
}

void TVCamOrbit(TVScale* s, double a1, double a2) {
  TVCalc3dView(s);
  // Cleared after the first calculation, which fills in an automatic position, and before the
  // later ones, which would replace the turned one.
  SetFlag(s, TV_CAM_AUTO_POSITION, false);
  const double* centre = s->camOrthographic ? nullptr : s->camTarget;
  if (a1 != 0) {
    Turn(s->camUp, a1, centre, s->camPosition);
    // Refreshes the right-hand axis, which the second turn must take from the view after the
    // first.
    TVCalc3dView(s);
  }
  if (a2 != 0) {
    double right[3] = {s->view[0][0], s->view[0][1], s->view[0][2]};
    Turn(right, a2, centre, s->camPosition);
    TVCalc3dView(s);
  }
}

void TVCamRoll(TVScale* s, double a) {
  if (a != 0) {
    TVCalc3dView(s);
    double axis[3] = {s->camTarget[0] - s->camPosition[0], s->camTarget[1] - s->camPosition[1],
                      s->camTarget[2] - s->camPosition[2]};
    Turn(axis, a, nullptr, s->camUp);
  }
  // Even a zero angle fixes the up vector at its present value.
  SetFlag(s, TV_CAM_AUTO_UP, false);
  TVCalc3dView(s);
}

void TVCamSetOrthographicMode(TVScale* s, bool orthographic) {
  if ((s->camOrthographic != 0) == orthographic) return;
  if (orthographic) {
    TVCalc3dView(s);
    s->camOrthographic = 1;
  } else {
    s->camOrthographic = 0;
    TVCalc3dView(s);
  }
  TVCalc3dView(s);
}

double TVCamGetDistToTarget(const TVScale* s) {
  if (!s->is3d || s->camOrthographic) return INFINITY;
  double d[3] = {s->camPosition[0] - s->camTarget[0], s->camPosition[1] - s->camTarget[1],
                 s->camPosition[2] - s->camTarget[2]};
  return Norm(d);
}

double TVCamGetViewAngle(const TVScale* s) {
  if (!s->is3d || s->camOrthographic) return 0;
  double w = s->window[1] - s->window[0] - 2 * s->margins[0] * s->labelWidth;
  double h = std::fabs(s->window[2] - s->window[3]) - 2 * s->margins[3] * std::fabs(s->labelHeight);
  double x = std::fmin(w, h) * 0.5 / s->xFactor;
  if (x < 0) return 0;
  // Twice the arctangent, in degrees: a half side equal to xFactor gives 90.
  return std::atan(x) * 114.59155902616465;
}

void TVCamSetViewAngle(TVScale* s, double degrees) {
  if (degrees <= 1.4901161193847656e-8) {
    if (s->camOrthographic) return;
    TVCalc3dView(s);
    s->camOrthographic = 1;
    TVCalc3dView(s);
    return;
  }
  if (s->camOrthographic) {
    s->camOrthographic = 0;
    TVCalc3dView(s);
    TVCalc3dView(s);
  }
  double t1 = std::tan(TVCamGetViewAngle(s) * M_PI / 360);
  double t2 = std::tan(degrees * M_PI / 360);
  TVCalc3dView(s);
  SetFlag(s, TV_CAM_AUTO_ZOOM, false);
  // The visible extent goes with the tangent of half the angle. Going from 90 to about 53.13
  // degrees gives 1 / 0.5, so the zoom doubles. The calculation above has already set an automatic
  // zoom to 1.
  if (t1 > 0) s->camZoom *= t1 / t2;  // no angle to scale from outside a 3-D perspective view
  TVCalc3dView(s);
}
