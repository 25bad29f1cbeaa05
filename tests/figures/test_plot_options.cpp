// Named plot options gathered among a command's arguments: into a new style structure after the positional
// arguments, or merged into the style structure given; foreign named arguments stay for the command.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_options.h"
#include "engine/zia_value.h"
#include "figures/tv_plot_options.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

struct PlotOptions : ::testing::Test {
  ZIATestEngine e{1 << 20};
  ZIAContext* ctx = e.ctx();

  Maker KeyOf(const char* name) {
    int64_t id = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, int64_t(std::strlen(name)), ZIA_NAME_MAX, &id), 0);
    return Key(id);
  }
  // A style structure from name/value pairs through plotset's routine.
  Maker Style(const char* name, Maker value) {
    return [=](ZIAContext* c) {
      if (int code = Str(name)(c)) return code;
      if (int code = value(c)) return code;
      return ZIAStructOptions(c, 2, plotOptTable);
    };
  }
  // The real option `name` of the structure at depth.
  double RealOption(int64_t depth, const char* name) {
    double x = -1;
    EXPECT_EQ(ZIAGetRealOpt(ctx, depth, name, plotOptTable, &x, -1), 0) << name;
    return x;
  }
};

TEST_F(PlotOptions, NamedOptionsGoIntoANewStructure) {
  ASSERT_EQ(PushAll(ctx, {R(1), R(2), KeyOf("LineWidth"), R(3), KeyOf("Foo"), R(4)}), 0);
  int64_t n = 6;
  ASSERT_EQ(TVCollectPlotSetFromNamedArgs(ctx, &n), 0);
  EXPECT_EQ(n, 5);  // 1, 2, the style, and Foo=4 left for the command
  EXPECT_TRUE(ZIA_IsKey(ctx, 1));
  EXPECT_TRUE(ZIA_IsStruct(ctx, 2));
  EXPECT_EQ(RealOption(2, "LineWidth"), 3);
}

TEST_F(PlotOptions, NamedOptionsMergeIntoTheStyleGiven) {
  ASSERT_EQ(PushAll(ctx, {R(1), Style("Size", R(7)), R(9), KeyOf("LineWidth"), R(3)}), 0);
  int64_t n = 5;
  ASSERT_EQ(TVCollectPlotSetFromNamedArgs(ctx, &n), 0);
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(ZIA_IsStruct(ctx, 1));
  EXPECT_EQ(RealOption(1, "Size"), 7);
  EXPECT_EQ(RealOption(1, "LineWidth"), 3);
}

TEST_F(PlotOptions, NothingNamedChangesNothing) {
  ASSERT_EQ(PushAll(ctx, {R(1), Str("r-")}), 0);
  const int64_t desc = ctx->descUsed;
  int64_t n = 2;
  ASSERT_EQ(TVCollectPlotSetFromNamedArgs(ctx, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ctx->descUsed, desc);
}

}  // namespace
