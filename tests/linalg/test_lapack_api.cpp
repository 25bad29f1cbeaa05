// The bridge to LAPACK: bad arguments reported through the library's own xerbla_, 32-bit sizes, and the
// deprecated routines (or their successors, whichever the build links).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/zia_base.h"
#include "engine/zia_errors.h"
#include "linalg/zia_lapack_api.h"
#include "support/engine_fixture.h"

namespace {

TEST(LapackBridge, BadArgumentIsRecordedAndReturns) {
  // n = -1 is argument 1 of dgesv_; the reference routine would stop the process.
  const ZIALapackInt n = -1, one = 1;
  double a = 0, b = 0;
  ZIALapackInt pivot = 0, info = 0;
  ZIALapackClearError();
  dgesv_(&n, &one, &a, &one, &pivot, &b, &one, &info);
  EXPECT_EQ(info, -1);
  const ZIALapackError e = ZIALapackLastError();
  EXPECT_STREQ(e.routine, "DGESV");
  EXPECT_EQ(e.argument, 1);

  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  EXPECT_EQ(ZIALapackCheck(ctx, "DGESV", info), ZIA_ERR_BAD_ARG);
  char message[128];
  ZIA_GetErrorMessage(ctx, ZIA_ERR_BAD_ARG, true, message, sizeof message, nullptr);
  EXPECT_STREQ(message, "Bad argument 1 of the LAPACK routine DGESV");
  // The record is consumed; a clean call checks out.
  EXPECT_EQ(ZIALapackLastError().argument, 0);
  EXPECT_EQ(ZIALapackCheck(ctx, "DGESV", 0), ZIA_OK);
  // A negative info without a report (a library that checks without calling xerbla_) still fails.
  EXPECT_EQ(ZIALapackCheck(ctx, "DGETRF", -4), ZIA_ERR_BAD_ARG);
  ZIA_GetErrorMessage(ctx, ZIA_ERR_BAD_ARG, true, message, sizeof message, nullptr);
  EXPECT_STREQ(message, "Bad argument 4 of the LAPACK routine DGETRF");
}

TEST(LapackBridge, SizesFitTheLapackInteger) {
  const int64_t max = std::numeric_limits<ZIALapackInt>::max();
  struct Case {
    int64_t count;
    bool fits;
  };
  for (const Case& c : {Case{0, true}, Case{max, true}, Case{max + 1, false}, Case{int64_t(1) << 40, false},
                        Case{-1, false}}) {
    ZIALapackInt out = 123;
    EXPECT_EQ(ZIALapackFits(c.count, &out), c.fits) << c.count;
    if (c.fits) {
      EXPECT_EQ(out, c.count);
    }
  }
  // Workspace lengths are clamped rather than wrapped, and kept where every routine accepts them.
  EXPECT_EQ(ZIALapackWorkLength(5), 5);
  EXPECT_EQ(ZIALapackWorkLength(kMaxWorkLength), kMaxWorkLength);
  EXPECT_EQ(ZIALapackWorkLength(max + 7), kMaxWorkLength);
  EXPECT_EQ(ZIALapackWorkLength(int64_t(1) << 33), kMaxWorkLength) << "2^33 would wrap to 0";
  EXPECT_EQ(ZIALapackWorkLength(-3), 0);
}

// Pivoted QR of [1 2; 3 4; 5 6] (column-major): column 2 (norm sqrt(56)) comes first; then
// |R(2,2)|^2 = 35 - 44^2 / 56 = 3/7.
TEST(LapackBridge, PivotedQr) {
  const ZIALapackInt m = 3, n = 2;
  for (bool complex : {false, true}) {
    std::vector<double> a = complex ? std::vector<double>{1, 0, 3, 0, 5, 0, 2, 0, 4, 0, 6, 0}
                                    : std::vector<double>{1, 3, 5, 2, 4, 6};
    std::vector<double> tau(4), work(2 * (3 * n + 1)), rwork(2 * n);
    ZIALapackInt jpvt[2] = {0, 0}, info = 99;
    if (complex)
      ZIALapack_zgeqpf(&m, &n, a.data(), &m, jpvt, tau.data(), work.data(), rwork.data(), &info);
    else
      ZIALapack_dgeqpf(&m, &n, a.data(), &m, jpvt, tau.data(), work.data(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(jpvt[0], 2);
    EXPECT_EQ(jpvt[1], 1);
    const double r11 = complex ? std::hypot(a[0], a[1]) : std::fabs(a[0]);
    const double r22 = complex ? std::hypot(a[2 * (1 + m)], a[2 * (1 + m) + 1]) : std::fabs(a[1 + m]);
    EXPECT_NEAR(r11, std::sqrt(56.0), 1e-13) << complex;
    EXPECT_NEAR(r22, std::sqrt(3.0 / 7.0), 1e-13) << complex;
  }
}

// Generalized eigenvalues of the pencil ([1 2; 0 3], [1 0; 0 2]) are 1 and 3/2.
TEST(LapackBridge, GeneralizedEigenvalues) {
  const ZIALapackInt n = 2, ldv = 1, lwork = 64;
  std::vector<double> a = {1, 0, 2, 3}, b = {1, 0, 0, 2}, alphar(2), alphai(2), beta(2), work(lwork);
  ZIALapackInt info = 99;
  double vl = 0, vr = 0;
  ZIALapack_dgegv("N", "N", &n, a.data(), &n, b.data(), &n, alphar.data(), alphai.data(), beta.data(), &vl, &ldv,
                  &vr, &ldv, work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  std::vector<double> lambda = {alphar[0] / beta[0], alphar[1] / beta[1]};
  if (lambda[0] > lambda[1]) std::swap(lambda[0], lambda[1]);
  EXPECT_NEAR(lambda[0], 1.0, 1e-14);
  EXPECT_NEAR(lambda[1], 1.5, 1e-14);
  EXPECT_EQ(alphai[0], 0.0);

  std::vector<double> ca = {1, 0, 0, 0, 2, 0, 3, 0}, cb = {1, 0, 0, 0, 0, 0, 2, 0}, alpha(4), cbeta(4),
                      cwork(2 * lwork), rwork(16);
  ZIALapack_zgegv("N", "N", &n, ca.data(), &n, cb.data(), &n, alpha.data(), cbeta.data(), &vl, &ldv, &vr, &ldv,
                  cwork.data(), &lwork, rwork.data(), &info);
  ASSERT_EQ(info, 0);
  // alpha / beta, both complex; the pencil is real, so the quotients are real.
  std::vector<double> clambda;
  for (int k = 0; k < 2; ++k) {
    const double br = cbeta[2 * k], bi = cbeta[2 * k + 1], d = br * br + bi * bi;
    clambda.push_back((alpha[2 * k] * br + alpha[2 * k + 1] * bi) / d);
    EXPECT_NEAR((alpha[2 * k + 1] * br - alpha[2 * k] * bi) / d, 0.0, 1e-14);
  }
  if (clambda[0] > clambda[1]) std::swap(clambda[0], clambda[1]);
  EXPECT_NEAR(clambda[0], 1.0, 1e-14);
  EXPECT_NEAR(clambda[1], 1.5, 1e-14);
}

// Where the build links the deprecated routines, their successors (the fallback elsewhere) must give the same
// factors and pivots on the same input.
TEST(LapackBridge, SuccessorsAgreeWithTheDeprecatedRoutines) {
  if (!ZIALapackHasDeprecated()) GTEST_SKIP() << "the build uses the successors already";
  const ZIALapackInt m = 4, n = 3, lwork = 64;
  const std::vector<double> input = {2, -1, 0, 3, 1, 4, -2, 0.5, 0, 1, 5, -3};
  std::vector<double> a1 = input, a2 = input, tau1(3), tau2(3), work(lwork);
  ZIALapackInt p1[3] = {0, 0, 0}, p2[3] = {0, 0, 0}, info1 = 9, info2 = 9;
  ZIALapack_dgeqpf(&m, &n, a1.data(), &m, p1, tau1.data(), work.data(), &info1);
  dgeqp3_(&m, &n, a2.data(), &m, p2, tau2.data(), work.data(), &lwork, &info2);
  ASSERT_EQ(info1, 0);
  ASSERT_EQ(info2, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p1[k], p2[k]) << k;
    for (int i = 0; i <= k; ++i) EXPECT_NEAR(a1[i + k * m], a2[i + k * m], 1e-13) << "R(" << i << "," << k << ")";
  }
  const ZIALapackInt q = 2, one = 1;
  std::vector<double> g1 = {1, 0, 2, 3}, h1 = {1, 0, 0, 2}, g2 = g1, h2 = h1;
  std::vector<double> ar1(2), ai1(2), b1(2), ar2(2), ai2(2), b2(2);
  double v = 0;
  ZIALapack_dgegv("N", "N", &q, g1.data(), &q, h1.data(), &q, ar1.data(), ai1.data(), b1.data(), &v, &one, &v, &one,
                  work.data(), &lwork, &info1);
  dggev_("N", "N", &q, g2.data(), &q, h2.data(), &q, ar2.data(), ai2.data(), b2.data(), &v, &one, &v, &one,
         work.data(), &lwork, &info2, 1, 1);
  ASSERT_EQ(info1, 0);
  ASSERT_EQ(info2, 0);
  // The pairs (alpha, beta) may be scaled differently; their quotients are the eigenvalues.
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(ar1[k] / b1[k], ar2[k] / b2[k], 1e-14) << k;
}

TEST(LapackBridge, TellsWhichPathTheBuildTakes) {
  EXPECT_EQ(ZIALapackHasDeprecated(), bool(ZIA_HAVE_DGEGV && ZIA_HAVE_ZGEGV && ZIA_HAVE_DGEQPF && ZIA_HAVE_ZGEQPF));
  ::testing::Test::RecordProperty("deprecated_lapack", ZIALapackHasDeprecated() ? "present" : "successors");
}

}  // namespace
