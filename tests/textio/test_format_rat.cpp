// format: every accepted form and the refused ones; rat: approximations, outputs, tolerances, shapes and
// errors; the continued fraction's stopping rules.
#include <cmath>
#include <limits>
#include "textio/printf_fixture.h"
#include "textio/zia_display.h"

namespace {

using namespace zia_test;

// The part of the display format that a format call may change. The defaulted comparison checks
// all four fields at once, so an expected Setting also pins the fields a call must leave alone.
struct Setting {
  char letter;
  int64_t digits;
  char imag;
  bool loose;
  bool operator==(const Setting&) const = default;
};
// Lets a failed EXPECT_EQ print the fields in readable form; GoogleTest finds the operator through
// the argument's namespace, so it has to stay beside Setting.
std::ostream& operator<<(std::ostream& os, const Setting& s) {
  return os << s.letter << ' ' << s.digits << ' ' << s.imag << ' ' << s.loose;
}

// The display format lives in ctx and outlasts a call, so a test that expects untouched fields
// must call SetMarker before each format call.
struct FormatRat : PrintfFixture {
  Setting Current() {
    Setting s{};
    ZIA_GetDispFormat(ctx, &s.letter, &s.digits, &s.imag, &s.loose, nullptr, nullptr);
    return s;
  }
  // A setting no format call makes, so that every field a call leaves alone can be seen.
  void SetMarker() { ZIA_SetDispFormat(ctx, 'x', 7, 'j', false, 3, 1); }
  // Pushes one string per word and gives MS_format's code. On success the words are gone from the
  // stack; after a refusal they are still there and the caller removes them.
  int Format(const std::vector<std::string>& words) {
    std::vector<Maker> args;
    for (const std::string& w : words) args.push_back(Str(w));
    return MS_format(ctx, PushArgs(args));
  }
};

TEST_F(FormatRat, FormatForms) {
  struct Form {
    std::vector<std::string> words;
    Setting expected;
  };
  // Style rows replace the marker's letter and digits. The last four rows keep 'x' and 7, since
  // they touch only spacing or the imaginary letter. A second word does not act alike everywhere:
  // "eng" gives 'n' after "short" but 'e' after "bank", and changes nothing after "rat".
  const std::vector<Form> forms = {
      {{}, {'f', 4, 'j', false}},
      {{"short"}, {'f', 4, 'j', false}},
      {{"long"}, {'f', 15, 'j', false}},
      {{"short", "e"}, {'e', 4, 'j', false}},
      {{"long", "g"}, {'g', 15, 'j', false}},
      {{"short", "eng"}, {'n', 4, 'j', false}},
      {{"long", "eng"}, {'n', 15, 'j', false}},
      {{"int"}, {'d', 0, 'j', false}},
      {{"int", "b"}, {'b', 0, 'j', false}},
      {{"int", "u"}, {'u', 0, 'j', false}},
      {{"int", "x"}, {'x', 0, 'j', false}},
      {{"bank"}, {'F', 2, 'j', false}},
      {{"bank", "g"}, {'g', 2, 'j', false}},
      {{"bank", "eng"}, {'e', 2, 'j', false}},
      {{"rat"}, {'/', 4, 'j', false}},
      {{"rat", "eng"}, {'/', 4, 'j', false}},
      {{"+"}, {'+', 4, 'j', false}},
      {{"+", "e"}, {'+', 4, 'j', false}},
      {{"loose"}, {'x', 7, 'j', true}},
      {{"compact"}, {'x', 7, 'j', false}},
      {{"i"}, {'x', 7, 'i', false}},
      {{"j"}, {'x', 7, 'j', false}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.words.empty() ? "(none)" : f.words[0] + " " + (f.words.size() > 1 ? f.words[1] : ""));
    SetMarker();
    // Taken before the words are pushed, so equality after the call means that format consumed its
    // arguments and left no result.
    const int64_t before = ctx->descUsed;
    ASSERT_EQ(Format(f.words), 0);
    EXPECT_EQ(Current(), f.expected);
    EXPECT_EQ(ctx->descUsed, before);
    // The last two values of the display format are outside Setting. No form may reset them, so
    // the marker's 3 and true must come back.
    int64_t extra = 0;
    bool extraFlag = false;
    ZIA_GetDispFormat(ctx, nullptr, nullptr, nullptr, nullptr, &extra, &extraFlag);
    EXPECT_EQ(extra, 3);
    EXPECT_TRUE(extraFlag);
  }
  // The loose flag and the letter survive a style change.
  ASSERT_EQ(Format({"loose"}), 0);
  // No SetMarker between these calls: each one builds on the setting the previous one left, so the
  // final style change has a loose flag and an 'i' to lose.
  ASSERT_EQ(Format({"i"}), 0);
  ASSERT_EQ(Format({"long", "e"}), 0);
  EXPECT_EQ(Current(), (Setting{'e', 15, 'i', true}));
}

TEST_F(FormatRat, FormatRefusals) {
  // Matching is exact: case counts, "shortest" is not taken for "short", and an empty second word
  // is refused rather than ignored. A qualifier such as "e" cannot stand alone, and spacing words
  // and imaginary letters take no second word.
  const std::vector<std::vector<std::string>> refused = {
      {"short", "f"}, {"int", "eng"}, {"Short"},        {"long", "E"}, {"int", "bd"}, {"int", ""},
      {"rat", "f"},   {"compact", "e"}, {"i", "j"},     {"e"},         {"shortest"},  {""},
      {"bank", "x"},  {"+", "+"},
  };
  for (const auto& words : refused) {
    SCOPED_TRACE(words[0] + " " + (words.size() > 1 ? words[1] : ""));
    SetMarker();
    // In rows such as "short", "f" the first word is valid by itself, so an unchanged marker shows
    // that nothing is set until the whole list has been accepted.
    EXPECT_EQ(Format(words), ZIA_ERR_UNKNOWN_OPT);
    EXPECT_EQ(Current(), (Setting{'x', 7, 'j', false}));
    ZIA_RemoveObjects(ctx, 0, int64_t(words.size()));
  }
  SetMarker();
  PushArgs({Str("long"), R(1)});
  EXPECT_EQ(MS_format(ctx, 2), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(Current(), (Setting{'x', 7, 'j', false}));
  ZIA_RemoveObjects(ctx, 0, 2);
  // The first two words would be a valid call, so it is the count that is refused here.
  PushArgs({Str("long"), Str("e"), Str("e")});
  EXPECT_EQ(MS_format(ctx, 3), ZIA_ERR_TOO_MANY_INPUTS);
  ZIA_RemoveObjects(ctx, 0, 3);
}

// rat on the arguments with nOut outputs; the outputs, first output first.
std::vector<Num> Rat(FormatRat* f, const std::vector<Maker>& args, int64_t nOut, int* outCode = nullptr) {
  // Taken before the arguments are pushed, so the later check shows that the results replaced them
  // on the stack.
  const int64_t before = f->ctx->descUsed;
  const int64_t n = f->PushArgs(args);
  const int code = MS_rat(f->ctx, n, nOut);
  if (outCode) *outCode = code;
  else EXPECT_EQ(code, 0);
  std::vector<Num> outs;
  // A failed call leaves its arguments for the caller to remove. The empty vector then fails the
  // caller's size check before any element is read.
  if (code) {
    ZIA_RemoveObjects(f->ctx, 0, n);
    return outs;
  }
  // rat leaves a single value, the quotients, unless two outputs are asked for. Index 0 is the
  // first output.
  const int64_t nResults = nOut >= 2 ? 2 : 1;
  EXPECT_EQ(f->ctx->descUsed, before + nResults * ZIA_DESC_WORDS);
  for (int64_t k = 0; k < nResults; ++k) outs.push_back(ReadNum(f->ctx, k));
  ZIA_RemoveObjects(f->ctx, 0, nResults);
  return outs;
}

const double kPi = 3.14159265358979323846;

TEST_F(FormatRat, RationalApproximations) {
  struct Case {
    const char* name;
    std::vector<Maker> args;
    Num numerators, denominators;
  };
  // The tolerance decides where the expansion stops. For pi with 0.1, 3 is off by about 0.142 and
  // is not enough, while 22/7 is off by about 0.0013 and is taken. Beside 1e6 the default
  // tolerance is so wide that pi stays at 3/1. The sign goes to the numerator, and infinity is
  // returned over 1.
  const std::vector<Case> cases = {
      {"three quarters", {R(0.75)}, PlainNum({1, 1}, {3}), PlainNum({1, 1}, {4})},
      {"pi", {R(kPi)}, PlainNum({1, 1}, {355}), PlainNum({1, 1}, {113})},
      {"negative", {R(-0.25)}, PlainNum({1, 1}, {-1}), PlainNum({1, 1}, {4})},
      {"zero", {R(0)}, PlainNum({1, 1}, {0}), PlainNum({1, 1}, {1})},
      {"integer", {R(-7)}, PlainNum({1, 1}, {-7}), PlainNum({1, 1}, {1})},
      {"empty", {Empty()}, PlainNum({0, 0}, {}), PlainNum({0, 0}, {})},
      {"matrix", {Mat(2, 2, {0.5, 0.25, 1.0 / 3, 2})}, PlainNum({2, 2}, {1, 1, 1, 2}), PlainNum({2, 2}, {2, 4, 3, 1})},
      {"tolerance", {R(kPi), R(0.1)}, PlainNum({1, 1}, {22}), PlainNum({1, 1}, {7})},
      {"named tolerance", {R(kPi), Named("tol", 0.1)}, PlainNum({1, 1}, {22}), PlainNum({1, 1}, {7})},
      {"positional tolerance wins", {R(kPi), R(0.1), Named("tol", 1e-9)}, PlainNum({1, 1}, {22}),
       PlainNum({1, 1}, {7})},
      {"named tolerance first", {Named("tol", 0.1), R(kPi)}, PlainNum({1, 1}, {22}), PlainNum({1, 1}, {7})},
      {"negative tolerance is the default", {R(kPi), R(-1)}, PlainNum({1, 1}, {355}), PlainNum({1, 1}, {113})},
      {"default tolerance from all elements", {Mat(1, 2, {kPi, 1e6})}, PlainNum({1, 2}, {3, 1e6}),
       PlainNum({1, 2}, {1, 1})},
      {"integers", {Int(1, false, {1, 2}, {3, -6})}, PlainNum({1, 2}, {3, -6}), PlainNum({1, 2}, {1, 1})},
      {"char", {Str("A")}, PlainNum({1, 1}, {65}), PlainNum({1, 1}, {1})},
      {"real parts", {C(1.5, 2)}, PlainNum({1, 1}, {3}), PlainNum({1, 1}, {2})},
      {"three dimensions", {DoubleND({1, 1, 2}, {0.5, 1.25})},
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {1, 1, 2}, {1, 5}),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {1, 1, 2}, {2, 4})},
      {"infinity", {Mat(1, 2, {-std::numeric_limits<double>::infinity(), 0.5}), R(1e-9)},
       PlainNum({1, 2}, {-std::numeric_limits<double>::infinity(), 1}), PlainNum({1, 2}, {1, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Num> two = Rat(this, c.args, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], c.numerators);
    EXPECT_EQ(two[1], c.denominators);
    // With one output the quotients, element by element.
    const std::vector<Num> one = Rat(this, c.args, 1);
    ASSERT_EQ(one.size(), 1u);
    // Starting from the numerators carries shape and type over. The expected value is the quotient
    // of the two integers, not the input: for pi it is 355/113, which differs from kPi in the
    // seventh decimal.
    Num quotients = c.numerators;
    for (size_t k = 0; k < quotients.re.size(); ++k) quotients.re[k] /= c.denominators.re[k];
    EXPECT_EQ(one[0], quotients);
  }
}

TEST_F(FormatRat, ZeroToleranceStaysFinite) {
  // Without a tolerance the expansion stops at an exact remainder or at a term that would overflow.
  for (double x : {0.75, kPi, 1e-310, 5e-324, 1e300, 0.1, 1.0 / 3}) {
    SCOPED_TRACE(x);
    // An explicit 0 is a real tolerance, unlike a negative one, which selects the default.
    const std::vector<Num> two = Rat(this, {R(x), R(0)}, 2);
    ASSERT_EQ(two.size(), 2u);
    const double n = two[0].re[0], d = two[1].re[0];
    // Checked first because the division below relies on it: d is neither zero nor NaN.
    EXPECT_TRUE(std::isfinite(n) && std::isfinite(d) && d >= 1);
    // The bound is relative, a little under two units of double precision (2.2e-16 each). For
    // 1e-310 and 5e-324 the reciprocal exceeds the largest double, about 1.8e308, so no finite
    // denominator can reach them and the numerator stays 0.
    if (x >= 1e-300) EXPECT_NEAR(n / d, x, 4e-16 * x);
    else EXPECT_EQ(n, 0);
  }
}

TEST_F(FormatRat, ContinuedFractionTerms) {
  double n = 0, d = 0;
  // 355/113 needs four terms (3; 7, 15, 1): fewer give the earlier convergents.
  ZIAContinuedFraction(kPi, 0, 4, &n, &d);
  // With tolerance 0 the term limit ends the expansion: 15 + 1/1 = 16, 7 + 1/16 = 113/16, 3 +
  // 16/113 = 355/113.
  EXPECT_EQ(n, 355);
  EXPECT_EQ(d, 113);
  ZIAContinuedFraction(kPi, 0, 3, &n, &d);
  // Without the last term: 7 + 1/15 = 106/15, and 3 + 15/106 = 333/106.
  EXPECT_EQ(n, 333);
  EXPECT_EQ(d, 106);
  ZIAContinuedFraction(-kPi, 0, 2, &n, &d);
  // 3 + 1/7 = 22/7, with the sign on the numerator so that the denominator stays positive.
  EXPECT_EQ(n, -22);
  EXPECT_EQ(d, 7);
  ZIAContinuedFraction(std::numeric_limits<double>::quiet_NaN(), 1e-6, 21, &n, &d);
  // n and d still held -22 and 7 from the previous call, so these checks also show that both are
  // written for NaN.
  EXPECT_TRUE(std::isnan(n));
  EXPECT_EQ(d, 1);
}

TEST_F(FormatRat, RatErrors) {
  struct Failure {
    const char* name;
    std::vector<Maker> args;
    int code;
  };
  // A named tolerance does not count as the positional input, and a non-scalar tolerance gives the
  // same code whether it is positional or named.
  const std::vector<Failure> failures = {
      {"too many inputs", {R(kPi), R(0.1), R(2)}, ZIA_ERR_TOO_MANY_INPUTS},
      {"no positional input", {Named("tol", 0.1)}, ZIA_ERR_TOO_FEW_INPUTS},
      {"tolerance not a scalar", {R(kPi), Mat(1, 2, {1, 2})}, ZIA_ERR_NON_SCALAR_ARG},
      {"named tolerance not a scalar", {R(kPi), Key(KeyId("tol")), Mat(1, 2, {1, 2})}, ZIA_ERR_NON_SCALAR_ARG},
      {"unknown named argument", {R(kPi), Named("fd", 1)}, ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"tolerance given twice", {R(kPi), Named("tol", 1), Named("tol", 2)}, ZIA_ERR_NAMED_ARG_TWICE},
      {"not numeric", {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_TYPE},
      {"null", {Null()}, ZIA_ERR_WRONG_TYPE},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    const int64_t n = PushArgs(f.args);
    // Taken after the push, so the comparison covers the arguments too: a failing rat neither
    // consumes nor alters them.
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_rat(ctx, n, 2), f.code);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    ZIA_RemoveObjects(ctx, 0, n);
  }
  EXPECT_EQ(MS_rat(ctx, 0, 1), ZIA_ERR_TOO_FEW_INPUTS);
}

TEST_F(FormatRat, RatWithoutRoomChangesNothing) {
  // The inputs are small integers but the outputs are doubles: two outputs of eight elements need
  // 16 words of data, more than the 12 left free. The values of one output alone would fit, so
  // asking for both matters.
  const std::vector<Maker> args = {Int(1, false, {1, 8}, {1, 2, 3, 4, 5, 6, 7, 8}), R(0.5)};
  ASSERT_EQ(PushWithFreeWords(ctx, args, 12), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_rat(ctx, 2, 2), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

}  // namespace
