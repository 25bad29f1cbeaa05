// The camera commands as rows of the runtime: they act on the current subplot's scale and ask for a redraw
// when the camera changed.
#include <cmath>
#include <string>

#include "command_fixture.h"
#include "runtime/tv_layout.h"

namespace {

using CameraRows = CommandTest;

TEST_F(CameraRows, SetAndGetTheCurrentSubplotsCamera) {
  ASSERT_EQ(Run("plot3([0 1], [0 1], [0 1]);"), 0) << b.host.err;
  Flags() = 0;
  ASSERT_EQ(Run("campos([4 5 6]);"), 0) << b.host.err;
  EXPECT_EQ(Scale()->camPosition[0], 4);
  EXPECT_EQ(Scale()->camPosition[2], 6);
  EXPECT_EQ(Scale()->camFlags & 2, 0) << "the automatic position is off";
  EXPECT_NE(Flags() & TV_UPDATE_REDRAW, 0);
  b.host.out.clear();
  ASSERT_EQ(Run("p = campos; fprintf('%g %g %g|', p); fprintf('%s', camproj);"), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "4 5 6|orthographic");
  Flags() = 0;
  b.host.out.clear();
  // A setting as a statement gives an optional void value, which shows nothing.
  ASSERT_EQ(Run("camproj('p')"), 0) << b.host.err;
  ASSERT_EQ(Run("camproj('p'); camzoom(2); fprintf('%s', camproj);"), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "perspective");
  EXPECT_EQ(Scale()->camOrthographic, 0);
  EXPECT_NE(Flags() & TV_UPDATE_REDRAW, 0);
}

TEST_F(CameraRows, ErrorsChangeNothing) {
  const struct {
    const char* command;
    int code;
  } cases[] = {{"campos([1 2])", 21}, {"campos('sideways')", 109}, {"camproj('x')", 109}, {"camdolly({1})", 47},
               {"campan(1)", 193}, {"camorbit(1, 2, 3)", 193}};
  for (const auto& c : cases) {
    const double before = Scale()->camPosition[0];
    EXPECT_EQ(Run(c.command), c.code) << c.command;
    EXPECT_EQ(Scale()->camPosition[0], before) << c.command;
  }
}

}  // namespace
