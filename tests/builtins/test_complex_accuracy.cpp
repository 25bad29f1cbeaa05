// Every element-wise complex function at finite arguments over the whole range of the doubles (on and beside
// every cut, near the branch points ±1 and ±i, at subnormal and huge parts, random points) against references
// worked out by mpmath at 800 digits (tools/complex_accuracy_reference.py writes complex_accuracy_table.inc).
//
// Each part is compared on its own scale, not on the modulus: within 1e-13 of its own magnitude, so a tiny part
// beside a huge one must be right to its own digits (acos(1e8 + 0i) has a real part 0 and an imaginary part
// 19.1...; acos(1 + 1e-300i) two parts of 1e-150). A part in the subnormal range, where the double itself holds
// fewer digits, may be off by 16 units of the subnormals' last place (2^-1070; 64 units for the inverse
// functions in degrees); a reference part beyond the largest double (an overflow) must be the infinity of its
// sign.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include "builtins/complex_routines.h"
#include "builtins/elementwise_run.h"
#include "builtins/zia_arith.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_matops.h"
#include "builtins/zia_trig.h"

using namespace zia_test;

namespace complex_accuracy {

struct Expected {
  double re, im;  // NaN: no reference (kSkip)
};
constexpr Expected kSkip = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
constexpr double kInfinity = std::numeric_limits<double>::infinity();

#include "builtins/complex_accuracy_table.inc"

// The routine of each function named in the table.
Routine RoutineOf(const std::string& name) {
  static const char* const kMath = "exp\0expm1\0log\0log10\0log2\0log1p\0sqrt";
  static const char kMathSelectors[] = {'e', 'E', 'l', '1', '2', 'L', 's'};
  int k = 0;
  for (const char* p = kMath; k < 7; p += std::strlen(p) + 1, ++k)
    if (name == p) return MathRoutine(kMathSelectors[k]);
  struct Row {
    const char* name;
    int letter;
    int reciprocal;
  };
  static const Row kTrig[] = {{"sin", 's', 0},  {"cos", 'c', 0},  {"tan", 't', 0},  {"csc", 's', 1},
                              {"sec", 'c', 1},  {"cot", 't', 1},  {"asin", 'S', 0}, {"acos", 'C', 0},
                              {"atan", 'T', 0}, {"acsc", 'S', 1}, {"asec", 'C', 1}, {"acot", 'T', 1},
                              {"sinc", 'n', 0}};
  for (const Row& r : kTrig)
    if (name == r.name) return TrigRoutine(r.letter, r.reciprocal);
  for (const Row& r : kTrig)  // the hyperbolic functions: the circular names with an h
    if (name == std::string(r.name) + "h") return HypRoutine(r.letter, r.reciprocal);
  static const Row kDeg[] = {{"sind", 's', 0},  {"cosd", 'c', 0},  {"tand", 't', 0},  {"cscd", 'S', 0},
                             {"secd", 'C', 0},  {"cotd", 'T', 0},  {"asind", 's', 1}, {"acosd", 'c', 1},
                             {"atand", 't', 1}, {"acscd", 'S', 1}, {"asecd", 'C', 1}, {"acotd", 'T', 1}};
  for (const Row& r : kDeg)
    if (name == r.name) return DegRoutine(char(r.letter), r.reciprocal != 0);
  return nullptr;
}

// The degree inverse functions scale a radian value that was rounded to the subnormals by 180/π: their floor is
// that many times larger.
bool PartClose(double got, double want, double floor) {
  if (std::isinf(want)) return got == want;
  return std::fabs(got - want) <= std::fmax(1e-13 * std::fabs(want), floor);
}

std::string Show(double re, double im) {
  char text[96];
  std::snprintf(text, sizeof text, "%.17g%+.17gi", re, im);
  return text;
}

TEST(ComplexAccuracy, EveryFunctionOverTheFiniteRangeAgainstHighPrecision) {
  std::vector<double> xs, ys;
  for (const auto& p : kPoints) xs.push_back(p[0]), ys.push_back(p[1]);
  int checked = 0;
  for (const FunctionTable& t : kTables) {
    const Routine routine = RoutineOf(t.name);
    ASSERT_TRUE(routine) << t.name;
    Outcome r = RunOp({Mat(1, kPointCount, xs, ys)}, routine);
    ASSERT_EQ(r.code, 0) << t.name;
    ASSERT_EQ(r.value.re.size(), size_t(kPointCount)) << t.name;
    const std::string name = t.name;
    const bool degreeInverse = name.size() == 5 && name[0] == 'a' && name[4] == 'd';
    const double floor = degreeInverse ? 0x1p-1068 : 0x1p-1070;
    int failures = 0;
    for (int i = 0; i < kPointCount; ++i) {
      const Expected& want = t.values[i];
      if (std::isnan(want.re)) continue;
      const double re = r.value.re[i], im = r.value.im.empty() ? 0.0 : r.value.im[i];
      ++checked;
      if (PartClose(re, want.re, floor) && PartClose(im, want.im, floor)) continue;
      if (++failures <= 8)
        ADD_FAILURE() << t.name << "(" << Show(xs[i], ys[i]) << ") = " << Show(re, im) << ", want "
                      << Show(want.re, want.im);
    }
    EXPECT_EQ(failures, 0) << t.name;
  }
  EXPECT_GT(checked, 44 * 600);
}

}  // namespace complex_accuracy
