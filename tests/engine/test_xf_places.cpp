// The places of the engine's table that compiled code may name are fixed.
#include <gtest/gtest.h>

#include <string>

#include "engine/zia_xf_table.h"

namespace {

// A row inserted or removed ahead of a listed one shifts it, and code naming the old place would
// then reach a different entry. New rows must leave these positions alone.
TEST(EngineTablePlaces, FixedRowsStayAtTheirPlaces) {
  struct Place {
    int64_t place;
    const char* name;
  };
  static constexpr Place kPlaces[] = {
      {0, "+errmsgtable"}, {2, "@ZIA"},      {14, "!ZIA"},        {60, "expm"},   {61, "eig"},
      {62, "balance"},     {63, "svd"},      {64, "rank"},        {65, "cond"},   {66, "pinv"},
      {67, "orth"},        {68, "null"},     {69, "norm"},        {70, "chol"},   {71, "lu"},
      {72, "hess"},        {73, "qr"},       {74, "schur"},       {75, "sqrtm"},  {76, "logm"},
      {77, "funm"},        {78, "householder"}, {79, "householderapply"}, {81, "care"}, {82, "dare"},
  };
  for (const Place& p : kPlaces) {
    // Stops before the read below when the table has become too short for a listed place.
    ASSERT_LT(p.place, ZIA_XF_ROW_COUNT);
    EXPECT_EQ(std::string(_xf[p.place].name), p.name) << "place " << p.place;
  }
  EXPECT_STREQ(_xf[ZIA_XF_ROW_COUNT].name, "") << "the table ends with an empty name";
}

}  // namespace
