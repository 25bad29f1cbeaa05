// The 3-D view and the camera operations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "figures/tv_scale.h"

namespace {

constexpr double kTol = 1e-9;

// A 3-D subplot with limits x 0 .. 10, y 0 .. 10, z 0 .. 1 in a 1000 x 1000 window.
TVScale Box() {
  TVScale s;
  TVInitScale(&s);
  TVSet3dMode(&s, true);
  TVResetLimits(&s, true);
  double x[2] = {0, 10}, y[2] = {0, 10}, z[2] = {0, 1};
  TVExpandLimits(&s, x, y, z, 2);
  return s;
}

double Length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Aspect (10, 10, 1), a unit box, R = sqrt 3, target at the box centre, orthographic direction (-3, -2, 1).
TEST(Camera, NewSubplotView) {
  TVScale s = Box();
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.aspect[0], 10);
  EXPECT_EQ(s.aspect[1], 10);
  EXPECT_EQ(s.aspect[2], 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.camTarget[i], 0.5, kTol);
  EXPECT_EQ(s.camPosition[0], -3);
  EXPECT_EQ(s.camPosition[2], 1);
  // Factor min(W, H) * zoom / R = 1000 / sqrt 3; y negated as y grows downwards.
  EXPECT_NEAR(s.xFactor, 1000 / std::sqrt(3.0), 1e-9);
  EXPECT_NEAR(s.yFactor, -1000 / std::sqrt(3.0), 1e-9);
  // The third row points at the viewer, translation -1; rows are orthonormal.
  const double n[3] = {-3 / std::sqrt(14.0), -2 / std::sqrt(14.0), 1 / std::sqrt(14.0)};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.view[2][i], n[i], kTol);
  EXPECT_EQ(s.view[2][3], -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Length(s.view[i]), 1, kTol);
    for (int j = i + 1; j < 3; ++j)
      EXPECT_NEAR(s.view[i][0] * s.view[j][0] + s.view[i][1] * s.view[j][1] + s.view[i][2] * s.view[j][2], 0, kTol);
  }
  // The target projects onto the window centre; the up vector's screen image points up (smaller y).
  double cx = 5, cy = 5, cz = 0.5, px, py, depth;
  TVApplyScale(&s, &cx, &cy, &cz, 1, &px, &py, &depth);
  EXPECT_NEAR(px, 500, kTol);
  EXPECT_NEAR(py, 500, kTol);
  double tz = 1;
  TVApplyScale(&s, &cx, &cy, &tz, 1, &px, &py, nullptr);
  EXPECT_LT(py, 500);
}

TEST(Camera, RoundFactor) {
  const std::pair<double, double> cases[] = {{1.97, 2},  {2.1, 2.1}, {7.4, 7},    {5, 5},       {4.96, 4.96},
                                             {1.3, 4.0 / 3}, {1.02, 1}, {0.5, 0.5}, {1.66, 5.0 / 3}, {3.52, 3.5}};
  for (auto [x, expected] : cases) EXPECT_DOUBLE_EQ(roundFactor(x), expected) << x;
}

TEST(Camera, RotationMatrices) {
  double m[9];
  const double z[3] = {0, 0, 2};
  RotAroundVector(z, m, M_PI / 2);
  // x turns into y (right-handed).
  EXPECT_NEAR(m[0], 0, kTol);
  EXPECT_NEAR(m[3], 1, kTol);
  EXPECT_NEAR(m[8], 1, kTol);
  const double tiny[3] = {1e-16, 0, 0};
  double t[9];
  RotAroundVector(tiny, t, M_PI / 2);  // taken as the z axis
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(t[i], m[i], kTol);
  // Random axes: the axis stays, the matrix is orthogonal with determinant 1, the angle is the trace's.
  std::mt19937_64 rng(106);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int k = 0; k < 100; ++k) {
    double axis[3] = {u(rng), u(rng), u(rng)}, angle = 3 * u(rng);
    RotAroundVector(axis, m, angle);
    double len = Length(axis);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(m[3 * i] * axis[0] + m[3 * i + 1] * axis[1] + m[3 * i + 2] * axis[2], axis[i], 1e-12 * (1 + len));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
        EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-12);
      }
    EXPECT_NEAR(m[0] + m[4] + m[8], 1 + 2 * std::cos(angle), 1e-12);
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1, 1e-12);
  }
}

// Perspective with the automatic position: target + 2.6 sqrt 3 (-3, -2, 1).
TEST(Camera, PerspectiveProjection) {
  TVScale s = Box();
  TVCamSetOrthographicMode(&s, false);
  EXPECT_TRUE(TVCamIsPerspective(&s));
  double R = std::sqrt(3.0);
  EXPECT_NEAR(s.camPosition[0], 0.5 - 7.8 * R, kTol);
  EXPECT_NEAR(s.camPosition[1], 0.5 - 5.2 * R, kTol);
  EXPECT_NEAR(s.camPosition[2], 0.5 + 2.6 * R, kTol);
  EXPECT_NEAR(TVCamGetDistToTarget(&s), 2.6 * R * std::sqrt(14.0), kTol);
  // The target is in front of the camera and projects to the centre; a point behind the camera is NaN.
  double cx = 5, cy = 5, cz = 0.5, px, py, depth;
  TVApplyScale(&s, &cx, &cy, &cz, 1, &px, &py, &depth);
  EXPECT_NEAR(px, 500, 1e-6);
  EXPECT_NEAR(py, 500, 1e-6);
  EXPECT_LT(depth, 0);
  double bx = s.camPosition[0] * 10 - 50, by = s.camPosition[1] * 10 - 50, bz = s.camPosition[2] + 5;
  TVApplyScale(&s, &bx, &by, &bz, 1, &px, &py, &depth);
  EXPECT_TRUE(std::isnan(px));
  EXPECT_TRUE(std::isnan(depth));
  TVScale ortho = Box();
  EXPECT_EQ(TVCamGetDistToTarget(&ortho), INFINITY);
}

// Looking straight down the z axis with up (0, 0, 1): the right vector is (n_z, 0, -n_x) = (1, 0, 0).
TEST(Camera, UpVectorAlongTheView) {
  TVScale s = Box();
  TVCamSetAutoView(&s, false);
  s.camPosition[0] = 0, s.camPosition[1] = 0, s.camPosition[2] = 1;
  TVCalc3dView(&s);
  EXPECT_NEAR(s.view[0][0], 1, kTol);
  EXPECT_NEAR(s.view[0][1], 0, kTol);
  EXPECT_NEAR(s.view[0][2], 0, kTol);
  EXPECT_NEAR(s.view[1][1], 1, kTol);  // screen up is y
}

TEST(Camera, ViewAngle) {
  TVScale s = Box();
  EXPECT_EQ(TVCamGetViewAngle(&s), 0);
  TVCamSetViewAngle(&s, 30);
  EXPECT_TRUE(TVCamIsPerspective(&s));
  EXPECT_NEAR(TVCamGetViewAngle(&s), 30, 1e-9);
  EXPECT_EQ(s.camFlags & TV_CAM_AUTO_ZOOM, 0);
  TVCamSetViewAngle(&s, 12.5);
  EXPECT_NEAR(TVCamGetViewAngle(&s), 12.5, 1e-9);
  // With no margins: w = h = 1000, angle = 2 atan(500 / x factor) in degrees.
  EXPECT_NEAR(2 * std::atan(500 / s.xFactor) * 180 / M_PI, 12.5, 1e-9);
  TVCamSetViewAngle(&s, 0);
  EXPECT_FALSE(TVCamIsPerspective(&s));
  EXPECT_EQ(TVCamGetViewAngle(&s), 0);
  // Unlocking asks for the automatic zoom again, which resets it at the next view.
  TVUnlockScale(&s);
  TVCalc3dView(&s);
  EXPECT_EQ(s.camZoom, 1);
}

TEST(Camera, MovesClearTheirFlags) {
  TVScale s = Box();
  TVCamSetOrthographicMode(&s, false);
  double before[3] = {s.camPosition[0] - s.camTarget[0], s.camPosition[1] - s.camTarget[1],
                      s.camPosition[2] - s.camTarget[2]};
  double distance = Length(before);
  TVCamOrbit(&s, 0.3, -0.2);
  EXPECT_EQ(s.camFlags & TV_CAM_AUTO_POSITION, 0);
  EXPECT_NEAR(TVCamGetDistToTarget(&s), distance, 1e-9);
  double target[3] = {s.camTarget[0], s.camTarget[1], s.camTarget[2]};
  TVCamPan(&s, 0.1, 0.05);
  EXPECT_EQ(s.camFlags & TV_CAM_AUTO_TARGET, 0);
  EXPECT_NEAR(TVCamGetDistToTarget(&s), distance, 1e-9);  // the target turns around the camera
  EXPECT_GT(std::fabs(s.camTarget[0] - target[0]) + std::fabs(s.camTarget[1] - target[1]), 1e-3);
  TVCamRoll(&s, 0.4);
  EXPECT_EQ(s.camFlags & TV_CAM_AUTO_UP, 0);
  EXPECT_NEAR(Length(s.camUp), 1, 1e-12);
  const double v[3] = {0.1, 0.2, 0.3};
  double p[3] = {s.camPosition[0], s.camPosition[1], s.camPosition[2]};
  TVCamDolly(&s, v, false);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.camPosition[i], p[i] + v[i], kTol);
  // In camera coordinates: moving the camera 10 pixels along the screen's right moves the scene 10 pixels
  // to the left.
  TVScale o = Box();
  TVCamDollyCamPlane(&o, false, 10, 0, 0);
  double cx = 5, cy = 5, cz = 0.5, px, py;
  TVApplyScale(&o, &cx, &cy, &cz, 1, &px, &py, nullptr);
  EXPECT_NEAR(px, 490, 1e-6);
  EXPECT_NEAR(py, 500, 1e-6);
  EXPECT_EQ(o.camFlags & TV_CAM_AUTO_TARGET, 0);
  // Orthographic orbit turns the direction.
  TVScale r = Box();
  TVCamOrbit(&r, M_PI / 2, 0);
  EXPECT_NEAR(r.camPosition[0], 2, kTol);  // (-3, -2, 1) turned a quarter about z
  EXPECT_NEAR(r.camPosition[1], -3, kTol);
}

TEST(Camera, AspectAndFill) {
  TVScale s = Box();
  const double ratio[3] = {1, 1, 1};
  TVSetScale3dAspectRatio(&s, ratio);
  double got[3];
  EXPECT_TRUE(TVGetScale3dAspectRatio(&s, got));
  EXPECT_EQ(s.invAspect[0], 1);
  EXPECT_NEAR(s.camTarget[0], 5, kTol);
  TVSetScale3dAspectRatio(&s, nullptr);
  EXPECT_FALSE(TVGetScale3dAspectRatio(&s, got));
  EXPECT_EQ(got[0], 10);
  // Equal units keep the aspect at 1.
  TVSetScaleKind(&s, TV_KIND_EQUAL_UNITS, TV_KIND_EQUAL_UNITS);
  TVCalc3dView(&s);
  EXPECT_EQ(s.aspect[0], 1);
  // Fill scales the projected box out to the window's edge.
  TVScale f = Box();
  f.camFlags |= TV_CAM_FILL;
  TVCalc3dView(&f);
  double mx = 0;
  for (int c = 0; c < 8; ++c) {
    double x = c & 1 ? 10 : 0, y = c & 2 ? 10 : 0, z = c & 4 ? 1 : 0, px, py;
    TVApplyScale(&f, &x, &y, &z, 1, &px, &py, nullptr);
    mx = std::fmax(mx, std::fmax(std::fabs(px - 500), std::fabs(py - 500)));
  }
  EXPECT_NEAR(mx, 500, 1e-9);
}

}  // namespace
