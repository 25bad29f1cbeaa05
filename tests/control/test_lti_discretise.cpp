// Model conversions and sampling kernels against scipy's conversions and holds (tools/control_reference.py)
// and hand-worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/zia_discretise.h"
#include "control/zia_lti.h"

namespace {

using Doubles = std::vector<double>;

// ASSERT_EQ leaves this helper, not the calling test, so after a length mismatch the loop cannot
// index past the shorter vector and the test still runs its next checks. A tol of 0 demands equal
// values, which suits results that are small integers or zeros; a NaN fails at any tolerance
// because it compares false.
void ExpectNear(const Doubles& got, const Doubles& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

// A three-state model with two inputs and two outputs.
const Doubles kA{-1, 2, 0, -0.5, -3, 1, 0.2, 0, -2};
// The matrices are stored by rows: here one row per state and one column per input, so input 0
// drives the states with (1, 0.5, 0) and input 1 with (0, 1, -2).
const Doubles kB{1, 0, 0.5, 1, 0, -2};
const Doubles kC{1, -1, 0.5, 0, 2, 1};
// Diagonal, so each output has a direct term from one input only: 0.5 from input 0 to output 0,
// and -1 from input 1 to output 1.
const Doubles kD{0.5, 0, 0, -1};

TEST(Tf2Ss, ControllerForm) {
  Doubles a(4), b(2), c(2), d(1);
  const Doubles num{1, 3}, den{1, 3, 2};
  // The arguments after num are its degree and its number of rows; the one after den is its
  // degree.
  Tf2Ss(num.data(), 1, 1, den.data(), 2, a.data(), b.data(), c.data(), d.data());
  // The first row is the negated denominator without its leading 1, and the 1 below it shifts the
  // first state into the second.
  ExpectNear(a, {-3, -2, 1, 0}, 0, "A");
  ExpectNear(b, {1, 0}, 0, "B");
  ExpectNear(c, {1, 3}, 0, "C");
  ExpectNear(d, {0}, 0, "D");
  // Two numerator rows of full degree over a non-monic denominator; a leading zero keeps the m = n branch.
  const Doubles num2{2, 1, 3, 0, 4, 2}, den2{2, 2, 4};
  Doubles c2(4), d2(2);
  // The null B is accepted and the other three matrices are still filled; a is reused and must be
  // fully overwritten.
  Tf2Ss(num2.data(), 2, 2, den2.data(), 2, a.data(), nullptr, c2.data(), d2.data());
  ExpectNear(a, {-1, -2, 1, 0}, 0, "A2");
  // Dividing by the leading 2 gives the denominator 1, 1, 2 and the rows 1, 0.5, 1.5 and 0, 2, 1.
  // The first row has the direct term 1, so 1 times the denominator's tail is taken off: 0.5 - 1
  // and 1.5 - 2. The second has none and stays 2, 1.
  ExpectNear(c2, {0.5 - 1, 1.5 - 2, 2, 1}, 1e-15, "C2");
  ExpectNear(d2, {1, 0}, 0, "D2");
}

TEST(SsToTf, MatchesScipyForEachInput) {
  // Scratch starts at -1 so that a result that depends on zeroed memory shows up. num holds two
  // outputs of n + 1 = 4 coefficients each, one row after the other.
  Doubles scratch(size_t(SsToTfScratch(3)), -1), num(8), den(4);
  ASSERT_TRUE(SsToTf(kA.data(), kB.data(), kC.data(), kD.data(), 0, 3, 2, 2, scratch.data(), num.data(), den.data()));
  // Output 0 starts with its direct term 0.5; the next coefficient is 0.5 * 6 plus C B = 1 - 0.5,
  // which makes 3.5. Output 1 has no direct term from input 0, so its row starts with 0.
  ExpectNear(num, {0.5, 3.5, 11.1, 12.0, 0.0, 1.0, 2.2, 1.2}, 1e-12, "num input 0");
  ExpectNear(den, {1, 6, 12, 7.6}, 1e-12, "den");
  ASSERT_TRUE(SsToTf(kA.data(), kB.data(), kC.data(), kD.data(), 1, 3, 2, 2, scratch.data(), num.data(), den.data()));
  ExpectNear(num, {0.0, -2, -3, -3.8, -1, -6, -18, -15.2}, 1e-12, "num input 1");
  // Without D the leading (zero) coefficient is dropped: n columns.
  Doubles num3(6);
  ASSERT_TRUE(SsToTf(kA.data(), kB.data(), kC.data(), nullptr, 1, 3, 2, 2, scratch.data(), num3.data(), den.data()));
  // Output 1 loses -1 times the denominator: -18 + 12 = -6 and -15.2 + 7.6 = -7.6. Output 0 has no
  // direct term from input 1 and keeps its values.
  ExpectNear(num3, {-2, -3, -3.8, 0, -6, -7.6}, 1e-12, "num input 1 without D");
  ExpectNear(den, {1, 6, 12, 7.6}, 1e-12, "den without D");
  // The denominator alone.
  ASSERT_TRUE(SsToTf(kA.data(), kB.data(), kC.data(), nullptr, 0, 3, 2, 2, scratch.data(), nullptr, den.data()));
  // The denominator is the characteristic polynomial of A, so it is the same for input 0 here as
  // for input 1 above.
  ExpectNear(den, {1, 6, 12, 7.6}, 1e-12, "den alone");
}

TEST(SsToTf, RoundTripThroughTf2Ss) {
  const Doubles num{0.5, -1, 2, 3}, den{2, 1, 4, 6};  // proper, non-monic
  Doubles a(9), b(3), c(3), d(1), scratch(size_t(SsToTfScratch(3))), num2(4), den2(4);
  Tf2Ss(num.data(), 3, 1, den.data(), 3, a.data(), b.data(), c.data(), d.data());
  ASSERT_TRUE(SsToTf(a.data(), b.data(), c.data(), d.data(), 0, 3, 1, 1, scratch.data(), num2.data(), den2.data()));
  // The state-space form has a monic denominator, so the round trip returns both polynomials
  // divided by the leading 2: 0.5 becomes 0.25 and 6 becomes 3.
  ExpectNear(num2, {0.25, -0.5, 1, 1.5}, 1e-13, "num");
  ExpectNear(den2, {1, 0.5, 2, 3}, 1e-13, "den");
}

TEST(Zp2Ss, CascadeRealisesTheModel) {
  // 2(s+3)/((s+1-2j)(s+5)(s+1+2j)) = (2s + 6)/(s^3 + 7s^2 + 15s + 25), pair given with the negative part first.
  const Doubles zRe{-3}, pRe{-1, -5, -1}, pIm{-2, 0, 2};
  Doubles a(9), b(3), c(3), d(1);
  // A null imaginary part means that all the zeros are real. The conjugate poles are separated by
  // the real one, so pairing cannot rely on neighbours.
  ASSERT_TRUE(Zp2Ss(zRe.data(), nullptr, 1, pRe.data(), pIm.data(), 3, 2, a.data(), b.data(), c.data(), d.data()));
  Doubles scratch(size_t(SsToTfScratch(3))), num(4), den(4);
  ASSERT_TRUE(SsToTf(a.data(), b.data(), c.data(), d.data(), 0, 3, 1, 1, scratch.data(), num.data(), den.data()));
  // The numerator comes back with n + 1 coefficients, padded with leading zeros; the gain 2 shows
  // in 2 and 6.
  ExpectNear(num, {0, 0, 2, 6}, 1e-12, "num");
  ExpectNear(den, {1, 7, 15, 25}, 1e-12, "den");
  // The hand-worked cascade of two real poles.
  const Doubles p2{-1, -2};
  Doubles a2(4), b2(2), c2(2), d2(1);
  ASSERT_TRUE(Zp2Ss(nullptr, nullptr, 0, p2.data(), nullptr, 2, 3, a2.data(), b2.data(), c2.data(), d2.data()));
  // The input enters the second state, with pole -1, which feeds the first, with pole -2; the gain
  // 3 is applied at the output. The poles thus appear on the diagonal in reverse order of the
  // list.
  ExpectNear(a2, {-2, 1, 0, -1}, 0, "A");
  ExpectNear(b2, {0, 1}, 0, "B");
  ExpectNear(c2, {3, 0}, 0, "C");
  ExpectNear(d2, {0}, 0, "D");
  // Complex zeros over real poles, and as many zeros as poles: (s^2 + 4)(s + 1)/((s+2)(s+3)(s+4)).
  const Doubles z3Re{0, -1, 0}, z3Im{2, 0, -2}, p3{-2, -3, -4};
  ASSERT_TRUE(Zp2Ss(z3Re.data(), z3Im.data(), 3, p3.data(), nullptr, 3, 1.5, a.data(), b.data(), c.data(), d.data()));
  ASSERT_TRUE(SsToTf(a.data(), b.data(), c.data(), d.data(), 0, 3, 1, 1, scratch.data(), num.data(), den.data()));
  // The gain 1.5 times (s^2 + 4)(s + 1) = s^3 + s^2 + 4s + 4. With as many zeros as poles the
  // leading 1.5 is the direct term.
  ExpectNear(num, {1.5, 1.5, 6, 6}, 1e-12, "num3");
  ExpectNear(den, {1, 9, 26, 24}, 1e-12, "den3");
  // An unpaired complex pole or zero.
  const Doubles q{-1}, qIm{2};
  // A single pole at -1 + 2j has no conjugate, so no real matrices realise it and the call returns
  // false.
  EXPECT_FALSE(Zp2Ss(nullptr, nullptr, 0, q.data(), qIm.data(), 1, 1, a.data(), b.data(), c.data(), d.data()));
  const Doubles p4{-1, -2};
  // The poles are real here, so the refusal comes from the zero alone.
  EXPECT_FALSE(Zp2Ss(q.data(), qIm.data(), 1, p4.data(), nullptr, 2, 1, a.data(), b.data(), c.data(), d.data()));
}

TEST(SubstRat, BilinearMapAndItsInverse) {
  // Tustin, T = 1, of 1/(s+1): [1/3 1/3] over [1 -1/3]; the scratch is the denominator's own copy.
  Doubles num{1}, den{1, 1}, numd(2), dend(2);
  // The four numbers a, b, c, d stand for s = (a z + b)/(c z + d), here 2 (z - 1)/(z + 1). This
  // gives (z + 1)/(3z - 1), which the true flag scales to a monic denominator. den serves as
  // scratch and must not be read as the model afterwards.
  SubstRat(num.data(), 0, den.data(), 1, true, numd.data(), 2, -2, 1, 1, dend.data(), den.data());
  ExpectNear(numd, {1.0 / 3, 1.0 / 3}, 1e-15, "numd");
  ExpectNear(dend, {1, -1.0 / 3}, 1e-15, "dend");
  // Back with s-to-z inverse (a = T, b = 2, c = -T, d = 2): numerator [0 1] over [1 1].
  Doubles numc(2), denc(2), scratch(2);
  SubstRat(numd.data(), 1, dend.data(), 1, true, numc.data(), 1, 2, -1, 2, denc.data(), scratch.data());
  // With z = (s + 2)/(2 - s) the numerator (z + 1)/3 becomes (4/3)/(2 - s) and the denominator
  // (4/3)(s + 1)/(2 - s), so the scaling leaves 1 over s + 1.
  ExpectNear(numc, {0, 1}, 1e-15, "numc");
  ExpectNear(denc, {1, 1}, 1e-15, "denc");
  // A third-order, non-monic case against scipy's bilinear map (T = 0.5).
  const double T = 0.5;
  Doubles num3{1, 3}, den3{2, 6, 4, 1}, numd3(4), dend3(4), s3(4);
  SubstRat(num3.data(), 1, den3.data(), 3, true, numd3.data(), 2 / T, -2 / T, 1, 1, dend3.data(), s3.data());
  // The numerator has degree 1 but is raised to the denominator's degree 3, hence four
  // coefficients. It is (7z - 1)(z + 1)^2 before scaling and the denominator starts with 241, so
  // the first value is 7/241.
  ExpectNear(numd3, {0.029045643153526972, 0.05394190871369295, 0.02074688796680498, -0.004149377593360996}, 1e-15,
             "numd3");
  ExpectNear(dend3, {1.0, -1.9128630705394192, 1.1410788381742738, -0.1950207468879668}, 1e-15, "dend3");
  // Unnormalised, numerator only: k over a constant stays.
  Doubles k{5}, one{2}, kd(1);
  SubstRat(k.data(), 0, one.data(), 0, false, kd.data(), 2, -2, 1, 1, nullptr, scratch.data());
  // Without normalisation the 5 is not divided by the denominator's 2, and the null denominator
  // output is accepted.
  ExpectNear(kd, {5}, 0, "constant");
}

TEST(Holds, TransferFunctionZeroOrderHold) {
  struct Case {
    const char* what;
    Doubles num, den;
    double T;
    Doubles numd, dend;
  };
  const Case cases[] = {
      {"1/(s+1)", {1}, {1, 1}, 1, {1 - std::exp(-1.0)}, {1, -std::exp(-1.0)}},
      {"strictly proper", {1, 3}, {2, 6, 4, 1}, 0.5,
       {0.060495060665012534, 0.04593218847193592, -0.013169013304552946},
       {1.0, -1.9550678244865094, 1.2092840632457382, -0.22313016014843026}},
      {"proper", {3, 1, 2}, {2, 1, 8}, 0.25, {1.5, -2.6817180406585828, 1.239256068136322},
       {1.0, -1.652344792673638, 0.8824969025845952}},
      {"constant", {3}, {2}, 0.1, {1.5}, {1}},
      {"empty numerator", {}, {1, 2}, 0.1, {0}, {1, -std::exp(-0.2)}},
  };
  for (const Case& c : cases) {
    // An empty numerator gives m = -1, which the function must treat as a zero model.
    const int64_t n = int64_t(c.den.size()) - 1, m = int64_t(c.num.size()) - 1;
    // The expected result sets the numerator's length: n coefficients when m < n, and n + 1 when m
    // = n, where the direct term comes first, as in 3/2 = 1.5 for the proper case.
    Doubles scratch(size_t(ContToDiscreteZOHScratch(n)), -1), numd(c.numd.size()), dend(size_t(n + 1));
    ASSERT_TRUE(ContToDiscreteZOH(c.num.data(), m, c.den.data(), n, numd.data(), dend.data(), c.T, scratch.data()));
    ExpectNear(numd, c.numd, 1e-13, c.what);
    // The poles map through e^(sT), so the last coefficient follows from their sum: for the
    // third-order case the sum is -3, and with T = 0.5 it is -e^-1.5 = -0.2231.
    ExpectNear(dend, c.dend, 1e-13, c.what);
  }
}

TEST(Holds, TransferFunctionTriangleHold) {
  struct Case {
    const char* what;
    Doubles num, den;
    double T;
    Doubles numd, dend;
  };
  const Case cases[] = {
      {"strictly proper", {1, 3}, {2, 6, 4, 1}, 0.5,
       {0.020414853631608665, 0.07496287024207438, 0.0023812120016168947, -0.004500700042904121},
       {1.0, -1.9550678244865094, 1.2092840632457382, -0.22313016014843026}},
      {"proper", {3, 1, 2}, {2, 1, 8}, 0.25, {1.420752106445474, -2.6682833698427486, 1.3050692908750139},
       {1.0, -1.652344792673638, 0.8824969025845952}},
      {"constant", {3}, {2}, 0.1, {1.5}, {1}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.den.size()) - 1, m = int64_t(c.num.size()) - 1;
    // The numerator has n + 1 coefficients even for a strictly proper model, because the triangle
    // hold lets the current input sample reach the output: the first case starts with 0.0204 where
    // the zero-order hold has no such term.
    Doubles scratch(size_t(ContToDiscreteFOHScratch(n)), -1), numd(size_t(n + 1)), dend(size_t(n + 1));
    ASSERT_TRUE(ContToDiscreteFOH(c.num.data(), m, c.den.data(), n, numd.data(), dend.data(), c.T, scratch.data()));
    ExpectNear(numd, c.numd, 1e-13, c.what);
    // The hold changes only the numerator, so the denominators equal those of the zero-order hold
    // cases.
    ExpectNear(dend, c.dend, 1e-13, c.what);
  }
}

TEST(Holds, MatchedPolesAndZeros) {
  // (s+3)/((s+1)(s+2)(s+4)), T = 0.2: one zero added at -1, gain matched at z = 1.
  const Doubles num{1, 3}, den{1, 7, 14, 8};
  Doubles scratch(size_t(ContToDiscreteZPMapScratch(3)), -1), numd(3), dend(4);
  ContToDiscreteZPMap(num.data(), 1, den.data(), 3, numd.data(), dend.data(), 0.2, scratch.data());
  // The zero at -3 maps to e^-0.6 and the added one at -1 makes the degree 2. The sums of the
  // coefficients are 0.01234 and 0.03291, whose ratio 0.375 is G(0) = 3/8.
  ExpectNear(numd, {0.013675785701922325, 0.006170355375979041, -0.007505430325943284}, 1e-14, "numd");
  ExpectNear(dend, {1.0, -1.9383797632308426, 1.2178852891776706, -0.24659696394160643}, 1e-14, "dend");
  // Roots at the origin map to z = 1: the gain of s^-l G(s) at 0 is matched to that of ((z - 1)/T)^-l Gd(z) at
  // z = 1, so each keeps its low-frequency asymptote.
  struct AtOrigin {
    const char* what;
    Doubles num, den;
    double T;
    Doubles numd, dend;
  };
  const double e1 = std::exp(-0.1), e2 = std::exp(-0.5);
  const AtOrigin origin[] = {
      {"1/s", {1}, {1, 0}, 1, {1}, {1, -1}},
      {"1/s, T = 0.3", {1}, {1, 0}, 0.3, {0.3}, {1, -1}},
      // 0.7/(s(s+1)), T = 0.1: c (z + 1) with c = 0.7 T (1 - e^-T)/2.
      {"loop with an integrator", {0.7}, {1, 1, 0}, 0.1, {0.35 * 0.1 * (1 - e1), 0.35 * 0.1 * (1 - e1)},
       {1, -1 - e1, e1}},
      // 1/s^2: T^2 (z + 1)/(2 (z - 1)^2).
      {"double integrator", {1}, {1, 0, 0}, 0.5, {0.125, 0.125}, {1, -2, 1}},
      // s/(s + 2), T = 0.25: (1 - e^-0.5)/(2T) (z - 1)/(z - e^-0.5).
      {"differentiator", {1, 0}, {1, 2}, 0.25, {2 * (1 - e2), -2 * (1 - e2)}, {1, -e2}},
      // s/(s(s + 1)): the roots at the origin cancel; unit gain at z = 1.
      {"zero and pole at the origin", {1, 0}, {1, 1, 0}, 0.1, {1 - e1, -(1 - e1)}, {1, -1 - e1, e1}},
  };
  for (const AtOrigin& c : origin) {
    const int64_t n = int64_t(c.den.size()) - 1, m = int64_t(c.num.size()) - 1;
    // The -7 fill makes a coefficient that is never written fail the comparison.
    Doubles nd(c.numd.size(), -7), dd(size_t(n + 1), -7);
    // The scratch was sized for order 3; the models in this table have order 2 at most.
    ContToDiscreteZPMap(c.num.data(), m, c.den.data(), n, nd.data(), dd.data(), c.T, scratch.data());
    ExpectNear(nd, c.numd, 1e-15, c.what);
    ExpectNear(dd, c.dend, 1e-15, c.what);
  }
  // Complex poles map to a conjugate pair: real coefficients, reported as paired.
  const Doubles osc{1, 2, 5};
  Doubles d2(3);
  // The roots -1 +- 2j with T = 0.5 map to e^-0.5 e^(+-j): their sum is 2 e^-0.5 cos 1 and their
  // product e^-1.
  EXPECT_TRUE(PolyMapZeros(osc.data(), 2, 0, d2.data(), scratch.data(), 0.5));
  ExpectNear(d2, {1, -2 * std::exp(-0.5) * std::cos(1.0), std::exp(-1.0)}, 1e-14, "oscillator");
}

TEST(Holds, StateSpaceHolds) {
  const double T = 0.3;
  Doubles ad(9), bd(6), dd(4), scratch(size_t(SSContToDiscreteFOHScratch(3, 2)), -1);
  // One buffer, sized for the first-order hold, serves both calls, so it must also be large enough
  // for the zero-order hold.
  ASSERT_GE(SSContToDiscreteFOHScratch(3, 2), SSContToDiscreteZOHScratch(3, 2));
  const Doubles wantAd{0.7145171701578446,  0.32943516841891707, 0.049401938282744265,
                       -0.07741859827645488, 0.38508200173892737, 0.14001661506808644,
                       0.037883710670166146, 0.009880387656548853, 0.5497995859483858};
  SSContToDiscreteZOH(kA.data(), kB.data(), 3, 2, ad.data(), bd.data(), T, scratch.data());
  ExpectNear(ad, wantAd, 1e-14, "zoh Ad");
  ExpectNear(bd,
             {0.2866386913720086, 0.04940193828274428, 0.08293672286965585, 0.14001661506808646, 0.007251916887980575,
              -0.45020041405161415},
             1e-14, "zoh Bd");
  // The state is converted in place: it goes in as the continuous state and comes out as that of
  // the discrete model.
  Doubles x0{1, -1, 2};
  const Doubles u0{0.5, -0.25};
  SSContToDiscreteFOH(kA.data(), kB.data(), kC.data(), kD.data(), 3, 2, T, 2, ad.data(), bd.data(), dd.data(),
                      scratch.data(), x0.data(), u0.data());
  // The hold affects how the input enters, not the free motion, so Ad must match the zero-order
  // hold's.
  ExpectNear(ad, wantAd, 1e-14, "foh Ad");
  ExpectNear(bd,
             {0.26174230778875407, 0.06196121952083476, 0.040621332664504475, 0.04728430802027178,
              0.012151617048723012, -0.3370294780211235},
             1e-14, "foh Bd");
  ExpectNear(dd, {0.5967757676673484, -0.1965741547379089, 0.10447614448142088, -1.0638020542575224}, 1e-14,
             "foh Dd");
  // The state shifts by an input term and Dd makes up for it, so the first output is unchanged: C
  // x0 + D u0 = 3 + 0.25 before, and 2.9025 + 0.3475 = 3.25 after.
  ExpectNear(x0, {0.9315886496828606, -1.0024871103507667, 1.9367856348964425}, 1e-14, "foh x0");
}

}  // namespace
