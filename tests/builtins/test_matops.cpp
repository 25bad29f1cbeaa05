// The matrix operators on plain double matrices: products, divisions, powers, inverse and determinant,
// their fall-backs for scalars and other classes, the pseudo-inverse row, and failures for lack of room.
#include <cmath>
#include <cstring>
#include "builtins/builtin_fixture.h"
#include "builtins/elementwise_run.h"
#include "builtins/zia_matops.h"
#include "engine/zia_registry.h"

using namespace zia_test;

namespace {

// Arguments are pushed in the order listed, so the right operand of a binary operator ends on top
// of the stack.
struct OpCase {
  const char* name;
  Routine op;
  std::vector<Maker> args;
  Num expected;
};

// Results equal up to tol times (1 + the largest expected magnitude), exactly when tol is 0; shapes and
// classes must match.
void ExpectNear(const Num& actual, const Num& expected, double tol, const std::string& what) {
  // A failed ASSERT returns from this helper alone; the calling loop still goes on to its next
  // case. The same holds for the lambda below, where a size mismatch skips one plane.
  ASSERT_EQ(actual.tag, expected.tag) << what;
  ASSERT_EQ(actual.type, expected.type) << what;
  ASSERT_EQ(actual.dims, expected.dims) << what;
  EXPECT_EQ(actual.ints, expected.ints) << what;
  // One scale serves both planes: if the largest expected magnitude is 4, a tolerance of 1e-15
  // allows 5e-15 for small elements too. A NaN among the expected values leaves the scale as it
  // was, because std::max keeps its first argument when the comparison is false.
  double scale = 1;
  for (const Doubles* plane : {&expected.re, &expected.im})
    for (double x : *plane) scale = std::max(scale, 1 + std::fabs(x));
  auto near = [&](const Doubles& a, const Doubles& e) {
    ASSERT_EQ(a.size(), e.size()) << what;
    for (size_t k = 0; k < a.size(); ++k) {
      // Equal infinities must be accepted here, since their difference is NaN. The comparison also
      // takes -0 for 0, so a test that cares about the sign of a zero has to look at the sign bit
      // itself.
      if (a[k] == e[k]) continue;  // infinities too
      if (std::isnan(e[k])) EXPECT_TRUE(std::isnan(a[k])) << what << " element " << k;
      else EXPECT_NEAR(a[k], e[k], tol * scale) << what << " element " << k;
    }
  };
  near(actual.re, expected.re);
  near(actual.im, expected.im);
}

class MatOps : public BuiltinTest {
 protected:
  // With the default tolerance of 0 results must match exactly. An operator that returns an error
  // ends the run of cases at once, because there is no result to read.
  void ExpectCases(const std::vector<OpCase>& cases, double tol = 0) {
    for (const OpCase& c : cases) {
      ASSERT_EQ(Run(c.args, c.op), 0) << c.name;
      ExpectNear(Top(), c.expected, tol, c.name);
      // Taking off one object empties the stack again provided the operator consumed its operands
      // and left a single result.
      ZIA_RemoveObjects(ctx, 0, 1);
    }
  }
  // Besides the code, these cases demand that the stacks are unchanged after the failure.
  void ExpectCodes(const std::vector<std::tuple<const char*, Routine, std::vector<Maker>, int>>& cases) {
    for (const auto& [name, op, args, code] : cases) ExpectFailsUnchanged(name, args, op, code);
  }
  // Runs op with exactly nFreeWords words free on the descriptor stack above the arguments.
  void ExpectDescriptorShortage(const std::string& what, const std::vector<Maker>& args, const Routine& op,
                                int64_t nFreeWords) {
    ASSERT_EQ(PushAll(ctx, args), 0);
    const int64_t capacity = ctx->descCapacity;
    // The limit is lowered after the arguments are pushed, so the shortage hits the operator and
    // not the set-up.
    ctx->descCapacity = ctx->descUsed + nFreeWords;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(op(ctx), ZIA_ERR_STACK_OVERFLOW) << what;
    EXPECT_TRUE(ZIATakeSnapshot(ctx) == before) << what;
    // The old capacity must come back before the next case, or later pushes would run into the
    // lowered limit. The checks above are EXPECTs, so a failure in them does not skip this line.
    ctx->descCapacity = capacity;
    ZIA_RemoveObjects(ctx, 0, int64_t(args.size()));
  }
};

Num D(double x) { return PlainNum({1, 1}, {x}); }
Num DC(double re, double im) { return PlainNum({1, 1}, {re}, {im}); }
// Elements are listed row by row. Leaving out the imaginary plane means a real result; a plane of
// zeros is a different expectation, since ExpectNear compares class and plane sizes.
Num M(int64_t r, int64_t c, Doubles re, Doubles im = {}) { return PlainNum({r, c}, re, im); }
Num EmptyNum() { return PlainNum({0, 0}, {}); }
Maker I8Row(Ints v) { return Int(1, false, {1, int64_t(v.size())}, v); }
Maker Eye3() { return Mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }

// --- Products -----------------------------------------------------------------------------------------------

TEST_F(MatOps, Products) {
  // These products are exact in doubles, so no tolerance is given. For example (1+2i)(3-i) = 3 - i
  // + 6i + 2 = 5+5i, and the first element of the 2x3 by 3x2 product is 1*7 + 2*9 + 3*11 = 58. A
  // complex result keeps its real plane even when that is zero, as for the row times i.
  ExpectCases({
      {"[1 2; 3 4] * [5; 6]", MS_mult, {Mat(2, 2, {1, 2, 3, 4}), Mat(2, 1, {5, 6})}, M(2, 1, {17, 39})},
      {"row times column", MS_mult, {Row({1, 2, 3}), Mat(3, 1, {4, 5, 6})}, D(32)},
      {"column times row", MS_mult, {Mat(2, 1, {1, 2}), Row({3, 4})}, M(2, 2, {3, 4, 6, 8})},
      {"2x3 times 3x2", MS_mult, {Mat(2, 3, {1, 2, 3, 4, 5, 6}), Mat(3, 2, {7, 8, 9, 10, 11, 12})},
       M(2, 2, {58, 64, 139, 154})},
      // (1+i, 2; 0, 3i) (1, 0; 2, 0) = (5+i, 0; 6i, 0) and (1+i, 2; 0, 3i) (1, i; 2, 0) = (5+i, -1+i; 6i, 0)
      {"complex times real", MS_mult, {Mat(2, 2, {1, 2, 0, 0}, {1, 0, 0, 3}), Mat(2, 2, {1, 0, 2, 0})},
       M(2, 2, {5, 0, 0, 0}, {1, 0, 6, 0})},
      {"complex times complex", MS_mult, {Mat(2, 2, {1, 2, 0, 0}, {1, 0, 0, 3}), Mat(2, 2, {1, 0, 2, 0}, {0, 1, 0, 0})},
       M(2, 2, {5, -1, 0, 0}, {1, 1, 6, 0})},
      {"real times complex", MS_mult, {Mat(1, 2, {1, 2}), Mat(2, 1, {3, 4}, {1, -1})}, DC(11, -1)},
      {"real scalars", MS_mult, {R(3), R(4)}, D(12)},
      {"complex scalars", MS_mult, {C(1, 2), C(3, -1)}, DC(5, 5)},
      {"real scalar times complex scalar", MS_mult, {R(2), C(1, 2)}, DC(2, 4)},
      {"complex scalar times real scalar", MS_mult, {C(1, 2), R(-1)}, DC(-1, -2)},
      {"scalar times matrix: element-wise", MS_mult, {R(2), Row({1, 2})}, M(1, 2, {2, 4})},
      {"matrix times complex scalar", MS_mult, {Row({1, 2}), C(0, 1)}, M(1, 2, {0, 0}, {1, 2})},
      {"empty times matrix: no size check", MS_mult, {Empty(), Mat(2, 2, {1, 2, 3, 4})}, EmptyNum()},
      {"matrix times empty", MS_mult, {Mat(2, 2, {1, 2, 3, 4}), Empty()}, EmptyNum()},
      {"int8 scalar times int8 row", MS_mult, {I8(2), I8Row({3, 4})}, IntNum(ZIA_ELEM_INT8, {1, 2}, {6, 8})},
  });
}

TEST_F(MatOps, ProductFailures) {
  // The code depends on class as well as shape: plain doubles whose inner sizes differ give
  // INCOMP_SIZE, while with a typed operand equal sizes give BAD_SIZE and different sizes
  // WRONG_ARG_TYPE.
  ExpectCodes({
      {"inner sizes differ", MS_mult, {Row({1, 2}), Row({3, 4})}, ZIA_ERR_INCOMP_SIZE},
      {"two typed non-scalars", MS_mult, {I8Row({1, 2}), I8Row({3, 4})}, ZIA_ERR_BAD_SIZE},
      {"typed and double non-scalars of one size", MS_mult, {Single({1, 2}, {1, 2}), Row({1, 2})}, ZIA_ERR_BAD_SIZE},
      {"typed operands of different sizes", MS_mult, {Single({1, 2}, {1, 2}), Mat(2, 1, {1, 2})},
       ZIA_ERR_WRONG_ARG_TYPE},
      {"structure operand", MS_mult, {Struct({}), R(2)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"list operand", MS_mult, {R(2), List({R(1)})}, ZIA_ERR_WRONG_ARG_TYPE},
  });
  // No room for the product: 2x2 needs 4 words.
  ExpectFailsUnchanged("no room for the result", {Mat(2, 1, {1, 2}), Row({3, 4})}, MS_mult, ZIA_ERR_DATA_OVERFLOW, 3);
}

// --- Divisions ----------------------------------------------------------------------------------------------

TEST_F(MatOps, Divisions) {
  ExpectCases({
      {"[2 0; 0 4] \\ [2; 4]", MS_backdiv, {Mat(2, 2, {2, 0, 0, 4}), Mat(2, 1, {2, 4})}, M(2, 1, {1, 1})},
      {"[2+4i 2] / [2 0; 0 2]: both parts divided", MS_div, {Mat(1, 2, {2, 2}, {4, 0}), Mat(2, 2, {2, 0, 0, 2})},
       M(1, 2, {1, 1}, {2, 0})},
      {"[1 0] / [i 0; 0 1]", MS_div, {Row({1, 0}), Mat(2, 2, {0, 0, 0, 1}, {1, 0, 0, 0})}, M(1, 2, {0, 0}, {-1, 0})},
      {"[i 0; 0 2] \\ [1; 2]", MS_backdiv, {Mat(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0}), Mat(2, 1, {1, 2})},
       M(2, 1, {0, 1}, {-1, 0})},
      {"real A \\ complex B", MS_backdiv, {Mat(2, 2, {2, 0, 0, 4}), Mat(2, 1, {2, 4}, {4, 8})},
       M(2, 1, {1, 1}, {2, 2})},
      {"scalars 6 / 3", MS_div, {R(6), R(3)}, D(2)},
      {"scalars (1+2i) / (1+i)", MS_div, {C(1, 2), C(1, 1)}, DC(1.5, 0.5)},
      {"scalars 6 / (1+i): real dividend turns complex", MS_div, {R(6), C(1, 1)}, DC(3, -3)},
      {"scalars 2 \\ 6", MS_backdiv, {R(2), R(6)}, D(3)},
      {"scalars (1+i) \\ (1+2i)", MS_backdiv, {C(1, 1), C(1, 2)}, DC(1.5, 0.5)},
      {"scalars 2 \\ (2+4i)", MS_backdiv, {R(2), C(2, 4)}, DC(1, 2)},
      {"matrix / scalar: element-wise", MS_div, {Row({2, 4}), R(2)}, M(1, 2, {1, 2})},
      {"scalar \\ matrix: element-wise", MS_backdiv, {R(2), Row({2, 4})}, M(1, 2, {1, 2})},
      {"empty / square", MS_div, {Empty(), Mat(2, 2, {1, 2, 3, 4})}, EmptyNum()},
      {"square \\ empty", MS_backdiv, {Mat(2, 2, {1, 2, 3, 4}), Empty()}, EmptyNum()},
      {"empty \\ empty", MS_backdiv, {Empty(), Empty()}, EmptyNum()},
      {"int8 row / int8 scalar", MS_div, {I8Row({4, 8}), I8(2)}, IntNum(ZIA_ELEM_INT8, {1, 2}, {2, 4})},
      {"int8 scalar \\ int8 row", MS_backdiv, {I8(2), I8Row({4, 8})}, IntNum(ZIA_ELEM_INT8, {1, 2}, {2, 4})},
  });
  // These divisors need real elimination steps, whose quotients round, hence the tolerance. In the
  // 3x3 case with x = [1 -1 2], the last element of b is -1*1 + 2*4 = 7.
  ExpectCases(
      {
          {"A / A is the identity", MS_div, {Mat(2, 2, {1, 2, 3, 4}), Mat(2, 2, {1, 2, 3, 4})}, M(2, 2, {1, 0, 0, 1})},
          {"A \\ A is the identity", MS_backdiv, {Mat(2, 2, {1, 2, 3, 4}), Mat(2, 2, {1, 2, 3, 4})},
           M(2, 2, {1, 0, 0, 1})},
          // x*A = b with A = [2 1 0; 1 3 1; 0 1 4], x = [1 -1 2]: b = [1 0 7].
          {"row / 3x3", MS_div, {Row({1, 0, 7}), Mat(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4})}, M(1, 3, {1, -1, 2})},
          // Both planes of a complex dividend: x = [1+i, -i, 2], b = [2+i, 3-2i, 8-i].
          {"complex row / real 3x3", MS_div,
           {Mat(1, 3, {2, 3, 8}, {1, -2, -1}), Mat(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4})},
           M(1, 3, {1, 0, 2}, {1, -1, 0})},
      },
      1e-15);
}

TEST_F(MatOps, DivisionFailures) {
  // Sizes that do not fit are refused even for a square divisor. A divisor that fits but is not
  // square gets NON_SQUARE in this test, where no pinv row has been registered.
  ExpectCodes({
      {"columns of A differ from the order of B", MS_div, {Row({1, 2, 3}), Mat(2, 2, {1, 2, 3, 4})},
       ZIA_ERR_INCOMP_SIZE},
      {"rows of B differ from the order of A", MS_backdiv, {Mat(2, 2, {1, 2, 3, 4}), Mat(3, 1, {1, 2, 3})},
       ZIA_ERR_INCOMP_SIZE},
      {"empty A against a B with columns", MS_backdiv, {Empty(), Row({1, 2})}, ZIA_ERR_INCOMP_SIZE},
      {"non-square divisor without pinv", MS_div, {Row({1, 2, 3}), Row({4, 5, 6})}, ZIA_ERR_NON_SQUARE},
      {"non-square left divisor without pinv", MS_backdiv, {Mat(2, 1, {1, 2}), Mat(2, 1, {3, 4})}, ZIA_ERR_NON_SQUARE},
      {"typed non-scalar divisor", MS_div, {I8(2), I8Row({1, 2})}, ZIA_ERR_BAD_SIZE},
      {"typed non-scalar left divisor", MS_backdiv, {I8Row({1, 2}), I8(2)}, ZIA_ERR_BAD_SIZE},
      {"char operand of another size", MS_div, {Str("ab"), Mat(2, 1, {1, 2})}, ZIA_ERR_WRONG_ARG_TYPE},
  });
  // The permutation of an order-3 elimination takes three words on the descriptor stack, so two
  // free words are one too few.
  ExpectDescriptorShortage("no room for the permutation", {Row({1, 2, 3}), Eye3()}, MS_div, 2);
  ExpectDescriptorShortage("no room for the permutation", {Eye3(), Mat(3, 1, {1, 2, 3})}, MS_backdiv, 2);
  // A real dividend must gain an imaginary plane before it can be divided by a complex matrix: two
  // words for [1 2], and one is free.
  ExpectFailsUnchanged("no room for the dividend's imaginary part",
                       {Row({1, 2}), Mat(2, 2, {1, 0, 0, 1}, {1, 0, 0, 0})},
                       MS_div, ZIA_ERR_DATA_OVERFLOW, 1);
}

// A stand-in for the linear-algebra library's pseudo-inverse, exact for vectors: v' / (v'v). It records its
// counts; a row vector [-1 ...] makes it fail with 9 and leave its argument.
struct PinvRow {
  int64_t calls = 0, nIn = -1, nOut = -1;
  // Register fills just the first row. The second stays zeroed, and the table is handed over
  // without a count.
  ZIAXFnStruct rows[2] = {};
  static int Fn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
    auto* self = static_cast<PinvRow*>(param);
    ++self->calls, self->nIn = nIn, self->nOut = nOut;
    int64_t r = 0, c = 0;
    double* v = nullptr;
    ZIA_GetMatrix(ctx, 0, &r, &c, &v, nullptr);
    // The test comes before the first write, so a failing call leaves its argument intact.
    if (ZIALoadDouble(v) == -1) return 9;
    // The sum of squares must be complete before the elements are overwritten. For [1; 2] it is 5,
    // and the result is [0.2 0.4].
    double sum = 0;
    for (int64_t k = 0; k < r * c; ++k) sum += ZIALoadDouble(v + k) * ZIALoadDouble(v + k);
    for (int64_t k = 0; k < r * c; ++k) ZIAStoreDouble(v + k, ZIALoadDouble(v + k) / sum);
    ZIADescAt(ctx, 0)[2] = r;  // the transpose of a vector keeps its storage
    return 0;
  }
  void Register(ZIAContext* ctx) {
    // The row carries a pointer to this object, so the object has to stay alive and in place for
    // as long as the operators may call through the row.
    rows[0].function = &Fn, rows[0].parameter = this;
    std::strcpy(rows[0].name, "pinv");
    rows[0].flags[0] = rows[0].flags[1] = rows[0].flags[2] = rows[0].flags[3] = 1;
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
};

TEST_F(MatOps, NonSquareDivisorsGoThroughThePinvRow) {
  PinvRow pinv;
  pinv.Register(ctx);
  // For [4 5 6], v'v = 16 + 25 + 36 = 77, and 1*4 + 2*5 + 3*6 = 32 gives 32/77. For [1; 2] the
  // quotient is (1*3 + 2*4)/5 = 11/5. In the last case [0.2 0.4] * 5 = [1 2].
  ExpectCases({
      {"[1 2 3] / [4 5 6] = [1 2 3] * pinv([4 5 6])", MS_div, {Row({1, 2, 3}), Row({4, 5, 6})}, D(32.0 / 77)},
      {"[1; 2] \\ [3; 4] = pinv([1; 2]) * [3; 4]", MS_backdiv, {Mat(2, 1, {1, 2}), Mat(2, 1, {3, 4})}, D(11.0 / 5)},
      {"pinv, then a scalar product", MS_backdiv, {Mat(2, 1, {1, 2}), R(5)}, M(1, 2, {1, 2})},
  });
  // One call for each case above. The counts are read before the failing case below, which calls
  // the function once more.
  EXPECT_EQ(pinv.calls, 3);
  EXPECT_EQ(pinv.nIn, 1);
  EXPECT_EQ(pinv.nOut, 1);
  // Its failure comes back; the left division puts the operands back in order.
  ExpectFailsUnchanged("pinv fails", {Mat(2, 1, {-1, 2}), Mat(2, 1, {3, 4})}, MS_backdiv, 9);
}

// --- Inverse and determinant --------------------------------------------------------------------------------

TEST_F(MatOps, InverseAndDeterminant) {
  // A scalar zero inverts to Inf without an error, and the empty matrix has determinant 1, the
  // empty product. A complex determinant whose imaginary part comes out zero is returned as a real
  // number: det([1 i; i 1]) = 1 - i*i = 2.
  ExpectCases({
      {"inv([2 0; 0 4])", MS_inv, {Mat(2, 2, {2, 0, 0, 4})}, M(2, 2, {0.5, 0, 0, 0.25})},
      {"inv(4)", MS_inv, {R(4)}, D(0.25)},
      {"inv(0)", MS_inv, {R(0)}, D(kInf)},
      {"inv(1+i)", MS_inv, {C(1, 1)}, DC(0.5, -0.5)},
      {"inv([])", MS_inv, {Empty()}, EmptyNum()},
      {"inv([i 0; 0 2])", MS_inv, {Mat(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0})}, M(2, 2, {0, 0, 0, 0.5}, {-1, 0, 0, 0})},
      {"inv of a permutation", MS_inv, {Mat(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0})}, M(3, 3, {0, 0, 1, 1, 0, 0, 0, 1, 0})},
      {"det([])", MS_det, {Empty()}, D(1)},
      {"det(5)", MS_det, {R(5)}, D(5)},
      {"det(1+2i)", MS_det, {C(1, 2)}, DC(1, 2)},
      {"det([1 2; 3 4])", MS_det, {Mat(2, 2, {1, 2, 3, 4})}, D(-2)},
      {"det([0 1; 1 0])", MS_det, {Mat(2, 2, {0, 1, 1, 0})}, D(-1)},
      {"det([i 0; 0 i]) is a real -1", MS_det, {Mat(2, 2, {0, 0, 0, 0}, {1, 0, 0, 1})}, D(-1)},
      {"det([1 i; i 1])", MS_det, {Mat(2, 2, {1, 0, 0, 1}, {0, 1, 1, 0})}, D(2)},
      {"det([1 1+i; 0 i])", MS_det, {Mat(2, 2, {1, 1, 0, 0}, {0, 1, 0, 1})}, DC(0, 1)},
  });
  // Elimination takes 2 as the first pivot, which swaps the rows and flips the sign. The second
  // pivot is 2 - 0.5*4 = 0, so the determinant is -(2*0) = -0; comparing with 0 would not show the
  // sign.
  ASSERT_EQ(Run({Mat(2, 2, {1, 2, 2, 4})}, MS_det), 0);
  EXPECT_TRUE(std::signbit(Top().re[0])) << "one exchange, then a zero pivot: -0";
}

TEST_F(MatOps, InverseTimesMatrixIsTheIdentity) {
  const Doubles re = {4, -2, 1, 3, 6, -4, 2, 1, 8}, im = {1, 0, -1, 2, 0, 1, 0, 3, -2};
  const Doubles eye = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (bool complex : {false, true}) {
    const Maker a = Mat(3, 3, re, complex ? im : Doubles{});
    ASSERT_EQ(Run({a}, MS_inv), 0);
    // The matrix is pushed above its inverse, so the product formed is inv(A) * A.
    ASSERT_EQ(a(ctx), 0);
    ASSERT_EQ(MS_mult(ctx), 0);
    // Unlike the determinant, a complex product is not reduced to a real one when its imaginary
    // part vanishes, so the complex run expects a plane of nine zeros.
    ExpectNear(Top(), complex ? M(3, 3, eye, Zeros(9)) : M(3, 3, eye), 1e-15, complex ? "complex" : "real");
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(MatOps, InverseAndDeterminantFailures) {
  // A row vector is refused with different codes by the two functions: NON_SQUARE from inv,
  // INCOMP_SIZE from det.
  ExpectCodes({
      {"inv of a row", MS_inv, {Row({1, 2, 3})}, ZIA_ERR_NON_SQUARE},
      {"det of a row", MS_det, {Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"inv of int8", MS_inv, {I8(2)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"det of single", MS_det, {S(2)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"inv of a char", MS_inv, {Str("a")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"det of an N-d array", MS_det, {DoubleND({1, 1, 2}, {2, 3})}, ZIA_ERR_WRONG_ARG_TYPE},
  });
  // The identity's descriptor and three permutation words.
  ExpectDescriptorShortage("inv: no room for the permutation", {Eye3()}, MS_inv, ZIA_DESC_WORDS + 2);
  // The determinant builds no identity, so the three permutation words are its whole need on this
  // stack, and two are one short.
  ExpectDescriptorShortage("det: no room for the permutation", {Eye3()}, MS_det, 2);
  // The identity of order 3 takes nine data words.
  ExpectFailsUnchanged("inv: no room for the identity", {Eye3()}, MS_inv, ZIA_ERR_DATA_OVERFLOW, 8);
}

// --- Powers -------------------------------------------------------------------------------------------------

TEST_F(MatOps, ScalarPowers) {
  // Exact results are required. A negative base with an integer exponent stays real, with the sign
  // set by the exponent's parity; NaN ^ 0 gives 1, and a typed exponent beside a double base still
  // gives a double here.
  ExpectCases({
      {"2 ^ 10", MS_power, {R(2), R(10)}, D(1024)},
      {"(-2) ^ 3", MS_power, {R(-2), R(3)}, D(-8)},
      {"(-2) ^ -2", MS_power, {R(-2), R(-2)}, D(0.25)},
      {"(-3) ^ 2", MS_power, {R(-3), R(2)}, D(9)},
      {"4 ^ 0.5", MS_power, {R(4), R(0.5)}, D(2)},
      {"(-2) ^ Inf counts as even", MS_power, {R(-2), R(kInf)}, D(kInf)},
      {"NaN ^ 0", MS_power, {R(kNaN), R(0)}, D(1)},
      {"typed scalar: element-wise", MS_power, {R(2), I8(3)}, D(8)},
  });
  // The principal value is wanted, so (-8)^(1/3) is 2*(cos 60° + i*sin 60°) = 1 + sqrt(3)i and not
  // -2. The power i^i = e^(-pi/2) has no imaginary part and must come back as a real number.
  ExpectCases(
      {
          {"(-8) ^ (1/3)", MS_power, {R(-8), R(1.0 / 3)}, DC(1, std::sqrt(3.0))},
          {"(1+i) ^ 2", MS_power, {C(1, 1), R(2)}, DC(0, 2)},
          {"2 ^ (0.5 + 0i) is real", MS_power, {R(2), C(0.5, 0)}, D(std::sqrt(2.0))},
          {"i ^ i", MS_power, {C(0, 1), C(0, 1)}, D(std::exp(-std::acos(-1.0) / 2))},
      },
      1e-15);
}

// A^e against the product of |e| factors A (or inv(A) for e < 0), multiplied one at a time onto the
// identity.
void ExpectPowerIsRepeatedProduct(ZIAContext* ctx, const Maker& a, int64_t e, double tol) {
  const std::string what = "e = " + std::to_string(e);
  ASSERT_EQ(PushAll(ctx, {a, R(double(e))}), 0);
  ASSERT_EQ(MS_power(ctx), 0) << what;
  // The power is copied out of the engine before its object is removed, so it can be compared
  // after the reference has been built on the same stack.
  const Num power = ReadNum(ctx, 0);
  ZIA_RemoveObjects(ctx, 0, 1);

  ASSERT_EQ(a(ctx), 0);
  if (e < 0) {
    ASSERT_EQ(MS_inv(ctx), 0);
  }
  const int64_t n = ZIAMatrixRows(ZIADescAt(ctx, 0));
  Doubles eye(static_cast<size_t>(n * n), 0.0);
  for (int64_t i = 0; i < n; ++i) eye[size_t(i * n + i)] = 1;
  // The product starts as a real identity. With e = 0 the loop below does not run, so even a
  // complex A is expected to give a real identity.
  ASSERT_EQ(Mat(n, n, eye)(ctx), 0);  // [factor, product]
  for (int64_t k = 0; k < (e < 0 ? -e : e); ++k) {
    // The factor is copied to the top, giving [factor, product, factor]. The multiplication takes
    // the upper two, so the stack is back to [factor, product] after each round.
    ASSERT_EQ(ZIA_PickObjects(ctx, 1, 1), 0);
    ASSERT_EQ(MS_mult(ctx), 0);
  }
  ExpectNear(power, ReadNum(ctx, 0), tol, what);
  ZIA_RemoveObjects(ctx, 0, 2);
}

TEST_F(MatOps, IntegerMatrixPowersMatchRepeatedProducts) {
  // Integer entries keep every positive power exact; the unimodular matrices have integer inverses.
  const Maker real = Mat(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 2});
  const Maker complex = Mat(2, 2, {1, 2, 0, 1}, {1, 0, 1, -1});
  // The determinant is 1*(2*2 - 1*1) - 1*(1*2 - 1*0) = 1, which is why the inverse has integer
  // entries.
  const Maker unimodular = Mat(3, 3, {1, 1, 0, 1, 2, 1, 0, 1, 2});
  // The exponents mix single bits (1, 2, 4, 8, 16) with patterns such as 7 = 111 and 13 = 1101 in
  // binary, which would drive both the squaring and the multiplying of a square-and-multiply
  // scheme. The largest eigenvalue of the real matrix is 4, so its 16th power stays within 2^32
  // and exact.
  for (int64_t e : {0, 1, 2, 3, 4, 5, 7, 8, 13, 16}) {
    ExpectPowerIsRepeatedProduct(ctx, real, e, 0);
    ExpectPowerIsRepeatedProduct(ctx, complex, e, 0);
  }
  // The inverse goes through divisions that may round, so negative powers get a tolerance.
  for (int64_t e : {-1, -2, -3, -6, -11}) {
    ExpectPowerIsRepeatedProduct(ctx, unimodular, e, 1e-13);
    ExpectPowerIsRepeatedProduct(ctx, complex, e, 1e-13);
  }
  // 2^1023 is the largest power of two in a double and 2^-1023 is an exact subnormal, so [2 0; 0
  // 0.5] ^ 1023 needs no tolerance. An intermediate power above the one asked for, such as 2^1024,
  // would already overflow.
  ExpectCases({
      {"[1 1; 0 1] ^ 3", MS_power, {Mat(2, 2, {1, 1, 0, 1}), R(3)}, M(2, 2, {1, 3, 0, 1})},
      {"[1 1; 0 1] ^ -1", MS_power, {Mat(2, 2, {1, 1, 0, 1}), R(-1)}, M(2, 2, {1, -1, 0, 1})},
      {"[1 2; 3 4] ^ 0", MS_power, {Mat(2, 2, {1, 2, 3, 4}), R(0)}, M(2, 2, {1, 0, 0, 1})},
      {"complex ^ 0 is the real identity", MS_power, {Mat(2, 2, {1, 2, 3, 4}, {1, 0, 0, 0}), R(0)},
       M(2, 2, {1, 0, 0, 1})},
      {"[2 0; 0 0.5] ^ 1023", MS_power, {Mat(2, 2, {2, 0, 0, 0.5}), R(1023)},
       M(2, 2, {std::ldexp(1.0, 1023), 0, 0, std::ldexp(1.0, -1023)})},
      {"[] ^ 2", MS_power, {Empty(), R(2)}, EmptyNum()},
      {"[] ^ 0.5", MS_power, {Empty(), R(0.5)}, EmptyNum()},
      {"2 ^ []", MS_power, {R(2), Empty()}, EmptyNum()},
  });
}

// Closed forms: diagonal and symmetric matrices through their eigenvalues, e^(l*I + N) = e^l*(I + N) for a
// Jordan block. Results are real unless an imaginary part is due.
TEST_F(MatOps, NonIntegerAndScalarToMatrixPowers) {
  const double r3 = std::sqrt(3.0), l2 = std::log(2.0);
  // [2 1; 1 2] has eigenvalues 3 and 1, so its root has (sqrt(3)+1)/2 on the diagonal and
  // (sqrt(3)-1)/2 beside it. For 2 ^ [1 1; 0 1], l = log 2 and the block is l*I + l*N, giving 2*(I
  // + l*N) and hence 2*log 2 in the corner. A negative base has a complex logarithm, so (-2) ^ B
  // keeps an imaginary plane of zeros.
  ExpectCases(
      {
          {"[4 0; 0 9] ^ 0.5", MS_power, {Mat(2, 2, {4, 0, 0, 9}), R(0.5)}, M(2, 2, {2, 0, 0, 3})},
          {"[2 1; 1 2] ^ 0.5", MS_power, {Mat(2, 2, {2, 1, 1, 2}), R(0.5)},
           M(2, 2, {(1 + r3) / 2, (r3 - 1) / 2, (r3 - 1) / 2, (1 + r3) / 2})},
          {"[-4 0; 0 1] ^ 0.5 is complex", MS_power, {Mat(2, 2, {-4, 0, 0, 1}), R(0.5)},
           M(2, 2, {0, 0, 0, 1}, {2, 0, 0, 0})},
          {"[2 0; 0 0.5] ^ 1024", MS_power, {Mat(2, 2, {2, 0, 0, 0.5}), R(1024)}, M(2, 2, {kInf, 0, 0, 0})},
          {"[4 0; 0 9] ^ (0.5 + 0i)", MS_power, {Mat(2, 2, {4, 0, 0, 9}), C(0.5, 0)}, M(2, 2, {2, 0, 0, 3})},
          {"defective [1 1; 0 1] ^ 0.5", MS_power, {Mat(2, 2, {1, 1, 0, 1}), R(0.5)}, M(2, 2, {1, 0.5, 0, 1})},
          {"2 ^ [1 1; 0 1]", MS_power, {R(2), Mat(2, 2, {1, 1, 0, 1})}, M(2, 2, {2, 2 * l2, 0, 2})},
          {"2 ^ zeros", MS_power, {R(2), Mat(2, 2, {0, 0, 0, 0})}, M(2, 2, {1, 0, 0, 1})},
          {"(-2) ^ [1 0; 0 2] is complex, not NaN", MS_power, {R(-2), Mat(2, 2, {1, 0, 0, 2})},
           M(2, 2, {-2, 0, 0, 4}, {0, 0, 0, 0})},
          {"i ^ [2 0; 0 1]", MS_power, {C(0, 1), Mat(2, 2, {2, 0, 0, 1})}, M(2, 2, {-1, 0, 0, 0}, {0, 0, 0, 1})},
      },
      1e-13);
}

TEST_F(MatOps, PowerFailures) {
  // Two non-scalar operands are refused by size before squareness matters. A single non-scalar
  // operand that is a plain double must be square, whichever side it stands on.
  ExpectCodes({
      {"[1 2 3] ^ 2", MS_power, {Row({1, 2, 3}), R(2)}, ZIA_ERR_NON_SQUARE},
      {"[1 2] ^ [1 2]", MS_power, {Row({1, 2}), Row({1, 2})}, ZIA_ERR_INCOMP_SIZE},
      {"2 ^ [1 2 3]", MS_power, {R(2), Row({1, 2, 3})}, ZIA_ERR_NON_SQUARE},
      {"typed non-scalar base", MS_power, {I8Row({1, 2}), R(2)}, ZIA_ERR_BAD_SIZE},
      {"typed non-scalar exponent", MS_power, {R(2), I8Row({1, 2})}, ZIA_ERR_BAD_SIZE},
  });
  // A nilpotent matrix has no square root (singular: the Parlett form, whose pair of zero eigenvalues is
  // coupled); not a memory error, so the operands need not survive it.
  ASSERT_EQ(PushAll(ctx, {Mat(2, 2, {0, 1, 0, 0}), R(0.5)}), 0);
  const int64_t depth = ctx->descUsed;
  EXPECT_EQ(MS_power(ctx), ZIA_ERR_NO_CONVERGENCE) << "nilpotent ^ 0.5";
  // The failed call may have left more or fewer objects than the two operands, so the count is
  // taken from the difference. If it had popped the exponent, the difference would be -1 and one
  // object would be removed.
  ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - depth) / ZIA_DESC_WORDS + 2);
  // x^B: B's imaginary part (4 words), the result (8) and the work area (2n + 4n^2 = 20).
  ExpectFailsUnchanged("(-2) ^ B: no room", {R(-2), Mat(2, 2, {1, 0, 0, 2})}, MS_power, ZIA_ERR_DATA_OVERFLOW, 31);
  // 4 + 8 + 20 = 32 words: one word less fails above and this amount succeeds, so the two checks
  // together fix the need exactly. A change in the work area has to be followed in both numbers.
  ASSERT_EQ(PushWithFreeWords(ctx, {R(-2), Mat(2, 2, {1, 0, 0, 2})}, 32), 0);
  EXPECT_EQ(MS_power(ctx), 0) << "exactly enough room for (-2) ^ B";
  // The result goes, and with it the filler that PushWithFreeWords puts below the operands.
  ZIA_RemoveObjects(ctx, 0, 2);
  // A^0.5: A's imaginary part (4 words), U and F (8 each), the power's work area (6n^2 + 2n = 28), less the
  // exponent's word.
  ExpectFailsUnchanged("A ^ 0.5: no room", {Mat(2, 2, {4, 0, 0, 9}), R(0.5)}, MS_power, ZIA_ERR_DATA_OVERFLOW, 46);
  // 4 + 8 + 8 + 28 = 48 words, less the one the exponent gives back, make 47.
  ASSERT_EQ(PushWithFreeWords(ctx, {Mat(2, 2, {4, 0, 0, 9}), R(0.5)}, 47), 0);
  EXPECT_EQ(MS_power(ctx), 0) << "exactly enough room for A ^ 0.5";
  ZIA_RemoveObjects(ctx, 0, 2);
  // Two scratch copies of a 3x3 matrix: 18 words, one of them the exponent's once it is popped.
  ExpectFailsUnchanged("no room for the scratch matrices", {Eye3(), R(3)}, MS_power, ZIA_ERR_DATA_OVERFLOW, 16);
  // The inverse's identity takes the exponent's descriptor; its permutation needs 3 more words.
  ExpectDescriptorShortage("negative power: no room for the inverse", {Eye3(), R(-3)}, MS_power, 2);
  // Two scratch matrices take 18 words, less the exponent's one. The inverse before them needs 9 -
  // 1 = 8, and as 17 words must do for both stages, the second has to reuse the room of the first.
  ASSERT_EQ(PushWithFreeWords(ctx, {Eye3(), R(-3)}, 17), 0);
  ASSERT_EQ(MS_power(ctx), 0) << "exactly enough room";
  ExpectNear(Top(), M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 0, "I ^ -3");
  ZIA_RemoveObjects(ctx, 0, 2);
  // inv(A) alone needs no scratch: the identity's 9 words, less the exponent's.
  ExpectFailsUnchanged("inverse: no room for the identity", {Eye3(), R(-1)}, MS_power, ZIA_ERR_DATA_OVERFLOW, 7);
  // The nine words of the identity less the exponent's one; an exponent of -1 asks for nothing
  // beyond the inverse.
  ASSERT_EQ(PushWithFreeWords(ctx, {Eye3(), R(-1)}, 8), 0);
  EXPECT_EQ(MS_power(ctx), 0) << "exactly enough room for inv";
}

}  // namespace
