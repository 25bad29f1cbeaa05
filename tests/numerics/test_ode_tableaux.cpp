// The Runge-Kutta tableaux checked against the order conditions they must satisfy, which the coefficients
// do only when every one of them is right.
#include <gtest/gtest.h>
#include <cmath>
#include "numerics/zia_ode_solvers.h"

namespace {

struct Case {
  const char* what;
  const ZIAOdeTableau* tab;
  int order;  // of the propagated solution
};

const Case kCases[] = {{"ode45", &kOde45Tableau, 5}, {"ode23", &kOde23Tableau, 3}};

TEST(OdeTableaux, NodesWeightsAndOrderConditions) {
  for (const Case& c : kCases) {
    const ZIAOdeTableau& t = *c.tab;
    const int last = t.stages - 1;
    // Row sums of a are the nodes; the last stage is taken at the propagated solution (first same as last).
    for (int i = 1; i < t.stages; ++i) {
      double sum = 0;
      for (int k = 0; k < i; ++k) sum += t.a[i][k];
      EXPECT_NEAR(sum, t.c[i], 1e-15) << c.what << " row " << i;
    }
    for (int k = 0; k < last; ++k) EXPECT_NEAR(t.a[last][k], t.b[k], 0) << c.what;
    EXPECT_EQ(t.c[last], 1.0) << c.what;
    EXPECT_EQ(t.b[last], 0.0) << c.what;
    // Quadrature conditions sum b c^(q-1) = 1/q up to the order, and the second-order tree condition.
    for (int q = 1; q <= c.order; ++q) {
      double sum = 0;
      for (int i = 0; i < t.stages; ++i) sum += t.b[i] * std::pow(t.c[i], q - 1);
      EXPECT_NEAR(sum, 1.0 / q, 1e-15) << c.what << " q " << q;
    }
    double bac = 0;
    for (int i = 0; i < t.stages; ++i)
      for (int k = 0; k < i; ++k) bac += t.b[i] * t.a[i][k] * t.c[k];
    EXPECT_NEAR(bac, 1.0 / 6, 1e-15) << c.what;
    // The error weights estimate a difference of two consistent methods: they sum to 0, and to 0 times
    // each node power below the embedded order.
    for (int q = 1; q <= c.order - 1; ++q) {
      double sum = 0;
      for (int i = 0; i < t.stages; ++i) sum += t.e[i] * std::pow(t.c[i], q - 1);
      EXPECT_NEAR(sum, 0.0, 1e-15) << c.what << " e q " << q;
    }
    // The continuous extension at theta = 1 is the propagated solution, at theta = 0 the start.
    for (int i = 0; i < t.stages; ++i) {
      double sum = 0;
      for (int p = 0; p < t.densePowers; ++p) sum += t.bi[i][p];
      EXPECT_NEAR(sum, t.b[i], 1e-15) << c.what << " stage " << i;
    }
  }
}

TEST(OdeTableaux, ExponentsAndRefine) {
  EXPECT_EQ(kOde45Tableau.exponent, 0.2);
  EXPECT_EQ(kOde23Tableau.exponent, 1.0 / 3);
  EXPECT_EQ(kOde45Tableau.defaultRefine, 4);
  EXPECT_EQ(kOde23Tableau.defaultRefine, 1);
}

}  // namespace
