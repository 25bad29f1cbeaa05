// Stability tests and margins. Margin values come from tools/control_reference.py, which sweeps the frequency
// response and refines the crossovers numerically instead of solving the crossover polynomials.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "control/zia_margins.h"

namespace {

using Doubles = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Stability, RouthAndSchurCohn) {
  struct Case {
    const char* what;
    bool sampled;
    Doubles num, den;
    bool stable;
  };
  const Case cases[] = {
      {"s^3 + s^2 + 2s + 8 (first column 1, 1, -6, 8)", false, {0}, {1, 1, 2, 8}, false},
      {"s^3 + s^2 + 2s + 1", false, {0}, {1, 1, 2, 1}, true},
      {"a zero coefficient", false, {0}, {1, 0, 2, 1}, false},
      {"a negative polynomial", false, {-1}, {-1, -2, 0}, true},
      {"mixed signs", false, {0}, {-1, 2, 1}, false},
      {"2/(s+1)^3 closed", false, {2}, {1, 3, 3, 1}, true},
      {"10/(s+1)^3 closed", false, {10}, {1, 3, 3, 1}, false},
      {"leading zeros dropped", false, {0}, {0, 0, 1, 1}, true},
      {"fifth order, stable", false, {0}, {1, 1, 4, 3, 2, 1}, true},
      {"fifth order, pair at -0.1 +- j", false, {0}, {1, 2.2, 3.3, 3.288, 2.0869, 0.8989}, true},
      {"fifth order, pair at 0.1 +- j", false, {0}, {1, 1.8, 2.5, 2.532, 1.7309, 0.8989}, false},
      {"(s+1)(s^2+1): a zero in the first column", false, {0}, {1, 1, 1, 1}, false},
      {"z - 0.5", true, {0}, {1, -0.5}, true},
      {"z + 1.5", true, {0}, {1, 1.5}, false},
      {"z^2 - 0.25", true, {0}, {1, 0, -0.25}, true},
      {"z^2 + z + 0.5", true, {0}, {1, 1, 0.5}, true},
      {"z^2 - 2z + 1.1", true, {0}, {1, -2, 1.1}, false},
      {"-(z - 0.5)", true, {0}, {-1, 0.5}, true},
      {"0.5/(z - 0.5) closed: z", true, {0.5}, {1, -0.5}, true},
      {"2/(z - 0.5) closed: z + 1.5", true, {2}, {1, -0.5}, false},
      {"cubic, roots 0.9 and 0.5 +- 0.8j", true, {0}, {1, -1.9, 1.79, -0.801}, true},
      {"cubic, roots 0.9 and 0.6 +- 0.9j", true, {0}, {1, -2.1, 2.25, -1.053}, false},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.den.size()) - 1, m = int64_t(c.num.size()) - 1;
    Doubles scratch(size_t(n + 1), -7);
    const bool got = c.sampled ? IsDClosedLoopStable(c.num.data(), m, c.den.data(), n, scratch.data())
                               : IsClosedLoopStable(c.num.data(), m, c.den.data(), n, scratch.data());
    EXPECT_EQ(got, c.stable) << c.what;
  }
}

TEST(Margins, ContinuousAndSampled) {
  struct Case {
    const char* what;
    Doubles num, den;
    double T;  // 0: continuous
    double lower, wLower, upper, wUpper;
    bool hasPm;
    double pm, wPm;
  };
  const Case cases[] = {
      {"1/(s+1)", {1}, {1, 1}, 0, -1, 0, kInf, kInf, true, M_PI, 0},
      {"2/(s+1)^3", {2}, {1, 3, 3, 1}, 0, -0.5, 0, 4, std::sqrt(3.0), true, 1.179808826089123, 0.7664209365408798},
      {"(s+0.5)/(s^3+2s^2+3s+0.4)", {1, 0.5}, {1, 2, 3, 0.4}, 0, -0.8, 0, kInf, kInf, true, 2.6127989621691907,
       0.11884613196002589},
      {"integrator: G infinite at 0", {1}, {1, 1, 0}, 0, 0, 0, kInf, kInf, true, 0.9045568943023813,
       0.7861513777574233},
      {"sampled, no gain crossover", {0.1, 0.05}, {1, -1.2, 0.5}, 0.1, -2, 0, 10, 14.706289056332913, false, 0, 0},
      {"sampled", {0.5, 0.2}, {1, -1.1, 0.3}, 1, -0.2857142857142856, 0, 3.5, 1.901808054884191, true,
       0.8052553886060537, 0.9226446898546798},
      // The phase crossover at the Nyquist frequency: G(-1) = -1/3, so gain 3 puts a pole at z = -1.
      {"sampled, crossover at pi/T", {0.5}, {1, -0.5}, 2, -1, 0, 3, M_PI / 2, true, M_PI, 0},
      {"sampled, upper margin at pi/T", {0.1}, {1, 0.5}, 1, -15, 0, 5, M_PI, false, 0, 0},
      {"sampled, no upper margin", {0.1, 0}, {1, 0.5}, 1, -5, M_PI, kInf, M_PI, false, 0, 0},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.den.size()) - 1, m = int64_t(c.num.size()) - 1;
    Doubles scratch(size_t(c.T > 0 ? DMarginScratch(n) : MarginScratch(n)), -7);
    double gm[2], wgm[2], pm = -1, wpm = -1;
    bool hasPm;
    if (c.T > 0) {
      EXPECT_TRUE(GainDMargin(c.num.data(), m, c.den.data(), n, gm, wgm, c.T, scratch.data()));
      hasPm = PhaseDMargin(c.num.data(), m, c.den.data(), n, &pm, &wpm, c.T, scratch.data());
    } else {
      EXPECT_TRUE(GainMargin(c.num.data(), m, c.den.data(), n, gm, wgm, scratch.data()));
      hasPm = PhaseMargin(c.num.data(), m, c.den.data(), n, &pm, &wpm, scratch.data());
    }
    const auto near = [&](double got, double want, const char* part) {
      if (std::isinf(want)) EXPECT_EQ(got, want) << c.what << " " << part;
      else EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << c.what << " " << part;
    };
    near(gm[0], c.lower, "lower");
    near(wgm[0], c.wLower, "lower frequency");
    near(gm[1], c.upper, "upper");
    near(wgm[1], c.wUpper, "upper frequency");
    EXPECT_EQ(hasPm, c.hasPm) << c.what;
    near(pm, c.hasPm ? c.pm : 0, "pm");
    near(wpm, c.hasPm ? c.wPm : 0, "wpm");
  }
}

TEST(Margins, ImaginaryAxisEvaluation) {
  // (s + 2)/(s^2 + s + 1) at w = 2: (2 + 2j)/(-3 + 2j).
  const Doubles num{1, 2}, den{1, 1, 1};
  double re = 0, im = 0;
  tfevalfr(num.data(), 1, den.data(), 2, &re, &im, 2);
  EXPECT_NEAR(re, -2.0 / 13, 1e-15);
  EXPECT_NEAR(im, -10.0 / 13, 1e-15);
  tfevalfr(num.data(), 1, Doubles{1, 0}.data(), 1, &re, &im, 0);  // a pole at the point
  EXPECT_EQ(re, kInf);
  EXPECT_EQ(im, 0);
}

}  // namespace
