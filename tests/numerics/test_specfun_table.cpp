// The special functions against references worked out by mpmath at 50 digits at generated points over
// their whole domains (tools/specfun_reference.py writes specfun_reference.txt): subnormal and huge arguments,
// points beside every zero, pole and branch point, integers up to 2^53 for the degree functions and sinc.
//
// Each value must lie within its function's relative tolerance of the reference, or within the tolerance times
// the function's floor where the reference is smaller than it (absolute beside the zeros of a function of
// order 1); a result in the subnormal range may be off by a few units of the subnormals' last place, an
// infinite reference must be an infinity (of either sign at a pole). erf, erfc and erfcx of complex arguments
// are measured against the reference's modulus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/complex_routines.h"
#include "builtins/elementwise_run.h"
#include "numerics/zia_numtheory.h"
#include "numerics/zia_specfun.h"

namespace {

using namespace zia_test;

struct Case {
  double args[3];
  double want, wantIm;  // wantIm for the complex rows (names beginning with c)
};

struct Tolerance {
  double relative;
  double floor;  // the magnitude below which the error is measured against floor instead of the reference
};

// The tolerance of each function; the ellipj points with m within 1e-6 of 1 are checked to 1e-11.
const std::map<std::string, Tolerance>& Tolerances() {
  static const std::map<std::string, Tolerance> kTable = {
      {"gamma", {1e-13, 0}},      {"gammaln", {1e-13, 0}},    {"beta", {1e-13, 0}},       {"betaln", {1e-12, 1}},
      {"gammainc", {1e-12, 0}},   {"betainc", {1e-13, 0}},    {"erf", {1e-13, 0}},        {"erfc", {1e-13, 0}},
      {"erfcx", {1e-13, 0}},      {"erfinv", {1e-13, 0}},     {"erfcinv", {1e-13, 0}},    {"nthroot", {1e-13, 0}},
      {"factorial", {1e-13, 0}},  {"nchoosek", {1e-13, 0}},   {"ellipj_sn", {1e-13, 1}},  {"ellipj_cn", {1e-13, 1}},
      {"ellipj_dn", {1e-13, 0}},  {"ellipke_k", {1e-13, 0}},  {"ellipke_e", {1e-13, 0}},  {"sind", {1e-13, 0}},
      {"cosd", {1e-13, 0}},       {"tand", {1e-13, 0}},       {"sinc", {1e-13, 0}},       {"cerf", {1e-13, 0}},
      {"cerfc", {1e-13, 0}},      {"cerfcx", {1e-13, 0}},
  };
  return kTable;
}

std::map<std::string, std::vector<Case>> ReadTable(const char* path = ZIA_SPECFUN_TABLE) {
  std::map<std::string, std::vector<Case>> table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    std::vector<double> values;
    std::string word;
    while (fields >> word) values.push_back(std::strtod(word.c_str(), nullptr));
    Case c{};
    const size_t nWant = name[0] == 'c' && name != "cosd" ? 2 : 1;
    for (size_t k = 0; k + nWant < values.size() && k < 3; ++k) c.args[k] = values[k];
    c.want = values[values.size() - nWant];
    c.wantIm = nWant == 2 ? values.back() : 0;
    table[name].push_back(c);
  }
  return table;
}

// The value of a kernel at one case; NaN when the kernel refuses it.
double Kernel(const std::string& name, const double* a) {
  double out = std::nan("");
  if (name == "gamma") return sfGamma(0, a[0]);
  if (name == "factorial") return sfGamma(1, a[0]);
  if (name == "gammaln") return sfLnGamma(a[0]);
  if (name == "beta") return sfBeta(a[0], a[1]);
  if (name == "betaln") return sfBetaLn(a[0], a[1]);
  if (name == "gammainc") return sfGammaInc(&out, a[1], a[0]) ? out : std::nan("");
  if (name == "betainc") return sfnBetaInc(&out, a[0], a[1], a[2]) ? out : std::nan("");
  if (name == "erf") return sfErf(0, a[0]);
  if (name == "erfc") return sfErf(1, a[0]);
  if (name == "erfcx") return sfErf(2, a[0]);
  if (name == "erfinv") return sfErfInv(a[0]);
  if (name == "erfcinv") return sfErfcInv(a[0]);
  if (name == "nthroot") return sfNthRoot(a[0], a[1]);
  if (name == "nchoosek") return sfBinomial(&out, a[0], a[1]) == 0 ? out : std::nan("");
  if (name.rfind("ellipj_", 0) == 0) {
    double levels[4 * 64], am, sn, cn, dn;
    if (!sfEllipj(a[0], a[1], 2.220446049250313e-16, levels, 64, &am, &sn, &cn, &dn)) return out;
    return name == "ellipj_sn" ? sn : name == "ellipj_cn" ? cn : dn;
  }
  if (name.rfind("ellipke_", 0) == 0) {
    double k, e;
    if (!sfEllipke(a[0], 2.220446049250313e-16, &k, &e)) return out;
    return name == "ellipke_k" ? k : e;
  }
  return out;
}

// The real element-wise rows run on all points of a function at once.
Routine RowOf(const std::string& name) {
  if (name == "sind") return DegRoutine('s', false);
  if (name == "cosd") return DegRoutine('c', false);
  if (name == "tand") return DegRoutine('t', false);
  if (name == "sinc") return TrigRoutine('n');
  for (uintptr_t kind : {1, 2, 3})
    if (name == std::string("cerf") + (kind == 2 ? "c" : kind == 3 ? "cx" : ""))
      return [kind](ZIAContext* ctx) { return XF_Erf(ctx, 1, 1, reinterpret_cast<void*>(kind)); };
  return nullptr;
}

bool Close(double got, double want, const Tolerance& t, double relative) {
  if (std::isinf(want)) return std::isinf(got);
  const double scale = std::fmax(std::fabs(want), t.floor);
  return std::fabs(got - want) <= std::fmax(relative * scale, 0x1p-1070);
}

std::string Show(const std::string& name, const Case& c, double got) {
  char text[200];
  std::snprintf(text, sizeof text, "%s(%.17g, %.17g, %.17g) = %.17g, want %.17g", name.c_str(), c.args[0],
                c.args[1], c.args[2], got, c.want);
  return text;
}

TEST(SpecialFunctionTable, EveryFunctionOverItsDomainAgainstHighPrecision) {
  const auto table = ReadTable();
  ASSERT_EQ(table.size(), Tolerances().size());
  size_t checked = 0;
  for (const auto& [name, cases] : table) {
    const auto tol = Tolerances().find(name);
    ASSERT_NE(tol, Tolerances().end()) << name;
    std::vector<double> got(cases.size()), gotIm(cases.size());
    if (const Routine row = RowOf(name)) {
      // In pieces that fit the test engine's block.
      const bool complex = name[0] == 'c' && name != "cosd";
      constexpr size_t kPiece = 256;
      for (size_t first = 0; first < cases.size(); first += kPiece) {
        std::vector<double> xs, ys;
        for (size_t i = first; i < cases.size() && i < first + kPiece; ++i)
          xs.push_back(cases[i].args[0]), ys.push_back(cases[i].args[1]);
        const int64_t n = int64_t(xs.size());
        const Outcome r = RunOp({complex ? Mat(1, n, xs, ys) : Mat(1, n, xs)}, row);
        ASSERT_EQ(r.code, 0) << name;
        ASSERT_EQ(r.value.re.size(), xs.size()) << name;
        std::copy(r.value.re.begin(), r.value.re.end(), got.begin() + int64_t(first));
        if (complex) {
          ASSERT_EQ(r.value.im.size(), xs.size()) << name;
          std::copy(r.value.im.begin(), r.value.im.end(), gotIm.begin() + int64_t(first));
        }
      }
    } else {
      for (size_t i = 0; i < cases.size(); ++i) got[i] = Kernel(name, cases[i].args);
    }
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const bool nearOne = name.rfind("ellipj_", 0) == 0 && c.args[1] > 1 - 1e-6;
      if (c.wantIm != 0 || gotIm[i] != 0) {  // complex: against the modulus
        // erf's complex zeros (the first at 1.45 + 1.88i) lie where erf = 1 - erfc with erfc near 1: there the
        // error is absolute, measured against min(1, |z|).
        const double error = std::hypot(got[i] - c.want, gotIm[i] - c.wantIm);
        const double floor = name == "cerf" ? std::fmin(1, std::hypot(c.args[0], c.args[1])) : 0;
        if (error <= tol->second.relative * std::fmax(std::hypot(c.want, c.wantIm), floor)) continue;
        if (++failures <= 6)
          ADD_FAILURE() << Show(name, c, got[i]) << " " << gotIm[i] << "i, want imaginary part " << c.wantIm;
        continue;
      }
      if (Close(got[i], c.want, tol->second, nearOne ? 1e-11 : tol->second.relative)) continue;
      if (++failures <= 6) ADD_FAILURE() << Show(name, c, got[i]);
    }
    EXPECT_EQ(failures, 0) << name << " of " << cases.size();
    checked += cases.size();
  }
  EXPECT_GT(checked, size_t(19000));
}

// The regions where one part of the argument is extreme beside the others (tools/specfun_edge_reference.py):
// betainc with one parameter above 1e5 and the other below 1 about both ends, gammainc at tiny x for every a,
// and erf, erfc and erfcx on and beside the imaginary axis. There each part of a complex value is measured
// against itself, not against the modulus: erf's real part, far below its imaginary part there, is 0 on the
// axis (erfc's 1, erfcx's e^-y^2) and must not be lost. An infinite reference part must be the same infinity.
TEST(SpecialFunctionTable, EdgeRegionsAgainstHighPrecision) {
  const auto table = ReadTable(ZIA_SPECFUN_EDGE_TABLE);
  const std::map<std::string, double> tolerance = {
      {"betainc", 1e-14}, {"gammainc", 1e-14}, {"cerf", 1e-13}, {"cerfc", 1e-13}, {"cerfcx", 1e-13}};
  ASSERT_EQ(table.size(), tolerance.size());
  const auto close = [](double got, double want, double relative) {
    if (std::isinf(want)) return got == want;
    return std::fabs(got - want) <= std::fmax(relative * std::fabs(want), 0x1p-1070);
  };
  for (const auto& [name, cases] : table) {
    const double relative = tolerance.at(name);
    std::vector<double> got(cases.size()), gotIm(cases.size());
    if (const Routine row = RowOf(name)) {
      std::vector<double> xs, ys;
      for (const Case& c : cases) xs.push_back(c.args[0]), ys.push_back(c.args[1]);
      const int64_t n = int64_t(xs.size());
      const Outcome r = RunOp({Mat(1, n, xs, ys)}, row);
      ASSERT_EQ(r.code, 0) << name;
      ASSERT_EQ(r.value.re.size(), xs.size()) << name;
      ASSERT_EQ(r.value.im.size(), xs.size()) << name;
      got = r.value.re, gotIm = r.value.im;
    } else {
      for (size_t i = 0; i < cases.size(); ++i) got[i] = Kernel(name, cases[i].args);
    }
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      if (close(got[i], c.want, relative) && close(gotIm[i], c.wantIm, relative)) continue;
      if (++failures <= 8)
        ADD_FAILURE() << Show(name, c, got[i]) << ", imaginary part " << gotIm[i] << " want " << c.wantIm;
    }
    EXPECT_EQ(failures, 0) << name << " of " << cases.size();
  }
}

}  // namespace
