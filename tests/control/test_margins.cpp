// Stability tests and margins. Margin values come from tools/control_reference.py, which sweeps the frequency
// response and refines the crossovers numerically instead of solving the crossover polynomials.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "control/zia_margins.h"

namespace {

using Doubles = std::vector<double>;
// Stands for an upper gain margin that does not exist and, in the continuous cases, for its
// frequency.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Stability, RouthAndSchurCohn) {
  struct Case {
    const char* what;
    // Selects the region the closed-loop roots must lie in: inside the unit circle when true, in
    // the open left half plane when false.
    bool sampled;
    Doubles num, den;
    bool stable;
  };
  // The polynomial tested is den + num, aligned at the constant term; a numerator of {0} therefore
  // tests den itself. For 2/(s+1)^3 it is 1, 3, 3, 3, stable since 3 * 3 > 3, while a numerator of
  // 10 gives 1, 3, 3, 11 and 9 < 11. The negative polynomial becomes -(s + 1)^2: a common sign
  // does not matter, mixed signs do.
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
    // One value per coefficient of the closed-loop polynomial, filled with -7 so that the tests
    // cannot lean on zeroed memory.
    Doubles scratch(size_t(n + 1), -7);
    const bool got = c.sampled ? IsDClosedLoopStable(c.num.data(), m, c.den.data(), n, scratch.data())
                               : IsClosedLoopStable(c.num.data(), m, c.den.data(), n, scratch.data());
    // A failed case is reported by name and the loop goes on to the rest.
    EXPECT_EQ(got, c.stable) << c.what;
  }
}

TEST(Margins, ContinuousAndSampled) {
  struct Case {
    const char* what;
    Doubles num, den;
    double T;  // 0: continuous
    // The loop gain may be multiplied by any factor between lower and upper before the closed loop
    // becomes unstable; each limit comes with the frequency at which it is reached. A negative
    // lower limit means that the gain may even change sign.
    double lower, wLower, upper, wUpper;
    bool hasPm;
    double pm, wPm;
  };
  // For 2/(s+1)^3 with gain K the closed loop is s^3 + 3s^2 + 3s + 1 + 2K: stable while 1 + 2K > 0
  // and 9 > 1 + 2K, so K lies between -0.5 and 4. The first sampled case has 0.5 + 0.05K as its
  // constant term, which reaches 1 at K = 10, and G(1) = 0.15/0.3 = 0.5 sets the lower limit -2.
  // In the last case G(-1) = 0.2 gives the lower limit -5 at pi; the upper margin is infinite but
  // its frequency is still pi/T, not infinity.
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
    // The sampled functions have their own scratch size. The gain and phase calls share the
    // buffer, so the phase call must not depend on what the gain call left in it.
    Doubles scratch(size_t(c.T > 0 ? DMarginScratch(n) : MarginScratch(n)), -7);
    // The -1 start values let the checks below tell a 0 that was written from a result left alone.
    double gm[2], wgm[2], pm = -1, wpm = -1;
    bool hasPm;
    if (c.T > 0) {
      EXPECT_TRUE(GainDMargin(c.num.data(), m, c.den.data(), n, gm, wgm, c.T, scratch.data()));
      hasPm = PhaseDMargin(c.num.data(), m, c.den.data(), n, &pm, &wpm, c.T, scratch.data());
    } else {
      // The return value is true in all the cases, also when the upper margin is infinite: a
      // missing limit is not a failure.
      EXPECT_TRUE(GainMargin(c.num.data(), m, c.den.data(), n, gm, wgm, scratch.data()));
      hasPm = PhaseMargin(c.num.data(), m, c.den.data(), n, &pm, &wpm, scratch.data());
    }
    // Infinite values need an exact comparison, because the difference of two infinities is NaN
    // and would fail EXPECT_NEAR. The tolerance is absolute near zero and relative for large
    // values: 1e-9 for an expected 0, about 1.6e-8 for 14.7.
    const auto near = [&](double got, double want, const char* part) {
      if (std::isinf(want)) EXPECT_EQ(got, want) << c.what << " " << part;
      else EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << c.what << " " << part;
    };
    near(gm[0], c.lower, "lower");
    near(wgm[0], c.wLower, "lower frequency");
    near(gm[1], c.upper, "upper");
    near(wgm[1], c.wUpper, "upper frequency");
    EXPECT_EQ(hasPm, c.hasPm) << c.what;
    // Without a gain crossover both outputs must be set to 0, whatever the table holds.
    near(pm, c.hasPm ? c.pm : 0, "pm");
    near(wpm, c.hasPm ? c.wPm : 0, "wpm");
  }
}

// Every crossover listed, against tools/crossover_reference.py (exact rational Sturm sequences): lightly damped
// resonances whose two gain crossovers lie closer than the crossover polynomial's roots resolve, at
// frequency scales that are not powers of two; low-gain phase crossovers of an order-10 loop; six resonances
// (order 12) continuous, scaled and sampled.
TEST(Margins, EveryCrossoverListed) {
  struct Case {
    const char* what;
    Doubles num, den;
    double T;  // 0: continuous
    // Frequencies in rising order. gain lists where |G| = 1, and phase where G is real, on either
    // side of the origin: 0 is in each phase list even though G(0) may be positive.
    Doubles gain, phase;
  };
  // The scaled models check that the result follows the frequency unit: the first gain crossover
  // 0.2417 of the six resonances becomes 0.2417 * 2300 = 555.9, and the sampled pair agrees in w
  // T, 8.519 * 0.01 = 0.002302 * 37 = 0.0852. In the sampled cases the phase list ends at pi/T,
  // for example 31.416 for T = 0.1, because G is real at z = -1 too. An empty gain list means that
  // |G| never crosses 1.
  const Case cases[] = {
      {"resonance zeta 1e-4", {0.003, 0.0009, 6e-05}, {1, 10.3002, 4.00206, 10.3006, 3}, 0, {0.9998929180215392, 1.000107094489917}, {0.0, 0.999989433471523}},
      {"order 10, three phase crossovers", {48535.012501135534, 158490.0051494203, 112412.62986235932}, {1, 29.66372051540057, 403.0502320631032, 3484.9111896158693, 21293.79254158405, 91893.22604724171, 276014.6908303452, 585765.0454398979, 862350.4943104977, 701457.6207028069, 121337.53125283883}, 0, {}, {0.0, 2.2303891041797064, 4.411043951741346, 8.167014908826353}},
      {"resonance zeta 1e-05 at 3.7e-06", {5.530760000000001e-16}, {9009.009009009009, 1.0000006666666668, 1.2340733333333336e-07, 1.3690000000000002e-11}, 0, {3.6999351078599696e-06, 3.7000648902586104e-06}, {0.0, 3.7011098335499315e-06}},
      {"resonance zeta 1e-05 at 290000.0", {3397640.0000000005}, {1.1494252873563219e-07, 1.0000006666666668, 9672.466666666667, 84100000000.0}, 0, {289994.9138592949, 290005.0859932424}, {0.0, 290086.9869539135}},
      {"resonance zeta 0.0001 at 0.013", {6.8276e-08}, {2.5641025641025643, 1.0000066666666667, 0.0004359333333333333, 0.000169}, 0, {0.01299771970836198, 0.01300227963059856}, {0.0, 0.013038941674844626}},
      {"resonance zeta 0.001 at 47.0", {8.924360000000002}, {0.0007092198581560284, 1.0000666666666667, 1.6606666666666667, 2209.0}, 0, {46.91745091949458, 47.08231008824049}, {0.0, 48.3894616626389}},
      {"resonance zeta 0.02 at 1.3", {0.136552}, {0.02564102564102564, 1.0013333333333334, 0.09533333333333334, 1.6900000000000002}, 0, {1.2530267874030847, 1.3443242309394445}, {0.0, 1.9282116066448725}},
      {"resonance zeta 0.5 at 7100.0", {40328000.0}, {4.6948356807511736e-06, 1.0333333333333334, 7336.666666666667, 50410000.0}, 0, {}, {0.0, 39531.126976093154}},
      {"sampled resonance zeta 1e-05 at 1.0, T 0.1", {2.0183152093616994e-07, 2.0183152093616994e-07}, {1.0, -1.9900063405497144, 0.999998000002}, 0.1, {0.9999824583638733, 1.0000175411277417}, {0.0, 1.0001998132094863, 31.41592653589793}},
      {"sampled resonance zeta 0.0001 at 0.0037, T 13.0", {4.672568741204115e-07, 4.672568741204115e-07}, {1.0, -1.9976772272040917, 0.9999903800462719}, 13.0, {0.0036993505993745475, 0.0037006492126214338}, {0.0, 0.003715349759882491, 0.241660973353061}},
      {"sampled resonance zeta 0.001 at 29000.0, T 1.7e-05", {0.0004808581673485088, 0.0004808581673485088}, {1.0, -1.7609658882409935, 0.9990144859382751}, 1.7e-05, {28949.708705835423, 29050.14150547029}, {0.0, 29114.98740287051, 184799.56785822313}},
      {"sampled resonance zeta 0.3 at 5.0, T 0.2", {0.3112753133179797, 0.3112753133179797}, {1.0, -0.8570887176096272, 0.5488116360940265}, 0.2, {1.812362536366823, 5.9984064401014034}, {0.0, 6.832132319621468, 15.707963267948966}},
      {"six resonances times 1.0", {255521737.4508965, 40755717123.41799, 365268323686.0565, 172477172779.35513}, {1.0, 46.082, 103807.05488436, 3343484.6896657157, 703375066.4385537, 1596687095.544581, 255927270028.66364, 142665850766.2082, 5612102323489.761, 225425945601.72305, 6892059337605.421, 54456953613.53117, 574923909264.5171}, 0, {0.24170759631146285, 0.3567374008350299, 1.0637381819768006, 1.1325970121066022}, {0.0, 0.29525119698426594, 1.0996329079617226, 4.799257939842854, 19.00431741547111, 307.6249747977186}},
      {"six resonances times 0.00037", {3.320804955457938e-23, 1.9597730444635023e-24, 6.49876714615933e-27, 1.1354089505094739e-30}, {1.0, 0.01705034, 0.014211185813668883, 0.0001693575299856375, 1.3182381178915463e-05, 1.1072060129589831e-08, 6.566393554958164e-10, 1.354353701601259e-13, 1.971239410456009e-15, 2.929674808535031e-20, 3.3141048824585936e-22, 9.688851676273857e-28, 3.784696501698246e-30}, 0, {8.943181063524126e-05, 0.00013199283830896106, 0.0003935831273314162, 0.00041906089447944284}, {0.0, 0.00010924294288417838, 0.0004068641759458373, 0.0017757254377418561, 0.0070315974437243104, 0.11382124067515588}},
      {"six resonances times 2300.0", {4.6023365747133195e+38, 1.6883671724335812e+44, 3.480312230649373e+48, 3.779772464556245e+51}, {1.0, 105988.6, 549139320338.2644, 4.068017821916276e+16, 1.968331819672313e+22, 1.0276825810598694e+26, 3.7886420938036276e+31, 4.8575231910669e+34, 4.394892624502725e+39, 4.060265418833568e+41, 2.8551397343444515e+46, 5.188711678923857e+47, 1.2599241548520816e+52}, 0, {555.9274715163646, 820.4960219205689, 2446.597818546641, 2604.973127845185}, {0.0, 679.0777530638117, 2529.1556883119615, 11038.293261638564, 43709.93005558356, 707537.4420347528}},
      {"six sampled resonances times 100.0, T 0.01", {0.05694086600542344, -0.09640631645237135, 0.04485628964784281, -0.004446037681251889}, {1.0, -5.1673692489480185, 12.09568476122269, -17.074541618197834, 16.982202507197986, -14.790998392543036, 14.558445729240542, -15.471656808602187, 14.32973591196298, -10.548721835510872, 5.949283550783559, -2.308334057104222, 0.44941883889722345}, 0.01, {8.519021385926463, 66.89180191871448, 96.94437496269757, 102.4968956950847}, {0.0, 14.879350985844471, 29.960371531673168, 48.364329340890976, 67.4314183056264, 99.99976234743158, 130.63428141360887, 177.67491411369903, 230.81771427022542, 250.7725447610646, 314.1592653589793}},
      {"six sampled resonances times 0.02702702702702703, T 37.0", {0.056940866005479644, -0.09640631645246651, 0.044856289647887085, -0.004446037681256277}, {1.0, -5.167369248948018, 12.095684761222687, -17.07454161819782, 16.98220250719796, -14.790998392542999, 14.558445729240507, -15.471656808602159, 14.329735911962961, -10.548721835510865, 5.949283550783556, -2.3083340571042217, 0.44941883889722345}, 37.0, {0.0023024382124138664, 0.0180788653834384, 0.02620118242234972, 0.02770186370137484}, {0.0, 0.0040214462123927515, 0.008097397711263403, 0.013071440362401108, 0.01822470765016997, 0.027026962796603105, 0.03530656254421862, 0.048020247057756496, 0.06238316601897984, 0.0677763634489364, 0.08490790955648089}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.den.size()) - 1, m = int64_t(c.num.size()) - 1;
    // The sampled scratch size is used for the continuous calls as well, so it must cover both.
    // The list has a capacity set by the order n alone, since the number of crossovers is not
    // known beforehand.
    Doubles scratch(size_t(DCrossoverScratch(n)), -7), w(size_t(CrossoverCapacity(n)), -7);
    // Kind 0 is the gain list and kind 1 the phase list; the second call reuses w and scratch with
    // the first one's contents still in them.
    for (int kind = 0; kind < 2; ++kind) {
      const Doubles& want = kind == 0 ? c.gain : c.phase;
      int64_t count = 0;
      if (c.T > 0)
        count = kind == 0 ? DGainCrossovers(c.num.data(), m, c.den.data(), n, c.T, w.data(), scratch.data())
                          : DPhaseCrossovers(c.num.data(), m, c.den.data(), n, c.T, w.data(), scratch.data());
      else
        count = kind == 0 ? GainCrossovers(c.num.data(), m, c.den.data(), n, w.data(), scratch.data())
                          : PhaseCrossovers(c.num.data(), m, c.den.data(), n, w.data(), scratch.data());
      const char* what = kind == 0 ? "gain" : "phase";
      // The count comes first: a close pair merged into one, or a crossover listed twice, fails
      // here, and w is then not compared beyond the entries that were written.
      ASSERT_EQ(count, int64_t(want.size())) << c.what << " " << what;
      // The tolerance is purely relative, so an expected 0 must be returned as exactly 0. For the
      // resonance at 3.7e-06 it is about 3.7e-17, far below the 1.3e-10 that separates its two
      // gain crossovers.
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(w[k], want[k], 1e-11 * want[k]) << c.what << " " << what << " [" << k << "]";
    }
  }
}

TEST(Margins, ImaginaryAxisEvaluation) {
  // (s + 2)/(s^2 + s + 1) at w = 2: (2 + 2j)/(-3 + 2j).
  const Doubles num{1, 2}, den{1, 1, 1};
  double re = 0, im = 0;
  tfevalfr(num.data(), 1, den.data(), 2, &re, &im, 2);
  // Multiplying by the conjugate gives (2 + 2j)(-3 - 2j)/13 = (-2 - 10j)/13. The tolerance of
  // 1e-15 leaves room for a few rounding errors only.
  EXPECT_NEAR(re, -2.0 / 13, 1e-15);
  EXPECT_NEAR(im, -10.0 / 13, 1e-15);
  // (s + 2)/s at w = 0 divides 2 by zero. The result must be a real infinity with a zero imaginary
  // part, not NaN, so that comparisons on it still work. The temporary vector lives until the call
  // has returned.
  tfevalfr(num.data(), 1, Doubles{1, 0}.data(), 1, &re, &im, 0);  // a pole at the point
  EXPECT_EQ(re, kInf);
  EXPECT_EQ(im, 0);
}

}  // namespace
