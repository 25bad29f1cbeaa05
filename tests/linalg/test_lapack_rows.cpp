// The LAPACK rows in an engine whose free data space is cut to every size from none up to enough: each
// attempt either succeeds or fails with a memory error that changed nothing, so the host can grow the block
// and run the row again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "linalg/zia_lapack.h"
#include "linalg/zia_lapack_factor.h"
#include "linalg/zia_lapack_solve.h"
#include "linalg/zia_lapack_spectral.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// Ties one row call to the result it must leave. The test pushes args, calls row with nOut and
// letter, and reads only the top object, so wantRe and wantIm describe a single output even when
// several are asked for. The defaults fit a row with one output, no selector character and a
// result of fixed sign.
struct RowCase {
  const char* what;
  ZIAXFn row;
  std::vector<Maker> args;
  Doubles wantRe;  // the result's real parts, row-major
  Doubles wantIm;  // empty: a real result
  int64_t nOut = 1;  // the result checked is the first output, on top
  char letter = 0;   // the row parameter, a selector character
  bool anySign = false;  // singular and null-space vectors: compared up to the sign of the whole result
};

// Pushes the arguments above a filler that leaves exactly freeWords words of data space free.
bool Prepare(ZIAContext* ctx, const RowCase& c, int64_t freeWords) {
  // Each object takes ZIA_DESC_WORDS of descriptor space, so the quotient is the object count and
  // this empties the stack, including what the previous attempt left behind.
  ZIA_RemoveObjects(ctx, 0, ctx->descUsed / ZIA_DESC_WORDS);
  const int64_t before = ctx->dataUsed;
  // This first push only measures: the growth of dataUsed gives the words the arguments need, and
  // they are removed again so that the fillers can go in underneath them.
  for (const Maker& m : c.args)
    if (m(ctx)) return false;
  const int64_t argWords = ctx->dataUsed - before;
  ZIA_RemoveObjects(ctx, 0, int64_t(c.args.size()));
  // Holds back 16 words on purpose, which leaves room for a second filler to bring the free space
  // to the exact figure.
  const int64_t filler = ctx->dataCapacity - ctx->dataUsed - argWords - freeWords - 16;
  // A negative size means that the block cannot hold the arguments plus freeWords. The false
  // return then stops the test, so a wrong amount of free space is never tried.
  if (filler < 0 || Mat(1, filler, {})(ctx)) return false;
  // The filler's header words: whatever is left over beyond freeWords goes in a second, exact filler.
  const int64_t extra = ctx->dataCapacity - ctx->dataUsed - argWords - freeWords;
  // The size is worked out again from dataUsed after the first filler, so whatever that push
  // really took is accounted for.
  if (extra < 0 || (extra > 0 && Mat(1, extra, {})(ctx))) return false;
  // The arguments must end up on top, where the row looks for them, so they are pushed again after
  // the fillers and use up the argWords kept free for them.
  for (const Maker& m : c.args)
    if (m(ctx)) return false;
  // Confirms the arithmetic above: the caller reports freeWords in its messages and raises it by
  // one per attempt, so an inexact figure would skip or repeat a shortage.
  return ctx->dataCapacity - ctx->dataUsed == freeWords;
}

TEST(LapackRows, EveryShortageIsAMemoryErrorThatChangesNothing) {
  // Matrices are written row by row. In "mtimes real", [1 2 3; 4 5 6] times [1; 0; -1] gives 1 - 3
  // = -2 and 4 - 6 = -2. In "lu" the larger pivot 6 moves row [6 3] to the top, the factor is 4/6
  // = 2/3 and the remainder is 3 - 2/3 * 3 = 1, hence {6, 3, 2/3, 1}; the cases with two and three
  // outputs check the first factor of the same matrix.
  const std::vector<RowCase> cases = {
      {"mtimes real", XF_L_MTimes, {Mat(2, 3, {1, 2, 3, 4, 5, 6}), Mat(3, 1, {1, 0, -1})}, {-2, -2}, {}},
      {"mtimes real by complex", XF_L_MTimes, {Mat(1, 2, {1, 2}), Mat(2, 1, {3, 4}, {1, -1})}, {11}, {-1}},
      {"mtimes complex", XF_L_MTimes, {Mat(1, 2, {1, 2}, {1, 0}), Mat(2, 1, {3, 4}, {1, -1})}, {10}, {2}},
      {"inv", XF_L_Inv, {Mat(2, 2, {1, 2, 3, 4})}, {-2, 1, 1.5, -0.5}, {}},
      {"inv complex", XF_L_Inv, {Mat(1, 1, {0}, {2})}, {0}, {-0.5}},
      {"det", XF_L_Det, {Mat(2, 2, {1, 2, 3, 4})}, {-2}, {}},
      {"det complex", XF_L_Det, {Mat(2, 2, {1, 0, 0, 1}, {0, 0, 0, 1})}, {1}, {1}},
      {"rcond", XF_L_RCond, {Mat(2, 2, {2, 0, 0, 1})}, {0.5}, {}},
      {"rcond complex", XF_L_RCond, {Mat(2, 2, {2, 0, 0, 0}, {0, 0, 0, 1})}, {0.5}, {}},
      {"pinv tall", XF_L_Pinv, {Mat(2, 1, {3, 4})}, {0.12, 0.16}, {}},
      {"pinv wide with tolerance", XF_L_Pinv, {Mat(1, 2, {3, 4}), R(0.1)}, {0.12, 0.16}, {}},
      {"pinv complex", XF_L_Pinv, {Mat(1, 2, {0, 4}, {3, 0})}, {0, 0.16}, {-0.12, 0}},
      {"mldivide square", XF_L_MLDivide, {Mat(2, 2, {2, 0, 0, 4}), Mat(2, 1, {2, 4})}, {1, 1}, {}},
      {"mldivide complex dividend", XF_L_MLDivide, {Mat(2, 2, {2, 0, 0, 4}), Mat(2, 1, {2, 4}, {2, 0})}, {1, 1},
       {1, 0}},
      {"mldivide complex", XF_L_MLDivide, {Mat(2, 2, {0, 0, 0, 1}, {2, 0, 0, 0}), Mat(2, 1, {2, 1})}, {0, 1},
       {-1, 0}},
      {"mldivide tall", XF_L_MLDivide, {Mat(2, 1, {1, 1}), Mat(2, 1, {1, 3})}, {2}, {}},
      {"mldivide complex tall", XF_L_MLDivide, {Mat(2, 1, {0, 0}, {1, 1}), Mat(2, 1, {1, 1})}, {0}, {-1}},
      {"mldivide real scalar", XF_L_MLDivide, {R(4), Mat(1, 2, {2, 4})}, {0.5, 1}, {}},
      {"mrdivide square", XF_L_MRDivide, {Mat(1, 2, {2, 4}), Mat(2, 2, {2, 0, 0, 4})}, {1, 1}, {}},
      {"mrdivide complex", XF_L_MRDivide, {Mat(1, 2, {2, 1}), Mat(2, 2, {0, 0, 0, 1}, {2, 0, 0, 0})}, {0, 1},
       {-1, 0}},
      {"mrdivide wide", XF_L_MRDivide, {Mat(1, 2, {6, 12}), Mat(1, 2, {1, 2})}, {6}, {}},
      {"mrdivide complex wide", XF_L_MRDivide, {Mat(1, 2, {1, 1}), Mat(1, 2, {0, 0}, {1, 1})}, {0}, {-1}},
      {"lu", XF_L_Lu, {Mat(2, 2, {4, 3, 6, 3})}, {6, 3, 2.0 / 3, 1}, {}},
      {"lu two outputs", XF_L_Lu, {Mat(2, 2, {4, 3, 6, 3})}, {2.0 / 3, 1, 1, 0}, {}, 2},
      {"lu three outputs", XF_L_Lu, {Mat(2, 2, {4, 3, 6, 3})}, {1, 0, 2.0 / 3, 1}, {}, 3},
      {"lu complex", XF_L_Lu, {Mat(2, 2, {1, 0, 2, 1}, {0, 2, 0, 0})}, {1, 0, 0.5, 1}, {0, 0, 0, 0}, 3},
      {"chol", XF_L_Chol, {Mat(2, 2, {4, 2, 2, 5})}, {2, 1, 0, 2}, {}},
      {"chol complex", XF_L_Chol, {Mat(2, 2, {4, 0, 0, 5}, {0, 2, -2, 0})}, {2, 0, 0, 2}, {0, 1, 0, 0}},
      {"qr", XF_L_Qr, {Mat(2, 2, {3, 0, 0, 4})}, {3, 0, 0, 4}, {}},
      {"qr economy", XF_L_Qr, {Mat(2, 2, {3, 0, 0, 4}), R(0)}, {1, 0, 0, 1}, {}, 2},
      {"qr full", XF_L_Qr, {Mat(2, 2, {3, 0, 0, 4}), R(1)}, {1, 0, 0, 1}, {}, 2},
      {"hess", XF_L_Hess, {Mat(2, 2, {1, 2, 3, 4})}, {1, 0, 0, 1}, {}, 2},
      {"balance", XF_L_Balance, {Mat(2, 2, {1, 0, 0, 1})}, {1, 0, 0, 1}, {}, 2},
      {"schur", XF_L_Schur, {Mat(2, 2, {1, 0, 0, 2})}, {1, 0, 0, 1}, {}, 2},
      {"schur complex", XF_L_Schur, {Mat(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0})}, {0, 0, 0, 2}, {1, 0, 0, 0}},
      {"qz", XF_L_Qz, {Mat(2, 2, {1, 0, 0, 2}), Mat(2, 2, {1, 0, 0, 1})}, {1, 0, 0, 2}, {}},
      {"qz complex", XF_L_Qz, {Mat(1, 1, {0}, {1}), Mat(1, 1, {2})}, {0}, {1}},
      {"svd", XF_L_Svd, {Mat(2, 2, {3, 0, 0, 4})}, {4, 3}, {}},
      {"svd complex", XF_L_Svd, {Mat(1, 2, {0, 4}, {3, 0})}, {5}, {}},
      {"svd three outputs", XF_L_Svd, {Mat(1, 1, {-2})}, {-1}, {}, 3, 0, true},
      {"svd economy", XF_L_Svd, {Mat(2, 1, {0, 2}), R(0)}, {0, 1}, {}, 3, 0, true},
      {"rank", XF_L_Rank, {Mat(2, 2, {1, 2, 2, 4})}, {1}, {}, 1, 'r'},
      {"rank with tolerance", XF_L_Rank, {Mat(2, 2, {1, 2, 2, 4}), R(10)}, {0}, {}, 1, 'r'},
      {"cond complex", XF_L_Rank, {Mat(2, 2, {0, 0, 0, 1}, {2, 0, 0, 0})}, {2}, {}, 1, 'c'},
      {"orth", XF_L_Orth, {Mat(2, 2, {0, 0, 0, -3})}, {0, 1}, {}, 1, 0, true},
      {"null", XF_L_Null, {Mat(1, 2, {0, 5})}, {1, 0}, {}, 1, 0, true},
      {"eig", XF_L_Eig, {Mat(2, 2, {2, 0, 0, 3})}, {2, 3}, {}},
      {"eig complex", XF_L_Eig, {Mat(1, 1, {0}, {2})}, {0}, {2}},
      {"eig two outputs", XF_L_Eig, {Mat(2, 2, {2, 0, 0, 3})}, {1, 0, 0, 1}, {}, 2, 0, true},
      {"eig pair", XF_L_Eig, {Mat(2, 2, {0, 1, -1, 0})}, {0, 0}, {1, -1}},
      {"eig pencil", XF_L_Eig, {Mat(2, 2, {2, 0, 0, 3}), Mat(2, 2, {2, 0, 0, 1})}, {1, 3}, {}},
      {"eig pencil complex", XF_L_Eig, {Mat(1, 1, {0}, {2}), Mat(1, 1, {2})}, {0}, {1}},
      {"sqrtm", XF_L_Funm, {Mat(2, 2, {4, 0, 0, 9})}, {2, 0, 0, 3}, {}, 1, 's'},
      {"sqrtm with estimate", XF_L_Funm, {Mat(1, 1, {0}, {2})}, {1}, {1}, 2, 's'},
      {"logm", XF_L_Funm, {Mat(1, 1, {-1})}, {0}, {3.141592653589793}, 1, 'l'},
  };
  ZIASnapshot before;  // reused: the stacks are megabytes, a fresh copy per attempt costs more than the row
  for (const RowCase& c : cases) {
    ZIATestEngine engine(4 << 20);
    ZIAContext* ctx = engine.ctx();
    bool done = false;
    // Raising the free space one word at a time makes each allocation inside the row fail at some
    // size. The limit of 4000 ends the loop for a row that never succeeds.
    for (int64_t freeWords = 0; freeWords < 4000 && !done; ++freeWords) {
      ASSERT_TRUE(Prepare(ctx, c, freeWords)) << c.what;
      // Taken after Prepare, so the snapshot covers the fillers and the arguments, which a failed
      // row has to leave in place.
      ZIAFillSnapshot(ctx, false, &before);
      // The selector travels inside the pointer value itself. Going through uint8_t keeps a char
      // with its top bit set from being sign-extended, and a letter of 0 becomes a null parameter.
      const int code =
          c.row(ctx, int64_t(c.args.size()), c.nOut, reinterpret_cast<void*>(uintptr_t(uint8_t(c.letter))));
      // Success replaces the arguments with outputs, so the comparison with the snapshot applies
      // to failed attempts only and is skipped here.
      if (code == ZIA_OK) {
        done = true;
        break;
      }
      // Either of the two overflow codes counts as a shortage. Any other code, such as a numerical
      // error caused by a half-built workspace, stops the test and names the size at which it came
      // up.
      ASSERT_TRUE(code == ZIA_ERR_DATA_OVERFLOW || code == ZIA_ERR_STACK_OVERFLOW)
          << c.what << ": code " << code << " with " << freeWords << " words free";
      ASSERT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what << " changed the stacks with " << freeWords << " free";
    }
    ASSERT_TRUE(done) << c.what;
    // The arguments must be gone and the two fillers still there: "lu three outputs" has to end
    // with 2 + 3 = 5 objects.
    EXPECT_EQ(ctx->descUsed / ZIA_DESC_WORDS, 2 + c.nOut) << c.what << ": fillers and the outputs";
    // One result on top of the fillers, with the expected elements.
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, &im), ZIA_OK) << c.what;
    // The loops below index the result by the length of wantRe, so a different element count has
    // to stop the test before they read.
    ASSERT_EQ(size_t(rows * cols), c.wantRe.size()) << c.what;
    // An imaginary plane must be present exactly when one is expected. "lu complex" lists four
    // zeros for this reason: its first factor has zero imaginary parts but is still returned as
    // complex.
    ASSERT_EQ(im != nullptr, !c.wantIm.empty()) << c.what;
    double sign = 1;
    // The last non-zero element decides the sign. For "orth", a result of {0, -1} against the
    // expected {0, 1} skips the zero, sets sign to -1 at the second element and then compares as
    // equal. For the other cases the loop condition is false from the start and sign stays 1.
    for (size_t k = 0; k < c.wantRe.size() && c.anySign; ++k)
      if (re[k] != 0) sign = (re[k] > 0) == (c.wantRe[k] > 0) ? 1 : -1;
    for (size_t k = 0; k < c.wantRe.size(); ++k) {
      EXPECT_NEAR(sign * re[k], c.wantRe[k], 1e-14) << c.what << " re " << k;
      if (im) {
        // The sign is not applied here because the cases that set anySign all have real results.
        EXPECT_NEAR(im[k], c.wantIm[k], 1e-14) << c.what << " im " << k;
      }
    }
  }
}

}  // namespace
