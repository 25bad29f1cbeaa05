// Copies between engine storage (row-major, planar complex) and LAPACK storage (column-major, interleaved).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "linalg/zia_layout.h"

namespace {

using Vec = std::vector<double>;
// No source matrix in these tests contains this value, so a slot that still holds it was not
// written, and one that lost it where padding is expected was written by mistake.
constexpr double kSentinel = -777.0;
const double kInf = std::numeric_limits<double>::infinity();

// The engine's 2x3 matrix [1 2 3; 4 5 6] and its imaginary plane [10 20 30; 40 50 60].
const Vec kRe = {1, 2, 3, 4, 5, 6};
// Each imaginary part is ten times its real part, so a swapped plane or a mismatched pair shows at
// once in a failure: 40 belongs to 4 and to nothing else.
const Vec kIm = {10, 20, 30, 40, 50, 60};

TEST(Layout, EngineToLapackPlacesEachElementByColumn) {
  // The lambdas capture nothing, which lets them convert to plain function pointers; they reach
  // the source matrices because those live at namespace scope.
  struct Case {
    const char* what;
    void (*copy)(Vec&);
    Vec expected;
  };
  // Element (i, j) goes to slot j * ld + i, counted in pairs for complex data. With ld 3 the 6 at
  // row 1, column 2 lands in slot 2 * 3 + 1 = 7. The transposing copies use i * ld + j instead, so
  // with ld 4 the same 6 lands in slot 4 + 2 = 6. Rows and columns are the engine's in both forms,
  // and ld counts elements, not doubles.
  const Case cases[] = {
      {"real", [](Vec& d) { CopyRealMatrixZIA2L(kRe.data(), d.data(), 2, 3); }, {1, 4, 2, 5, 3, 6}},
      {"real ld 3: row 2 of each column untouched",
       [](Vec& d) { CopyRealMatrixZIA2Ll(kRe.data(), d.data(), 3, 2, 3); },
       {1, 4, kSentinel, 2, 5, kSentinel, 3, 6, kSentinel}},
      {"complex", [](Vec& d) { CopyComplexMatrixZIA2L(kRe.data(), kIm.data(), d.data(), 2, 3); },
       {1, 10, 4, 40, 2, 20, 5, 50, 3, 30, 6, 60}},
      {"complex ld 3", [](Vec& d) { CopyComplexMatrixZIA2Ll(kRe.data(), kIm.data(), d.data(), 3, 2, 3); },
       {1, 10, 4, 40, kSentinel, kSentinel, 2, 20, 5, 50, kSentinel, kSentinel, 3, 30, 6, 60, kSentinel, kSentinel}},
      {"transpose", [](Vec& d) { CopyRealMatrixTranspZIA2L(kRe.data(), d.data(), 2, 3); }, {1, 2, 3, 4, 5, 6}},
      {"transpose ld 4: engine row i is LAPACK column i",
       [](Vec& d) { CopyRealMatrixTranspZIA2Ll(kRe.data(), d.data(), 4, 2, 3); },
       {1, 2, 3, kSentinel, 4, 5, 6, kSentinel}},
      {"complex transpose", [](Vec& d) { CopyComplexMatrixTranspZIA2L(kRe.data(), kIm.data(), d.data(), 2, 3); },
       {1, 10, 2, 20, 3, 30, 4, 40, 5, 50, 6, 60}},
      {"conjugate transpose",
       [](Vec& d) { CopyComplexMatrixTranspConjZIA2L(kRe.data(), kIm.data(), d.data(), 2, 3); },
       {1, -10, 2, -20, 3, -30, 4, -40, 5, -50, 6, -60}},
      {"conjugate transpose ld 4",
       [](Vec& d) { CopyComplexMatrixTranspConjZIA2Ll(kRe.data(), kIm.data(), d.data(), 4, 2, 3); },
       {1, -10, 2, -20, 3, -30, kSentinel, kSentinel, 4, -40, 5, -50, 6, -60, kSentinel, kSentinel}},
  };
  for (const Case& c : cases) {
    // Sized from the expected data, padding after the last column included, so that the comparison
    // also covers the slots a copy must leave alone.
    Vec d(c.expected.size(), kSentinel);
    c.copy(d);
    EXPECT_EQ(d, c.expected) << c.what;
  }
}

TEST(Layout, LapackToEngineReadsEachElementByColumn) {
  // LAPACK 2x3 [1 2 3; 4 5 6] stored by column, with ld 3 a junk row after each column.
  const Vec colMajor = {1, 4, 2, 5, 3, 6};
  // The -1 entries stand in the padding row. If a copy ignored ld and read straight through, they
  // would turn up in the result.
  const Vec padded = {1, 4, -1, 2, 5, -1, 3, 6, -1};
  const Vec pairs = {1, 10, 4, 40, 2, 20, 5, 50, 3, 30, 6, 60};
  const Vec paddedPairs = {1, 10, 4, 40, -1, -1, 2, 20, 5, 50, -1, -1, 3, 30, 6, 60, -1, -1};
  Vec re(6, kSentinel), im(6, kSentinel);
  CopyRealMatrixL2ZIA(colMajor.data(), re.data(), 2, 3);
  EXPECT_EQ(re, kRe);
  // Refilled before the next copy, since the previous call already left the right answer here and
  // a copy that did nothing would otherwise pass.
  re.assign(6, kSentinel);
  CopyRealMatrixLl2ZIA(padded.data(), 3, re.data(), 2, 3);
  EXPECT_EQ(re, kRe);
  re.assign(6, kSentinel);
  CopyComplexMatrixL2ZIA(pairs.data(), re.data(), im.data(), 2, 3);
  EXPECT_EQ(re, kRe);
  EXPECT_EQ(im, kIm);
  re.assign(6, kSentinel);
  // A null imaginary destination is allowed and drops the imaginary parts, while the source is
  // still stepped through in pairs.
  CopyComplexMatrixL2ZIA(pairs.data(), re.data(), nullptr, 2, 3);  // real parts only
  EXPECT_EQ(re, kRe);
  re.assign(6, kSentinel), im.assign(6, kSentinel);
  CopyComplexMatrixLl2ZIA(paddedPairs.data(), 3, re.data(), im.data(), 2, 3);
  EXPECT_EQ(re, kRe);
  EXPECT_EQ(im, kIm);
  // Transposed: the 2x3 LAPACK matrix becomes the engine's 3x2 [1 4; 2 5; 3 6].
  const Vec transposed = {1, 4, 2, 5, 3, 6};
  re.assign(6, kSentinel);
  // The sizes 2 and 3 describe the LAPACK source, not the 3x2 result, and ld 3 again skips the
  // padding row.
  CopyRealMatrixTranspLl2ZIA(padded.data(), 3, re.data(), 2, 3);
  EXPECT_EQ(re, transposed);
  re.assign(6, kSentinel), im.assign(6, kSentinel);
  CopyComplexMatrixTranspConjLl2ZIA(paddedPairs.data(), 3, re.data(), im.data(), 2, 3);
  EXPECT_EQ(re, transposed);
  // Conjugation flips the sign of the imaginary plane only; the real parts match those of the
  // plain transpose.
  EXPECT_EQ(im, (Vec{-10, -40, -20, -50, -30, -60}));
}

TEST(Layout, TransposeCopiesRoundTrip) {
  // Twelve doubles hold six complex pairs; the real copies use just the first six.
  Vec l(12), re(6), im(6);
  CopyRealMatrixTranspZIA2L(kRe.data(), l.data(), 2, 3);
  // The sizes are swapped on the way back because each call takes the shape of its own source: 2x3
  // in the engine becomes 3x2 in LAPACK storage.
  CopyRealMatrixTranspL2ZIA(l.data(), re.data(), 3, 2);
  EXPECT_EQ(re, kRe);
  CopyComplexMatrixTranspZIA2L(kRe.data(), kIm.data(), l.data(), 2, 3);
  CopyComplexMatrixTranspL2ZIA(l.data(), re.data(), im.data(), 3, 2);
  EXPECT_EQ(re, kRe);
  EXPECT_EQ(im, kIm);
  // The two sign flips cancel, +0 included.
  const Vec zeroIm = {0, 1, 0, 2, 0, 3};
  CopyComplexMatrixTranspConjZIA2L(kRe.data(), zeroIm.data(), l.data(), 2, 3);
  // Needs signbit because -0 == 0 holds, so an ordinary comparison could not tell whether the zero
  // was negated.
  EXPECT_TRUE(std::signbit(l[1])) << "+0 conjugated is -0";
  CopyComplexMatrixTranspConjL2ZIA(l.data(), re.data(), im.data(), 3, 2);
  EXPECT_EQ(re, kRe);
  EXPECT_EQ(im, zeroIm);
  // The vector comparison above accepts -0 for +0, so the sign of the restored zero is checked
  // separately.
  EXPECT_FALSE(std::signbit(im[0]));
}

TEST(Layout, MissingImaginaryPlaneGivesPositiveZero) {
  Vec l(12, kSentinel);
  // Looks at the odd slots, which hold the imaginary halves of the pairs. Both a leftover sentinel
  // and a -0 make it return false.
  auto allImagPositiveZero = [&]() {
    for (size_t k = 1; k < l.size(); k += 2)
      if (l[k] != 0 || std::signbit(l[k])) return false;
    return true;
  };
  CopyComplexMatrixZIA2L(kRe.data(), nullptr, l.data(), 2, 3);
  EXPECT_TRUE(allImagPositiveZero());
  // Unlike a stored +0, which conjugation turns into -0, an absent plane must not be negated: it
  // gives +0 in the conjugating copy too.
  CopyComplexMatrixTranspConjZIA2L(kRe.data(), nullptr, l.data(), 2, 3);
  EXPECT_TRUE(allImagPositiveZero()) << "conjugated or not";
  CopyComplexMatrixTranspConjZIA2Ll(kRe.data(), nullptr, l.data(), 2, 2, 3);
  EXPECT_TRUE(allImagPositiveZero());
}

TEST(Layout, OneByOneAndEmptyCounts) {
  const double one = 7, oneIm = -3;
  Vec d(2, kSentinel);
  // With a single element there is no order to change, so the pair is simply the two inputs side
  // by side.
  CopyComplexMatrixZIA2L(&one, &oneIm, d.data(), 1, 1);
  EXPECT_EQ(d, (Vec{7, -3}));
  // A count of 0 (or less) touches nothing.
  Vec untouched(8, kSentinel);
  CopyRealMatrixZIA2L(kRe.data(), untouched.data(), 0, 3);
  CopyRealMatrixTranspZIA2L(kRe.data(), untouched.data(), 2, 0);
  CopyComplexMatrixTranspConjZIA2L(kRe.data(), kIm.data(), untouched.data(), -1, 3);
  CopyRealEye2L(untouched.data(), 0);
  CopyComplexEye2L(untouched.data(), 0);
  ExpandRealDiagL2ZIA(kRe.data(), untouched.data(), 0, 3);
  // Both planes may point at the same buffer here because a column count of 0 means that neither
  // is written.
  ExpandComplexDiagL2ZIA(kRe.data(), untouched.data(), untouched.data(), 2, 0);
  CopyInf2ZIAMatrix(untouched.data(), 0, 4);
  EXPECT_EQ(untouched, Vec(8, kSentinel));
}

TEST(Layout, Triangles) {
  // LAPACK 3x2 [1 2; 3 4; 5 6] by column.
  const Vec src = {1, 3, 5, 2, 4, 6};
  Vec re(6, kSentinel);
  // Entries below the diagonal are written as zeros, not skipped: 3, 5 and 6 of the source become
  // 0 in the result.
  CopyRealMatrixL2ZIAutr(src.data(), re.data(), 3, 2);
  EXPECT_EQ(re, (Vec{1, 2, 0, 4, 0, 0}));
  // The buffer is deliberately not refilled. It still holds the upper triangle, so the 2 in slot 1
  // has to be overwritten with 0 for this to pass.
  CopyRealMatrixL2ZIAltr(src.data(), re.data(), 3, 2);
  EXPECT_EQ(re, (Vec{1, 0, 3, 4, 5, 6}));
  // Rows permuted: LAPACK row i goes to engine row perm[i], zeros included; the diagonal as stored.
  const ZIALapackInt perm[3] = {2, 0, 1};
  // Source row 0, cut to [1 0], goes to engine row 2; row 1, [3 4], goes to row 0; row 2, [5 6],
  // goes to row 1. Read in engine order that is 3 4, 5 6, 1 0. The indices in perm count from 0.
  CopyRealMatrixL2ZIAltrix(src.data(), re.data(), 3, 2, perm);
  EXPECT_EQ(re, (Vec{3, 4, 5, 6, 1, 0}));
  // ld 4: a junk row after each column.
  const Vec padded = {1, 3, 5, -1, 2, 4, 6, -1};
  CopyRealMatrixLl2ZIAutr(padded.data(), 4, re.data(), 3, 2);
  EXPECT_EQ(re, (Vec{1, 2, 0, 4, 0, 0}));
  // Complex: the imaginary plane follows the same pattern.
  const Vec pairs = {1, -1, 3, -3, 5, -5, 2, -2, 4, -4, 6, -6};
  Vec im(6, kSentinel);
  CopyComplexMatrixL2ZIAutr(pairs.data(), re.data(), im.data(), 3, 2);
  EXPECT_EQ(re, (Vec{1, 2, 0, 4, 0, 0}));
  EXPECT_EQ(im, (Vec{-1, -2, 0, -4, 0, 0}));
  CopyComplexMatrixL2ZIAltrix(pairs.data(), re.data(), im.data(), 3, 2, perm);
  EXPECT_EQ(re, (Vec{3, 4, 5, 6, 1, 0}));
  EXPECT_EQ(im, (Vec{-3, -4, -5, -6, -1, 0}));
  CopyComplexMatrixL2ZIAltr(pairs.data(), re.data(), im.data(), 3, 2);
  EXPECT_EQ(im, (Vec{-1, 0, -3, -4, -5, -6}));
  const Vec paddedPairs = {1, -1, 3, -3, 5, -5, 9, 9, 2, -2, 4, -4, 6, -6, 9, 9};
  // Here ld 4 counts complex elements, so column 1 starts at double 2 * 4 = 8, just after the junk
  // pair of 9s.
  CopyComplexMatrixLl2ZIAutr(paddedPairs.data(), 4, re.data(), im.data(), 3, 2);
  EXPECT_EQ(im, (Vec{-1, -2, 0, -4, 0, 0}));
}

TEST(Layout, Fillers) {
  Vec eye(9, kSentinel);
  CopyRealEye2L(eye.data(), 3);
  EXPECT_EQ(eye, (Vec{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  Vec ceye(8, kSentinel);
  // The second diagonal element is pair 3 of the 2x2 matrix, so its real part sits at double 6,
  // and each imaginary half is set to 0.
  CopyComplexEye2L(ceye.data(), 2);
  EXPECT_EQ(ceye, (Vec{1, 0, 0, 0, 0, 0, 1, 0}));
  Vec re(6, kSentinel), im(6, kSentinel);
  const Vec d = {7, 8};
  // Diagonal entry k goes to slot k * cols + k: the 8 lands in slot 1 * 3 + 1 = 4 of the 2x3
  // matrix, and the rest becomes zero.
  ExpandRealDiagL2ZIA(d.data(), re.data(), 2, 3);
  EXPECT_EQ(re, (Vec{7, 0, 0, 0, 8, 0}));
  const Vec cd = {7, -1, 8, -2};
  // For 3x2 the second entry moves to slot 1 * 2 + 1 = 3, and the third row is all zeros. The 8
  // left in slot 4 by the previous call must be cleared as well.
  ExpandComplexDiagL2ZIA(cd.data(), re.data(), im.data(), 3, 2);
  EXPECT_EQ(re, (Vec{7, 0, 0, 8, 0, 0}));
  EXPECT_EQ(im, (Vec{-1, 0, 0, -2, 0, 0}));
  CopyInf2ZIAMatrix(re.data(), 2, 3);
  EXPECT_EQ(re, Vec(6, kInf));
}

TEST(Layout, RealEigenvectorsBecomeConjugatePairs) {
  // vr 3x3 by column: column 0 real, columns 1 and 2 the real and imaginary parts of a pair.
  const Vec vr = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Vec wi = {0, 2, -2};
  Vec re(9, kSentinel), im(9, kSentinel);
  // A zero in wi marks a real column; a non-zero one makes column j the real part and column j + 1
  // the imaginary part of a pair. Row 0 therefore reads 1, then 4 + 7i and 4 - 7i, with the
  // conjugate in the second column of the pair.
  CopyEigenVecRealMatrixL2ZIA(vr.data(), wi.data(), re.data(), im.data(), 3);
  EXPECT_EQ(re, (Vec{1, 4, 4, 2, 5, 5, 3, 6, 6}));
  EXPECT_EQ(im, (Vec{0, 7, -7, 0, 8, -8, 0, 9, -9}));
  // A pair cannot start in the last column: it is copied as a real column, nothing read beyond it.
  const Vec vr2 = {1, 2, 3, 4};
  // NaN compares unequal to 0, so the last column looks like the start of a pair, although vr2 has
  // no column after it to supply imaginary parts.
  const Vec wi2 = {0, std::nan("")};
  Vec re2(4, kSentinel), im2(4, kSentinel);
  CopyEigenVecRealMatrixL2ZIA(vr2.data(), wi2.data(), re2.data(), im2.data(), 2);
  EXPECT_EQ(re2, (Vec{1, 3, 2, 4}));
  EXPECT_EQ(im2, (Vec{0, 0, 0, 0}));
}

}  // namespace
