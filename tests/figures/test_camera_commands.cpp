// The camera commands of the language on a subplot's scale, with their inputs and outputs on the stack.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "figures/tv_camera_commands.h"
#include "tests/builtins/builtin_fixture.h"

namespace {

using namespace zia_test;

class CameraCommands : public BuiltinTest {
 protected:
  CameraCommands() {
    TVInitScale(&scale);
    TVSet3dMode(&scale, true);
    TVResetLimits(&scale, true);
    double x[2] = {0, 10}, y[2] = {0, 10}, z[2] = {0, 1};
    TVExpandLimits(&scale, x, y, z, 2);
  }
  // Pushes the inputs, runs the command and checks that exactly `results` values replace them on success.
  int Run(TVCamCommand command, const std::vector<Maker>& inputs, int64_t nOut, int64_t results,
          bool* changed = nullptr) {
    int64_t before = ctx->descUsed;
    EXPECT_EQ(PushAll(ctx, inputs), 0);
    bool c = false;
    int code = TVCameraCommand(ctx, &scale, command, int64_t(inputs.size()), nOut, &c);
    if (changed) *changed = c;
    if (code == 0) {
      EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS * results);
    } else {
      EXPECT_FALSE(c);
      ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - before) / ZIA_DESC_WORDS);
    }
    return code;
  }
  void TopVector(double v[3]) {
    double* re;
    int64_t rows, cols;
    ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr), 0);
    ASSERT_EQ(rows * cols, 3);
    for (int i = 0; i < 3; ++i) v[i] = ZIALoadDouble(re + i);
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  TVScale scale;
};

TEST_F(CameraCommands, VectorsAutoAndManual) {
  double v[3];
  ASSERT_EQ(Run(TVCamCommand::Target, {}, 0, 1), 0);  // no input, no output: shown
  TopVector(v);
  EXPECT_NEAR(v[0], 0.5, 1e-12);
  bool changed;
  ASSERT_EQ(Run(TVCamCommand::Position, {Mat(1, 3, {1, 2, 3})}, 0, 0, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(scale.camFlags & TV_CAM_AUTO_POSITION, 0);
  ASSERT_EQ(Run(TVCamCommand::Position, {}, 1, 1), 0);
  TopVector(v);
  EXPECT_EQ(v[2], 3);
  ASSERT_EQ(Run(TVCamCommand::Position, {Str("auto")}, 1, 1), 0);
  TopVector(v);
  EXPECT_EQ(v[0], -3);  // the automatic orthographic direction
  // "manual" keeps the automatic value computed last and clears the flag.
  ASSERT_EQ(Run(TVCamCommand::Position, {Str("manual")}, 0, 0), 0);
  EXPECT_EQ(scale.camFlags & TV_CAM_AUTO_POSITION, 0);
  EXPECT_EQ(scale.camPosition[0], -3);
  EXPECT_EQ(Run(TVCamCommand::Up, {Str("sideways")}, 0, 0), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Run(TVCamCommand::Up, {Str("automatic-and-more")}, 0, 0), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Run(TVCamCommand::Up, {Mat(1, 2, {0, 1})}, 0, 0), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Run(TVCamCommand::Up, {List({R(1)})}, 0, 0), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Run(TVCamCommand::Dolly, {Mat(1, 2, {0, 1})}, 0, 0), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST_F(CameraCommands, MovesAndProjection) {
  bool changed;
  ASSERT_EQ(Run(TVCamCommand::Projection, {Str("p")}, 0, 0, &changed), 0);
  EXPECT_TRUE(TVCamIsPerspective(&scale));
  EXPECT_NEAR(scale.camPosition[0], 0.5 - 7.8 * std::sqrt(3.0), 1e-12);
  ASSERT_EQ(Run(TVCamCommand::Projection, {}, 1, 1), 0);
  char text[32];
  int64_t length;
  ASSERT_EQ(ZIA_PopString(ctx, text, sizeof text, &length), 0);
  EXPECT_EQ(std::string(text, size_t(length)), "perspective");
  EXPECT_EQ(Run(TVCamCommand::Projection, {Str("q")}, 0, 0), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Run(TVCamCommand::Projection, {R(1)}, 0, 0), ZIA_ERR_WRONG_ARG_TYPE);
  // View angle 30 degrees, then 0 back to orthographic.
  ASSERT_EQ(Run(TVCamCommand::ViewAngle, {R(30)}, 1, 1), 0);
  double angle;
  ASSERT_EQ(ZIA_PopReal(ctx, &angle), 0);
  EXPECT_NEAR(angle, 30, 1e-9);
  ASSERT_EQ(Run(TVCamCommand::ViewAngle, {R(0)}, 0, 0), 0);
  EXPECT_FALSE(TVCamIsPerspective(&scale));
  // Zoom, roll, orbit and pan; a wrong type changes nothing.
  double zoom = scale.camZoom;
  ASSERT_EQ(Run(TVCamCommand::Zoom, {R(2)}, 0, 0), 0);
  EXPECT_EQ(scale.camZoom, 2 * zoom);
  ASSERT_EQ(Run(TVCamCommand::Orbit, {R(M_PI / 2)}, 0, 0), 0);  // (-3, -2, 1) a quarter about z
  EXPECT_NEAR(scale.camPosition[0], 2, 1e-9);
  EXPECT_NEAR(scale.camPosition[1], -3, 1e-9);
  ASSERT_EQ(Run(TVCamCommand::Roll, {R(0.2)}, 0, 0), 0);
  EXPECT_EQ(scale.camFlags & TV_CAM_AUTO_UP, 0);
  TVScale before = scale;
  EXPECT_NE(Run(TVCamCommand::Pan, {R(0.1), Str("x")}, 0, 0), 0);
  EXPECT_EQ(std::memcmp(&before, &scale, sizeof scale), 0);
  ASSERT_EQ(Run(TVCamCommand::Pan, {R(0.1), R(0)}, 0, 0), 0);
  EXPECT_EQ(scale.camFlags & TV_CAM_AUTO_TARGET, 0);
  const double v[3] = {1, 0, 0};
  double target = scale.camTarget[0];
  ASSERT_EQ(Run(TVCamCommand::Dolly, {Mat(1, 3, {v[0], v[1], v[2]})}, 0, 0), 0);
  EXPECT_NEAR(scale.camTarget[0], target + 1, 1e-12);
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST_F(CameraCommands, NoCurrentSubplot) {
  bool changed = true;
  EXPECT_EQ(TVCameraCommand(ctx, nullptr, TVCamCommand::ViewAngle, 0, 1, &changed), ZIA_ERR_BAD_CONTEXT);
  EXPECT_FALSE(changed);
}

// Lack of room for the output leaves the inputs in place, and running again gives the same result.
TEST_F(CameraCommands, OutputUnderMemoryPressure) {
  ASSERT_EQ(Str("auto")(ctx), 0);
  bool changed;
  int64_t failures = ZIAFailEachReservation(ctx, [&](ZIAContext* c) {
    // The scale may change before the failure (it is idempotent); only the stacks are compared.
    int code = TVCameraCommand(c, &scale, TVCamCommand::Target, 1, 1, &changed);
    return code;
  });
  EXPECT_GE(failures, 1);
  double v[3];
  TopVector(v);
  EXPECT_NEAR(v[1], 0.5, 1e-12);
  EXPECT_EQ(ctx->descUsed, 0);
}

}  // namespace
