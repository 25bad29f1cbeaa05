// Transfer-function evaluation, automatic ranges and state-space responses. Values are worked by hand or come
// from tools/control_reference.py (numpy linear solves and SVDs).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "control/zia_tfeval.h"

namespace {

using Doubles = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Polynomials are stored with the highest power first, and the degree passed is the vector's size
// less one: {1, 0, -1, 4} is s^3 - s + 4 with degree 3.
TEST(TFEval, ValuesAndZeroDenominators) {
  struct Case {
    const char* what;
    Doubles num, den;
    double pRe, pIm, wantRe, wantIm;
  };
  // Worked example: at s = 1-2j, s^2 = -3-4j and s^3 = -11+2j, so the numerator is -1-4j and the
  // denominator -8+4j, giving -0.1 + 0.45j. At a zero denominator a real nonzero numerator gives a
  // signed infinity with imaginary part 0, while 0/0 at s = 0 makes only the real part NaN.
  const Case cases[] = {
      {"1/(s+1) at j", {1}, {1, 1}, 0, 1, 0.5, -0.5},
      {"(s+1)/s at 0", {1, 1}, {1, 0}, 0, 0, kInf, 0},
      {"s/(s^2+1) at j", {1, 0}, {1, 0, 1}, 0, 1, NAN, NAN},
      {"-1/s at 0", {-1}, {1, 0}, 0, 0, -kInf, 0},
      {"s/s at 0", {1, 0}, {1, 0}, 0, 0, NAN, 0},
      {"(s^2+2)/(s^3-s+4) at 1-2j", {1, 0, 2}, {1, 0, -1, 4}, 1, -2, -0.1, 0.45},
      {"constant over constant", {3}, {2}, 5, 5, 1.5, 0},
      {"|di| > |dr| branch: 1/(s+0.1) at 3j", {1}, {1, 0.1}, 0, 3, 0.1 / 9.01, -3 / 9.01},
  };
  for (const Case& c : cases) {
    // No case expects 7, so an output that TFEval leaves unwritten fails the comparison.
    double re = 7, im = 7;
    TFEval(c.num.data(), int64_t(c.num.size()) - 1, c.den.data(), int64_t(c.den.size()) - 1, &re, &im, c.pRe, c.pIm);
    // NaN equals nothing, itself included, and infinity minus infinity is NaN, so neither suits a
    // tolerance. Comparing infinities exactly also checks their sign.
    if (std::isnan(c.wantRe)) EXPECT_TRUE(std::isnan(re)) << c.what;
    else if (std::isinf(c.wantRe)) EXPECT_EQ(re, c.wantRe) << c.what;
    else EXPECT_NEAR(re, c.wantRe, 1e-14) << c.what;
    if (std::isnan(c.wantIm)) EXPECT_TRUE(std::isnan(im)) << c.what;
    else EXPECT_NEAR(im, c.wantIm, 1e-14) << c.what;
  }
}

TEST(InterestingRanges, FrequencyIntervals) {
  struct Case {
    const char* what;
    Doubles den;
    bool logAxis;
    double lower, upper;
  };
  // A nonzero pole p asks for |p|/10 to 10|p|: poles -1 and -100 give 0.1 to 1000, and -2 +- 3j
  // has |p| = sqrt(4 + 9). A linear axis starts at 0. A pole at 0 pushes the logarithmic lower end
  // further down: with -10 beside it, 0.01 instead of 1.
  const Case cases[] = {
      {"poles -1, -100 log", {1, 101, 100}, true, 0.1, 1000},
      {"poles -1, -100 linear", {1, 101, 100}, false, 0, 1000},
      {"poles 0, -10 log", {1, 10, 0}, true, 0.01, 100},
      {"double pole at 0 log", {1, 0, 0}, true, 0.001, 10},
      {"double pole at 0 linear", {1, 0, 0}, false, 0, 10},
      {"constant", {4}, true, 1, 10},
      {"poles -2 +- 3j log", {1, 4, 13}, true, std::sqrt(13) / 10, std::sqrt(13) * 10},
      // degree 7 with a pole at -1e7 beside six at -1: the upper end is held at 1e6 times the poles' scale (8, the
      // power of two nearest their geometric mean 10), the lower raised four decades below it
      {"fast pole, degree 7 log", {1, 1e7 + 6, 6e7 + 15, 1.5e8 + 20, 2e8 + 15, 1.5e8 + 6, 6e7 + 1, 1e7}, true, 800,
       8e6},
      // the same poles 2^20 times slower: the interval 2^20 times lower
      {"fast pole, degree 7, slower log",
       {1, (1e7 + 6) / 0x1p20, (6e7 + 15) / 0x1p40, (1.5e8 + 20) / 0x1p60, (2e8 + 15) / 0x1p80, (1.5e8 + 6) / 0x1p100,
        (6e7 + 1) / 0x1p120, 1e7 / 0x1p140},
       true, 800 / 0x1p20, 8e6 / 0x1p20},
  };
  Doubles scratch(64, -1);
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.den.size()) - 1;
    // Must come before the call: all cases share one buffer, and ASSERT leaves the test before a
    // larger degree could overrun it.
    ASSERT_LE(CalcInterestingTFScratch(n), int64_t(scratch.size()));
    double lo = -1, hi = -1;
    const double ret = CalcInterestingFreqRange(c.den.data(), n, c.logAxis, scratch.data(), &lo, &hi);
    // Both tolerances scale with the upper end, since the lower one may be 0 and would then allow
    // no error.
    EXPECT_NEAR(lo, c.lower, 1e-9 * c.upper) << c.what;
    EXPECT_NEAR(hi, c.upper, 1e-9 * c.upper) << c.what;
    EXPECT_EQ(ret, hi) << c.what;
  }
  // The state-space form on the same poles (diagonal and companion matrices).
  const Doubles a{-1, 0, 0, -100};
  double lo = 0, hi = 0;
  CalcInterestingFreqSSRange(a.data(), 2, true, scratch.data(), &lo, &hi);
  EXPECT_NEAR(lo, 0.1, 1e-12);
  EXPECT_NEAR(hi, 1000, 1e-9);
  // Without states there are no poles, and the default 1 to 10 is answered; its lower end stays 1
  // even on a linear axis.
  CalcInterestingFreqSSRange(a.data(), 0, false, scratch.data(), &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 10);
}

TEST(InterestingRanges, FinalTimes) {
  struct Case {
    const char* what;
    Doubles den;
    bool sampled;
    double T, want;
  };
  // Each pole that counts adds 10/|p|: -1 and -2 give 10 + 5 = 15. A pole at 0 adds nothing, yet a
  // constant gives 10. Sampled poles are first mapped by s = ln(z)/T, so z = 0.5 with T = 0.1
  // gives 10 * 0.1 / ln 2, and z = 1 counts as a pole at 0.
  const Case cases[] = {
      {"poles -1, -2", {1, 3, 2}, false, 1, 15},
      {"poles 0, -1", {1, 1, 0}, false, 1, 10},
      {"pole at 0", {1, 0}, false, 1, 0},
      {"constant", {2}, false, 1, 10},
      // Both bounds are relative to the fastest pole: a slow pole alone counts, however slow.
      {"one slow pole", {1, 2e-6}, false, 1, 5e6},
      {"capped at 1e6 time constants of the fastest pole", {1, 1 + 2e-6, 2e-6}, false, 1, 1e6},
      {"capped, poles 1e3 times faster", {1, 1e3 + 2e-3, 2}, false, 1, 1e3},
      {"pole too close to the origin to count", {1, 1 + 1e-7, 1e-7}, false, 1, 10},
      {"z = 0.5, T = 1", {1, -0.5}, true, 1, 10 / std::log(2.0)},
      {"z = 0.5, T = 0.1", {1, -0.5}, true, 0.1, 1 / std::log(2.0)},
      {"z = 1 and z = 0", {1, -1, 0}, true, 1, 0},
      {"z = +-0.5j, T = 2", {1, 0, 0.25}, true, 2, 2 * 20 / std::hypot(M_PI / 2, std::log(0.5))},
  };
  Doubles scratch(16, -1);
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.den.size()) - 1;
    double t = -1;
    if (c.sampled) CalcInterestingDiscreteTimeRange(c.den.data(), n, scratch.data(), &t, c.T);
    else CalcInterestingTimeRange(c.den.data(), n, scratch.data(), &t);
    // The 1 + keeps a usable tolerance where the expected time is 0.
    EXPECT_NEAR(t, c.want, 1e-9 * (1 + c.want)) << c.what;
  }
  const Doubles a{0, 1, -2, -3};  // poles -1, -2
  double t = 0;
  CalcInterestingTimeSSRange(a.data(), 2, scratch.data(), &t);
  EXPECT_NEAR(t, 15, 1e-12);
  // z = 1 maps to s = 0 and adds nothing, so the time comes from z = 0.5 alone.
  const Doubles ad{0.5, 0, 0, 1};  // z = 0.5 and z = 1
  CalcInterestingDTimeSSRange(ad.data(), 2, scratch.data(), &t, 1);
  EXPECT_NEAR(t, 10 / std::log(2.0), 1e-12);
  CalcInterestingTimeSSRange(a.data(), 0, scratch.data(), &t);
  EXPECT_EQ(t, 10);
}

// A three-state model with two inputs and two outputs at p = 0.3 + 1.7j (tools/control_reference.py).
const Doubles kA{-1, 2, 0, -0.5, -3, 1, 0.2, 0, -2};
// Stored row by row, one row per state: input 0 is the column 1, 0.5, 0.
const Doubles kB{1, 0, 0.5, 1, 0, -2};
const Doubles kC{1, -1, 0.5, 0, 2, 1};
const Doubles kD{0.5, 0, 0, -1};

TEST(StateSpaceResponses, FreqRespSSMatchesTheLinearSolve) {
  const Doubles b0{1, 0.5, 0}, d0{0.5, 0};  // input 0
  Doubles scratch(size_t(FreqRespSSScratch(3, 2)), -1), re(2), im(2);
  // Handles one input at a time: b and d are single columns, and the 2 after the order counts
  // outputs, one entry of re and im for each.
  FreqRespSS(kA.data(), b0.data(), kC.data(), d0.data(), 3, 2, 0.3, 1.7, re.data(), im.data(), scratch.data());
  const Doubles wantRe{0.7428588831817876, 0.2035635054194426}, wantIm{-0.4674670765488957, -0.032807400221994173};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(re[k], wantRe[k], 1e-13);
    EXPECT_NEAR(im[k], wantIm[k], 1e-13);
  }
  // 1/(s+1) at 0; without D.
  const Doubles one{1}, minusOne{-1};
  // The buffer sized for three states and two outputs is reused for this smaller model. A null d
  // stands for D = 0, so the result is 1/(0 + 1) = 1.
  FreqRespSS(minusOne.data(), one.data(), one.data(), nullptr, 1, 1, 0, 0, re.data(), im.data(), scratch.data());
  EXPECT_NEAR(re[0], 1, 1e-15);
  EXPECT_EQ(im[0], 0);
}

TEST(StateSpaceResponses, SigmaRespSSMatchesTheSvd) {
  Doubles scratch(size_t(SigmaRespSSScratch(3, 2, 2)), -1), sv(2);
  // Here the number after the order counts inputs, and the outputs come after the point p; the
  // singular values are answered largest first.
  EXPECT_TRUE(SigmaRespSS(kA.data(), kB.data(), kC.data(), kD.data(), 3, 2, 0.3, 1.7, 2, sv.data(), scratch.data()));
  EXPECT_NEAR(sv[0], 1.4769231463725332, 1e-12);
  EXPECT_NEAR(sv[1], 0.7797405552225255, 1e-12);
  // One output, two inputs: G is 1 x 2, its second singular value 0; D absent.
  Doubles scratch2(size_t(SigmaRespSSScratch(1, 2, 1)), -1);
  const Doubles a{-1}, b{1, 2}, c{1};
  // G(0) = [1 2], whose only nonzero singular value is sqrt(1 + 4). sv still holds the previous
  // results, so the second value must really be written as 0.
  EXPECT_TRUE(SigmaRespSS(a.data(), b.data(), c.data(), nullptr, 1, 2, 0, 0, 1, sv.data(), scratch2.data()));
  EXPECT_NEAR(sv[0], std::sqrt(5.0), 1e-13);
  EXPECT_NEAR(sv[1], 0, 1e-13);
}

}  // namespace
