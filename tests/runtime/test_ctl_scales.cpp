// Time responses at every scale and stiffness: k*G answers k times G's response for k from 1e-12 to 1e12 and
// k*num/(k*den) the response of num/den; stiff transfer functions (poles 1e-3 .. 1e5, repeated ones too) match
// exact residue sums; and responses asked for their outputs in an init handler, with no drawing, get the memory
// they need. Reference values: tools/ctl_scale_reference.py (mpmath, 40 digits).
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/command_fixture.h"
#include "runtime/runtime_fixture.h"
#include "tools/tv_state_writer.h"

namespace {

struct CtlScaleTest : CommandTest {
  std::vector<double> Print(const std::string& commands, const std::string& expr) {
    return PrintNumbers(commands, expr);
  }
};

// max |a - b| over max |b|: the difference relative to the response's own size (+inf for different lengths).
double WorstRelative(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.empty()) return INFINITY;
  double worst = 0, size = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::fabs(a[i] - b[i]));
    size = std::max(size, std::fabs(b[i]));
  }
  return worst / size;
}

// For each response and model form: the response of k*G, divided by k, and that of k*num/(k*den) equal the
// response of G at every k = 10^-12 .. 10^12 (same grid: it depends on the poles alone).
TEST_F(CtlScaleTest, ResponsesScaleWithTheGainAndNotWithACommonFactor) {
  struct Case {
    const char* name;
    const char* call;  // %N and %D stand for the numerator and denominator (scaled), %K for the gain
  };
  const Case cases[] = {
      {"step", "y = step(%N, %D);"},
      {"impulse", "y = impulse(%N, %D);"},
      {"lsim", "y = lsim(%N, %D, sin(0:0.05:10), 0:0.05:10);"},
      {"dstep", "y = dstep(%N, %D, 0.1);"},
      {"dimpulse", "y = dimpulse(%N, %D, 0.1);"},
      {"dlsim", "y = dlsim(%N, %D, sin(0:40), 0.1);"},
      {"step ss", "y = step([-1 0.5; 0 -20], [1; 1], %K * [1 1], 0);"},
      {"impulse ss", "y = impulse([-1 0.5; 0 -20], [1; 1], %K * [1 1], 0);"},
  };
  const struct {
    const char* num;
    const char* den;
  } continuous = {"[1 3]", "[1 21 20]"}, sampled = {"[1 0.5]", "[1 -0.9 0.2]"};
  const auto fill = [](std::string s, const std::string& num, const std::string& den, const std::string& k) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"%N", num}, {"%D", den}, {"%K", k}})
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, 2, value);
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isSampled = c.name[0] == 'd';
    const std::string num = isSampled ? sampled.num : continuous.num, den = isSampled ? sampled.den : continuous.den;
    const std::vector<double> base = Print(fill(c.call, num, den, "1"), "y");
    ASSERT_GT(base.size(), 20u);
    double worstGain = 0, worstCommon = 0;
    for (int e = -12; e <= 12; e += 3) {
      const std::string k = "1e" + std::to_string(e);
      std::vector<double> gained = Print(fill(c.call, k + "*" + num, den, k), "y");
      for (double& x : gained) x /= std::pow(10.0, e);
      worstGain = std::max(worstGain, WorstRelative(gained, base));
      if (std::string(c.name).find("ss") != std::string::npos) continue;
      const std::vector<double> common = Print(fill(c.call, k + "*" + num, k + "*" + den, "1"), "y");
      worstCommon = std::max(worstCommon, WorstRelative(common, base));
    }
    // A few roundings of the scaled coefficients, relative to the response's own size.
    EXPECT_LT(worstGain, 1e-12);
    EXPECT_LT(worstCommon, 1e-12);
  }
}

// Stiff transfer functions against exact residue sums: the repro's three fast poles, poles from 1e-3 to 1e5
// with a repeated pair, and a triple pole beside a fast one. Times are grid points of the Range given.
TEST_F(CtlScaleTest, StiffResponsesMatchExactResidueSums) {
  struct Case {
    const char* call;
    double t;
    double expected;
  };
  const Case cases[] = {
      {"[y, t] = step(1, [1 140000 4.3e9 3e13], Range=[0 2e-3]);", 2e-5, 7.0041730229272817e-16},
      {"[y, t] = step(1, [1 140000 4.3e9 3e13], Range=[0 2e-3]);", 1e-4, 1.4080920927917009e-14},
      {"[y, t] = step([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], Range=[0 200]);", 1,
       0.00017984154322339103},
      {"[y, t] = step([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], Range=[0 200]);", 50,
       0.0049531711267941135},
      {"[y, t] = step([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], Range=[0 10000]);", 500,
       0.039395466188066737},
      {"[y, t] = step([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], Range=[0 10000]);", 5000,
       0.099326744443681443},
      {"[y, t] = impulse([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], Range=[0 200]);", 1,
       0.00010022425415483021},
      {"[y, t] = impulse([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], Range=[0 10000]);", 5000,
       6.7325555631855536e-7},
      {"[y, t] = step(1e4, [1 10003 30003 30001 10000], Range=[0 10]);", 0.5, 0.014380098608138338},
      {"[y, t] = step(1e4, [1 10003 30003 30001 10000], Range=[0 10]);", 3, 0.57678751394560982},
      {"[y, t] = impulse(2e-12, [1e-12 3e-12 2e-12], Range=[0 10]);", 1, 0.46508831586965926},
      {"[y, t] = impulse(2e-12, [1e-12 3e-12 2e-12], Range=[0 10]);", 4, 0.035960352521663337},
      {"[y, t] = impulse(1e-9, [1e-9 1e-9], Range=[0 10]);", 10, 4.5399929762484852e-5},
      // lsim of a ramp (exact under the triangle hold) on the wide system, 1001 samples 5 apart.
      {"tt = 0:5:5000; [y, t] = lsim([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], tt, tt);", 50,
       0.12682787320588653},
      {"tt = 0:5:5000; [y, t] = lsim([1e3 1e3], [1 100020.001 2000200.02 10002000.1 10000], tt, tt);", 5000,
       400.75325455631855},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " at " + std::to_string(c.t));
    const std::string at = "find(abs(t - " + std::to_string(c.t) + ") < 1e-9 * " + std::to_string(c.t) + ", 1)";
    const std::vector<double> v = Print(c.call, "y(" + at + ")");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(v[0], c.expected, 1e-6 * std::fabs(c.expected));
  }
}

// Generated models (fixed seed; orders 1..8, real, repeated and complex poles, zeros on both sides) scaled in
// time, G(s/k) for k = 1e-9 .. 1e9: the automatic final time of step, impulse and initial scales by 1/k with
// the same samples (impulse times k), the Bode phase keeps its values on a grid scaled by k, its value at
// w = 0 of a model with an integrator is the limit w -> 0+, and every root-locus point has a real gain of at
// least 0 (to within the rounding of the model's polynomials at that point). At k = 2^j the locus is k times
// the unscaled one and that of the gain times k the same, and Nyquist and Nichols curves are the unscaled
// ones with their frequencies times k; with a time delay (scaled by 1/k) too.
TEST_F(CtlScaleTest, FinalTimesPhasesAndLociScaleWithTheModel) {
  const std::string program = R"(
rand('seed', 209); bad = zeros(1, 7); cases = 0; exact = 0;
for c = 1:48
  n = 1 + mod(c - 1, 8); p = [];
  while numel(p) < n
    r = 10 ^ (2 * rand - 1); u = rand;
    if u < 0.3 && numel(p) + 2 <= n
      z = 0.05 + 0.9 * rand; p = [p, -r * z + 1i * r * sqrt(1 - z ^ 2), -r * z - 1i * r * sqrt(1 - z ^ 2)];
    elseif u < 0.45 && numel(p) + 2 <= n
      p = [p, -r, -r];
    else
      p = [p, -r];
    end
  end
  m = floor(rand * n); zz = -(10 .^ (2 * rand(1, m) - 1)) .* sign(rand(1, m) - 0.2);
  den = real(poly(p)); num = (10 ^ (2 * rand - 1)) * real(poly(zz));
  [s0, t0] = step(num, den); [i0, ti0] = impulse(num, den);
  [ph0, w0] = bodephase(num, [den 0]);
  lim = angle(num(end) / den(end)) - pi / 2;
  [sa, sb, sc, sd] = tf2ss(num, den); [r0, tr0] = initial(sa, sb, sc, sd, ones(n, 1));
  b0 = rlocus(num, den); [x0, y0, f0] = nyquist(num, den, Delay=0.3);
  [pd0, wd0] = bodephase(num, den, Delay=0.3); [xn0, yn0, wn0] = nichols(num, den);
  for e = [-9 -6 -3 3 6 9 -30.5 20.5]
    if e ~= round(e), k = 2 ^ (e - 0.5); else, k = 10 ^ e; end
    nn = numel(den) - 1; mm = numel(num) - 1;
    dk = den .* k .^ (0:nn); nk = num .* k .^ (nn - mm + (0:mm));
    cases = cases + 1;
    [s, t] = step(nk, dk); [i1, ti] = impulse(nk, dk);
    bad(1) = bad(1) + ~(numel(t) == numel(t0) && abs(t(end) * k - t0(end)) <= 1e-6 * t0(end) && ...
                       max(abs(s - s0)) <= 1e-6 * max(abs(s0)));
    bad(2) = bad(2) + ~(numel(ti) == numel(ti0) && max(abs(i1 / k - i0)) <= 1e-6 * max(abs(i0)));
    [r1, tr] = initial(k * sa, sb, sc, sd, ones(n, 1));
    bad(2) = bad(2) + ~(numel(tr) == numel(tr0) && abs(tr(end) * k - tr0(end)) <= 1e-6 * tr0(end) && ...
                        max(abs(r1 - r0)) <= 1e-6 * max(abs(r0)));
    [ph, w] = bodephase(nk, [dk 0]);
    % The grid ends at the poles' magnitudes, a repeated pole's found to about 1e-6.
    bad(3) = bad(3) + ~(max(abs(w - k * w0)) <= 1e-5 * max(w0) * k && max(abs(ph - ph0)) <= 1e-4);
    bad(4) = bad(4) + ~(abs(bodephase(nk, [dk 0], 0) - lim) <= 1e-12);
    [pd, wd] = bodephase(nk, dk, Delay=0.3 / k);
    bad(3) = bad(3) + ~(max(abs(wd - k * wd0)) <= 1e-5 * max(wd0) * k && max(abs(pd - pd0)) <= 1e-4);
    b = rlocus(nk, dk);
    for j = 1:numel(b)
      q = b{j};
      K = -polyval(dk, q) ./ polyval(nk, q);
      % The relative rounding of den(q) and num(q), generously: where it reaches 1, K's sign is unknown.
      rd = zeros(size(q)); rn = zeros(size(q));
      for a = 1:numel(dk), rd = rd + abs(dk(a)) * abs(q) .^ (numel(dk) - a); end
      for a = 1:numel(nk), rn = rn + abs(nk(a)) * abs(q) .^ (numel(nk) - a); end
      noise = 1e-8 * (rd ./ abs(polyval(dk, q)) + rn ./ abs(polyval(nk, q)));
      ok = ~isfinite(K) | noise >= 1 | (real(K) >= -noise .* abs(K) & abs(imag(K)) <= (1e-6 + noise) .* abs(K));
      bad(5) = bad(5) + ~all(ok);
    end
    if e ~= round(e)
      same = numel(b) == numel(b0);
      for j = 1:min(numel(b), numel(b0)), same = same && isequal(b{j}, k * b0{j}); end
      % A gain scaled by 2^j gives the same locus (its gains over 2^j).
      bg = rlocus(num * k, den); same = same && numel(bg) == numel(b0);
      for j = 1:min(numel(bg), numel(b0)), same = same && isequal(bg{j}, b0{j}); end
      bad(6) = bad(6) + ~same;
      [x, y, f] = nyquist(nk, dk, Delay=0.3 / k); [xn, yn, wn] = nichols(nk, dk);
      bad(7) = bad(7) + ~(isequal(x, x0) && isequal(y, y0) && isequal(f, k * f0) && isequal(xn, xn0) && ...
                          isequal(yn, yn0) && isequal(wn, k * wn0));
    end
  end
end
)";
  const std::vector<double> v = Print(program, "[cases, bad]");
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], 48 * 8);
  const char* names[] = {"step",        "impulse, initial", "bode phase",         "phase at 0",
                         "locus gains", "locus at 2^j", "nyquist, nichols at 2^j"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[1 + i], 0) << names[i];
}

// From a document: responses asked for their outputs in an init handler (no subplot, so a scratch list in the
// engine's free storage) and a sampled step of 10^5 samples asked for its outputs in a draw handler, from the
// default start size of the block: each gets the memory it needs.
TEST(CtlScaleDocument, ResponsesOutsideADrawingGetTheRoomTheyNeed) {
  const char* doc =
      "variable got\n"
      "variable shown\n"
      "functions {@\n"
      "function r = run()\n"
      "  tt = (0:9999)*0.001; u = sin(tt*3);\n"
      "  [y, t1] = lsim(1, [1 3 3 1], u, tt);\n"
      "  [s, t2] = step(-eye(100), ones(100,1), ones(1,100), 0);\n"
      "  [i1, t3] = impulse(1e-9, [1e-9 1e-9]);\n"
      "  [s2, t4] = step(1, [1 140000 4.3e9 3e13]);\n"
      "  [i2, t5] = impulse(2e-12, [1e-12 3e-12 2e-12]);\n"
      "  [w, t6] = step(1e4, [1 10003 30003 30001 10000], Range=[0 10]);\n"
      "  r = [numel(y), y(end), numel(s), max(abs(s - 100 * (1 - exp(-t2)))), ...\n"
      "       max(abs(i1(3:end) - exp(-t3(3:end)))), s2(end), ...  % after the two lead points\n"
      "       max(abs(i2(3:end) - 2 * (exp(-t5(3:end)) - exp(-2 * t5(3:end))))), w(abs(t6 - 3) < 1e-9)];\n"
      "  fprintf('init %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\\n', r);\n"
      "end\n"
      "function r = drawn()\n"
      "  [y, t] = dstep(1, [1 -0.9999], 1);\n"
      "  r = [numel(y), y(end), t(end)];\n"
      "  fprintf('draw %.17g %.17g %.17g\\n', r);\n"
      "  plot(1, 1);\n"
      "end\n"
      "@}\n"
      "init got = run()\n"
      "figure \"F\"\n"
      "draw shown = drawn()\n";
  TVTestBlock b;
  ASSERT_EQ(b.Start(16 << 20), 0);
  int64_t id = -1;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(doc, &id));
  // The last line of each kind: a handler that ran out of memory ran again after the block grew.
  const auto last = [&](const std::string& tag) {
    std::vector<double> v;
    const size_t at = b.host.out.rfind(tag + " ");
    if (at == std::string::npos) return v;
    std::istringstream in(b.host.out.substr(at + tag.size(), b.host.out.find('\n', at) - at - tag.size()));
    for (double x; in >> x;) v.push_back(x);
    return v;
  };
  const std::vector<double> v = last("init");
  ASSERT_EQ(v.size(), 8u) << b.host.out << b.host.err;
  EXPECT_EQ(v[0], 10000);
  EXPECT_NEAR(v[1], 0.029131888622924705, 1e-6);  // the exact response to sin(3t); the samples are 1e-3 apart
  EXPECT_EQ(v[2], 203);
  EXPECT_LT(v[3], 1e-12 * 100);
  EXPECT_LT(v[4], 1e-4);
  EXPECT_NEAR(v[5], 3.3333300232424285e-14, 1e-6 * 3.3333300232424285e-14);
  EXPECT_LT(v[6], 1e-4);
  EXPECT_NEAR(v[7], 0.57678751394560982, 1e-6 * 0.57678751394560982);  // a triple pole beside a fast one
  const std::vector<double> d = last("draw");
  ASSERT_EQ(d.size(), 3u) << b.host.out << b.host.err;
  EXPECT_GT(d[0], 99990);
  EXPECT_NEAR(d[1], (1 - std::pow(0.9999, d[2])) / 1e-4, 1e-9 * d[1]);
  EXPECT_EQ(b.host.err, "");
}

}  // namespace
