// The special inputs read from the click state: every input with all its bits valid and with each bit it
// needs cleared, partial points, the explicit displacement, Smith's quotient, key and event names.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_special.h"
#include "runtime/tv_varstore.h"

namespace {

// Turns a click state into values on the engine's stack and checks what comes back. The first
// fixture loads a one-figure document and fills in the click coordinates once. Its tests then
// change the validity bits, a byte offset, the key or the event kind, push an input and pop it
// again. Later tests evaluate dragged-in text as an expression, collect the defined variables into
// a structure, and run init handlers that read the same inputs by name. The block has to be
// started and the document loaded before the click state is touched, because both the state and
// the instance live in that block.
const char* kDoc = "variable a\ninit a = 1\nfigure \"F\"\ndraw plot(a)\n";

// The starting values cannot pass for an empty result: -1 rows times -1 columns is 1, so a push
// that failed does not satisfy a test for rows * cols == 0.
struct Value {
  int code = -1;
  int64_t rows = -1, cols = -1;
  std::vector<double> re, im;  // im empty for a real value
};

struct SpecialTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(4 << 20), 0);
    ASSERT_EQ(b.Load(kDoc, &id), 0) << b.host.err << b.host.out;
    TVClickState& k = b.tv->click;
    // The two points (3, 4) and (6, -8) have the whole radii 5 and 10. The negative y1 puts the
    // drag point in another quadrant, so a lost sign shows in the angle, the quotient and the
    // difference.
    k.x = 3, k.y = 4, k.x0 = 1, k.y0 = 2, k.z0 = 5, k.x1 = 6, k.y1 = -8, k.z1 = 7;
    // The stored displacement differs on purpose from the one the points give: 0.5 against 6 - 3 =
    // 3, and -0.25 against -8 - 4 = -12. The result therefore tells which source was read.
    k.dx = 0.5, k.dy = -0.25, k.q = 9, k.q2 = 10, k.id = 11, k.nb = 12, k.ix = 13;
  }
  // Replaces the whole set of validity bits, pushes one input and pops it, so the stack is level
  // again after a successful call. The numbers are copied into vectors, and the result can be kept
  // while later calls reuse the engine.
  Value Get(int64_t which, int64_t bits) {
    b.tv->click.flags = bits;
    Value v;
    v.code = TVPushSpecialArgin(b.tv, id, which, true);
    if (v.code) return v;
    double* re = nullptr;
    double* im = nullptr;
    v.code = ZIA_PopMatrix(b.engine(), &v.rows, &v.cols, &re, &im);
    for (int64_t i = 0; i < v.rows * v.cols; ++i) {
      v.re.push_back(re[i]);
      if (im) v.im.push_back(im[i]);
    }
    return v;
  }
  // Takes the push function as a parameter so that key names and event names share one path. The
  // string is built from the returned length, not from a terminator.
  std::string Text(int (*push)(TV_struct*, int64_t)) {
    EXPECT_EQ(push(b.tv, id), 0);
    char buf[64] = {};
    int64_t n = 0;
    EXPECT_EQ(ZIA_PopString(b.engine(), buf, sizeof buf, &n), 0);
    return std::string(buf, size_t(n));
  }
};

// Sizes are asserted before elements are indexed. A failed ASSERT leaves this helper but not the
// calling test, so a table loop goes on to its next row; `what` names the row that failed.
void ExpectValue(const Value& v, int64_t rows, int64_t cols, std::vector<double> re, std::vector<double> im,
                 const std::string& what) {
  ASSERT_EQ(v.code, 0) << what;
  ASSERT_EQ(v.rows, rows) << what;
  ASSERT_EQ(v.cols, cols) << what;
  ASSERT_EQ(v.re.size(), re.size()) << what;
  for (size_t i = 0; i < re.size(); ++i) EXPECT_NEAR(v.re[i], re[i], 1e-12) << what;
  const bool zeroIm = im.empty();
  // A real result may come back with no imaginary part or with one filled with zeros; both are
  // accepted.
  if (zeroIm) {
    for (double x : v.im) EXPECT_EQ(x, 0) << what;
  } else {
    ASSERT_EQ(v.im.size(), im.size()) << what;
    for (size_t i = 0; i < im.size(); ++i) EXPECT_NEAR(v.im[i], im[i], 1e-12) << what;
  }
}

// The low 17 bits without the displacement bit. With that bit set, _dx, _dy and _dz would give the
// stored 0.5 and -0.25, and the table could not check the values derived from the two points.
constexpr int64_t kAll = 0x1FFFF & ~int64_t(TV_CLICK_DISPLACEMENT);
constexpr int64_t X = TV_CLICK_X, Y = TV_CLICK_Y, X0 = TV_CLICK_X0, Y0 = TV_CLICK_Y0, X1 = TV_CLICK_X1,
                  Y1 = TV_CLICK_Y1;

// Values with every bit valid (worked by hand from the point (3, 4), element point (1, 2, 5), drag point
// (6, -8, 7)), and the bits each input needs.
struct Row {
  // Used in failure messages; the input itself is selected by the number in id.
  const char* name;
  int64_t id, needs, rows;
  std::vector<double> re, im;
};
// Ratios and differences take the drag point against the current point: _kx = 6 / 3 = 2, _ky = -8
// / 4 = -2, _dz = (6 - 8i) - (3 + 4i) = 3 - 12i. The angles follow atan2, so _theta1 = atan2(-8,
// 6) is negative. _p0, _p1 and _q list one needed bit, since their other parts may be missing
// without emptying the result.
const Row kRows[] = {
    {"_z", 2, X | Y, 1, {3}, {4}},
    {"_z0", 3, X0 | Y0, 1, {1}, {2}},
    {"_z1", 4, X1 | Y1, 1, {6}, {-8}},
    {"_x", 5, X, 1, {3}, {}},
    {"_x0", 6, X0, 1, {1}, {}},
    {"_x1", 7, X1, 1, {6}, {}},
    {"_y", 8, Y, 1, {4}, {}},
    {"_y0", 9, Y0, 1, {2}, {}},
    {"_y1", 10, Y1, 1, {-8}, {}},
    {"_theta", 11, X | Y, 1, {0.92729521800161223}, {}},
    {"_theta0", 12, X0 | Y0, 1, {1.1071487177940904}, {}},
    {"_theta1", 13, X1 | Y1, 1, {-0.92729521800161223}, {}},
    {"_rho", 14, X | Y, 1, {5}, {}},
    {"_rho0", 15, X0 | Y0, 1, {2.2360679774997897}, {}},
    {"_rho1", 16, X1 | Y1, 1, {10}, {}},
    {"_p0", 17, X0, 3, {1, 2, 5}, {}},
    {"_p1", 18, X1, 3, {6, -8, 7}, {}},
    {"_kx", 19, X | X1, 1, {2}, {}},
    {"_ky", 20, Y | Y1, 1, {-2}, {}},
    {"_kz", 21, X | X1 | Y | Y1, 1, {-0.56}, {-1.92}},  // (6 - 8i)(3 - 4i) / 25
    {"_dx", 22, X | X1, 1, {3}, {}},
    {"_dy", 23, Y | Y1, 1, {-12}, {}},
    {"_dz", 24, X | X1 | Y | Y1, 1, {3}, {-12}},
    {"_q", 25, TV_CLICK_Q, 2, {9, 10}, {}},
    {"_id", 30, TV_CLICK_ID, 1, {11}, {}},
    {"_nb", 31, TV_CLICK_NB, 1, {12}, {}},
    {"_ix", 32, TV_CLICK_IX, 1, {13}, {}},
};

TEST_F(SpecialTest, ClickStateTable) {
  for (const Row& row : kRows) {
    ExpectValue(Get(row.id, kAll), row.rows, 1, row.re, row.im, row.name);
    // Visits the powers of two up to needs and clears one required bit at a time. For needs = 5 it
    // would try 1, skip 2, try 4 and stop at 8.
    for (int64_t bit = 1; bit <= row.needs; bit <<= 1) {
      if (!(row.needs & bit)) continue;
      const Value v = Get(row.id, kAll & ~bit);
      // A missing coordinate is not an error: the push succeeds and gives an empty matrix, so
      // handler code can test for it.
      EXPECT_EQ(v.code, 0) << row.name;
      EXPECT_EQ(v.rows * v.cols, 0) << row.name << " without bit " << bit;
    }
    EXPECT_EQ(Get(row.id, 0).rows * Get(row.id, 0).cols, 0) << row.name;
  }
}

// A point is cut at its first missing coordinate. With x0 and z0 valid but y0 missing the result
// is {1}, not {1, 5}, so a z can't slide into the place of y. In the same way the second parameter
// alone gives nothing.
TEST_F(SpecialTest, PartialPointsAndSecondParameter) {
  ExpectValue(Get(17, X0), 1, 1, {1}, {}, "_p0 x0 only");
  ExpectValue(Get(17, X0 | Y0), 2, 1, {1, 2}, {}, "_p0 x0 y0");
  ExpectValue(Get(17, X0 | TV_CLICK_Z0), 1, 1, {1}, {}, "_p0 z0 without y0");
  ExpectValue(Get(18, X1 | Y1), 2, 1, {6, -8}, {}, "_p1 x1 y1");
  ExpectValue(Get(25, TV_CLICK_Q), 1, 1, {9}, {}, "_q without q2");
  EXPECT_EQ(Get(25, TV_CLICK_Q2).rows, 0);
}

// With the displacement bit set the stored dx and dy win over the points, and no point bits are
// needed. Even _dz with x alone valid gives 0.5 - 0.25i.
TEST_F(SpecialTest, ExplicitDisplacementWins) {
  const int64_t D = TV_CLICK_DISPLACEMENT;
  ExpectValue(Get(22, kAll | D), 1, 1, {0.5}, {}, "_dx given");
  ExpectValue(Get(23, D), 1, 1, {-0.25}, {}, "_dy given, no points");
  ExpectValue(Get(24, D | X), 1, 1, {0.5}, {-0.25}, "_dz given");
  // A click without a drag: no x1, no displacement.
  EXPECT_EQ(Get(22, X | Y).rows, 0);
  EXPECT_EQ(Get(7, X | Y).rows, 0);
}

// The shift state is a boolean whether its bit is set or not, unlike the coordinates, which turn
// empty. Starting truth at 2 makes a pop that stores nothing fail in both rounds.
TEST_F(SpecialTest, ShiftKeyAndString) {
  for (int64_t bits : {int64_t(0), int64_t(TV_CLICK_SHIFT)}) {
    b.tv->click.flags = bits;
    ASSERT_EQ(TVPushSpecialArgin(b.tv, id, 28, true), 0);
    uint8_t truth = 2;
    ASSERT_EQ(ZIA_PopBoolean(b.engine(), &truth), 0);
    EXPECT_EQ(truth, bits ? 1 : 0);
  }
}

// The committed text is found by its byte offset in the instance's display list (a field text follows its
// label, so it need not start a double): its bytes up to a NUL that lies inside the list; any other offset
// gives the null value.
TEST_F(SpecialTest, CommittedTextByListOffset) {
  // The call takes the address of the block pointer, so the list pointer is fetched after it and
  // not before.
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
  ASSERT_GE(length, 3);
  // Five bytes but four characters, because the last letter takes two bytes in UTF-8. Starting one
  // byte later leaves three characters, which shows that the popped length counts characters.
  const char text[8] = "caf\xc3\xa9";
  std::memcpy(list + length - 2, text, sizeof text);
  // Overwrites the last double with eight non-zero bytes. A text starting there meets no
  // terminator before the list ends, while the text in the double before it still finds its own.
  std::memset(list + length - 1, 'x', 8);
  b.tv->click.flags = TV_CLICK_STRING;
  const int64_t found[][2] = {{(length - 2) * 8, 4}, {(length - 2) * 8 + 1, 3}};  // offset, characters
  for (const auto& k : found) {
    b.tv->click.str = k[0];
    ASSERT_EQ(TVPushSpecialArgin(b.tv, id, 27, true), 0);
    char buf[16] = {};
    int64_t n = 0;
    ASSERT_EQ(ZIA_PopString(b.engine(), buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, k[1]) << "offset " << k[0];
  }
  struct Case {
    int64_t at;
    uint64_t flags;
    const char* what;
  };
  // The first case repeats an offset that worked above and clears the bit, so the bit alone
  // decides. The others keep the bit and spoil the offset.
  const Case nulls[] = {{(length - 2) * 8, 0, "bit clear"},
                        {(length - 1) * 8, TV_CLICK_STRING, "no NUL before the list's end"},
                        {length * 8, TV_CLICK_STRING, "past the list"},
                        {-1, TV_CLICK_STRING, "negative"}};
  for (const Case& k : nulls) {
    b.tv->click.flags = k.flags;
    b.tv->click.str = k.at;
    ASSERT_EQ(TVPushSpecialArgin(b.tv, id, 27, true), 0) << k.what;
    EXPECT_TRUE(ZIA_IsNull(b.engine(), 0)) << k.what;
    // ZIA_IsNull looks at the value without taking it off the stack, so it is removed here before
    // the next case.
    ZIA_RemoveObjects(b.engine(), 0, 1);
  }
}

// Dragged-in data inside the block is kept as an offset, so a copy of the block finds its own bytes.
TEST_F(SpecialTest, XDataFollowsTheBlock) {
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
  std::memcpy(list, "abc", 3);
  TVSetClickXData(b.tv, reinterpret_cast<const char*>(list), 3);
  const int64_t size = TVCurrentSize(b.tv);
  // Doubles give the copy the alignment the block's contents need. The extra element covers a size
  // that is no multiple of 8: 20 bytes would get 20 / 8 + 1 = 3 doubles, or 24 bytes.
  std::vector<double> copy(size_t(size / 8 + 1));
  std::memcpy(copy.data(), b.tv, size_t(size));
  auto* moved = reinterpret_cast<TV_struct*>(copy.data());
  const char* text = TVClickXData(moved);
  ASSERT_NE(text, nullptr);
  // Equal distances from the two block starts show that the text was found inside the copy. A
  // stored pointer would lead back into the first block.
  EXPECT_EQ(text - reinterpret_cast<const char*>(moved), reinterpret_cast<const char*>(list) -
                                                           reinterpret_cast<const char*>(b.tv));
  EXPECT_EQ(std::string(text, 3), "abc");
  // A null text wins over the length passed with it: the stored length becomes 0, not 5.
  TVSetClickXData(b.tv, nullptr, 5);
  EXPECT_EQ(TVClickXData(b.tv), nullptr);
  EXPECT_EQ(b.tv->click.xdataLen, 0);
}

// Numbers outside the family are an error, whereas a valid number for an instance that does not
// exist gives an empty matrix. All point bits are set before the second check, so only the missing
// instance can explain the emptiness.
TEST_F(SpecialTest, OutsideTheFamilyAndWithoutInstance) {
  EXPECT_EQ(TVPushSpecialArgin(b.tv, id, 26, true), 108);
  EXPECT_EQ(TVPushSpecialArgin(b.tv, id, 99, true), 108);
  b.tv->click.flags = kAll;
  ASSERT_EQ(TVPushSpecialArgin(b.tv, id + 100, 5, true), 0);
  int64_t r = -1, c = -1;
  double* re = nullptr;
  double* im = nullptr;
  ASSERT_EQ(ZIA_PopMatrix(b.engine(), &r, &c, &re, &im), 0);
  EXPECT_EQ(r * c, 0);
}

TEST(SpecialQuotient, SmithAndZeroDivisor) {
  struct Case {
    double x1, y1, x, y, re, im;
  };
  // Worked by hand: (a + bi)(c - di) / (c^2 + d^2).
  const Case cases[] = {
      {6, -8, 3, 4, -0.56, -1.92},     // |y| > |x|
      {1, 2, 4, 1, 6 / 17.0, 7 / 17.0},  // |x| >= |y|
      {5, 0, -2, 0, -2.5, 0},
      {0, 3, 0, -1.5, -2, 0},
      {1e300, 1e300, 1e300, 1e300, 1, 0},  // no overflow in the scaling
  };
  for (const Case& k : cases) {
    double re = 0, im = 0;
    TVComplexQuotient(k.x1, k.y1, k.x, k.y, &re, &im);
    EXPECT_NEAR(re, k.re, 1e-12) << k.x1 << " " << k.y1 << " / " << k.x << " " << k.y;
    EXPECT_NEAR(im, k.im, 1e-12);
  }
  // im starts at 1 so that the zero expected below must have been written. A real numerator over
  // zero keeps an imaginary part of 0, with infinity or NaN as the real part; a complex numerator
  // gives NaN in both.
  double re = 0, im = 1;
  TVComplexQuotient(2, 0, 0, 0, &re, &im);
  EXPECT_TRUE(std::isinf(re) && re > 0);
  EXPECT_EQ(im, 0);
  TVComplexQuotient(0, 0, 0, 0, &re, &im);
  EXPECT_TRUE(std::isnan(re));
  EXPECT_EQ(im, 0);
  TVComplexQuotient(1, 1, 0, 0, &re, &im);
  EXPECT_TRUE(std::isnan(re) && std::isnan(im));
}

// Four codes from 0xF700 on map to words, 0 means no key and gives an empty string, and the
// letters tested come back as themselves with their case kept.
TEST_F(SpecialTest, KeyNames) {
  struct Case {
    uint16_t code;
    const char* text;
  };
  const Case cases[] = {{0xF700, "up"}, {0xF701, "down"}, {0xF702, "left"}, {0xF703, "right"}, {0, ""},
                        {'a', "a"}, {'Z', "Z"}};
  for (const Case& k : cases) {
    b.tv->eventKey = k.code;
    EXPECT_EQ(Text(&TVPushKey), k.text) << k.code;
  }
}

// Kinds without a name, such as 35 inside the range and 12 or 0 outside it, give an empty string
// and no error.
TEST_F(SpecialTest, EventNames) {
  struct Case {
    int64_t kind;
    const char* name;
  };
  const Case cases[] = {{33, "mousedown"}, {34, "mousedrag"}, {35, ""}, {36, "mouseup"},
                        {37, "mousedoubleclick"}, {38, "mouseover"}, {39, "mouseout"}, {40, "mousescroll"},
                        {41, "dragin"}, {42, "dragout"}, {43, "draw"}, {12, ""}, {0, ""}};
  for (const Case& k : cases) {
    b.tv->click.eventKind = k.kind;
    EXPECT_EQ(Text(&TVPushEventName), k.name) << k.kind;
  }
  b.tv->click.eventKind = 34;
  // A pending drag hides the event name although the kind is still 34. Clearing the mark brings
  // the name back, so reading the name does not consume the event.
  TVGetInstance(b.tv, id)->dragPending = 1;
  EXPECT_EQ(Text(&TVPushEventName), "") << "a pending drag";
  TVGetInstance(b.tv, id)->dragPending = 0;
  EXPECT_EQ(Text(&TVPushEventName), "mousedrag");
}

}  // namespace

namespace {

struct XDataTest : SpecialTest {
  // With type true the call pushes the type named in the header, otherwise the value of the data.
  // The length travels separately from the bytes.
  int Data(const std::string& text, bool type = false) {
    return TVPushXDataArgin(b.tv, type, text.data(), int64_t(text.size()));
  }
  std::string PopText() {
    char buf[256] = {};
    int64_t n = 0;
    EXPECT_EQ(ZIA_PopString(b.engine(), buf, sizeof buf, &n), 0);
    return std::string(buf, size_t(n));
  }
};

// The type ends at the first closing quote, so "a"b" gives a. Text without a complete header has
// the type text and is handed over unchanged, line break included. A null pointer or a zero length
// counts as no data and gives an empty string for both questions.
TEST_F(XDataTest, TypeAndPlainText) {
  struct Case {
    const char* text;
    const char* type;
  };
  const Case cases[] = {{"%TV xdata \"my type\"\r\n[1 2]", "my type"},
                        {"%TV xdata \"t\"", "t"},
                        {"%TV xdata \"a\"b\"\n1", "a"},
                        {"plain words", "text"},
                        {"%TV xdata no quote", "text"}};
  for (const Case& k : cases) {
    ASSERT_EQ(Data(k.text, true), 0) << k.text;
    EXPECT_EQ(PopText(), k.type) << k.text;
  }
  ASSERT_EQ(Data("plain\nwords"), 0);
  EXPECT_EQ(PopText(), "plain\nwords");
  ASSERT_EQ(TVPushXDataArgin(b.tv, false, nullptr, 5), 0);
  EXPECT_EQ(PopText(), "");
  ASSERT_EQ(TVPushXDataArgin(b.tv, true, "x", 0), 0);
  EXPECT_EQ(PopText(), "");
}

TEST_F(XDataTest, MatrixAfterHeader) {
  // Taken before the push and compared after the pop, so anything the evaluation leaves on the
  // stack besides its result is noticed.
  const int64_t depth = b.engine()->descUsed;
  ASSERT_EQ(Data("%TV xdata \"matrix\"\r\n\n[1 2; 3 4.5]"), 0) << b.host.err;
  int64_t r = 0, c = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(ZIA_PopMatrix(b.engine(), &r, &c, &re, &im), 0);
  ASSERT_EQ(r, 2);
  ASSERT_EQ(c, 2);
  EXPECT_EQ(re[0], 1);
  EXPECT_EQ(re[1], 2);
  EXPECT_EQ(re[2], 3);
  EXPECT_EQ(re[3], 4.5);
  EXPECT_EQ(b.engine()->descUsed, depth) << "nothing left behind";
}

TEST_F(XDataTest, RefusedTexts) {
  struct Case {
    const char* body;
    int code;
  };
  const Case cases[] = {
      {"x = 3", 188},               // an assignment: the expression's frame has no variables
      {"1, 2", 124},                // two expressions
      {"fprintf('hi')", 108},       // built-ins with side effects
      {"rand(2)", 108},
      {"max(3, 4)", 108},           // no calls at all: nothing can loop
      {"disp(1)", 194},             // and without a value
      {"setenv('A', 'B')", 194},
  };
  for (const Case& k : cases) {
    // A refused text must leave neither a descriptor on the stack nor growth in the block. The
    // empty output checked after the loop shows that the printing calls were turned down before
    // they ran.
    const int64_t depth = b.engine()->descUsed;
    const int64_t size = TVCurrentSize(b.tv);
    EXPECT_EQ(Data(std::string("%TV xdata \"t\"\n") + k.body), k.code) << k.body;
    EXPECT_EQ(b.engine()->descUsed, depth) << k.body;
    EXPECT_EQ(TVCurrentSize(b.tv), size) << k.body;
  }
  EXPECT_EQ(b.host.out, "") << "nothing ran";
}

TEST_F(XDataTest, HugeValueIsAMemoryErrorWithoutGrowth) {
  // Both expressions ask for 1e10 doubles, about 80 GB, in a block of 4 MB. The first does it with
  // a range, the second with an outer product of two vectors that are small by themselves.
  for (const char* body : {"1:1e10", "(1:1e5)' * (1:1e5)"}) {
    const int64_t depth = b.engine()->descUsed;
    const int64_t size = TVCurrentSize(b.tv);
    const int code = Data(std::string("%TV xdata \"t\"\n") + body);
    EXPECT_TRUE(TVIsMemoryError(code)) << body << " " << code;
    // Dragged-in text must not make the host enlarge the block, so the failure comes back as a
    // memory error with no call for growth.
    EXPECT_EQ(b.growCalls, 0);
    EXPECT_EQ(TVCurrentSize(b.tv), size);
    EXPECT_EQ(b.engine()->descUsed, depth);
  }
  ASSERT_EQ(Data("%TV xdata \"t\"\n1 + 2"), 0) << "the engine still works";
  double x = 0;
  ASSERT_EQ(ZIA_PopReal(b.engine(), &x), 0);
  EXPECT_EQ(x, 3);
}

}  // namespace

namespace {

// _v: defined dumpable variables only, in declaration order, from the frame the instance reads.
TEST(SpecialVars, DefinedVariablesOfTheRightFrame) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(4 << 20), 0);
  const char* doc = "variable b, a, unset\nvariable c = a + 1\ninit [b, a] = deal(2, 5)\nfigure \"F\"\ndraw plot(a)\n";
  int64_t id = -1;
  ASSERT_EQ(b.Load(doc, &id), 0) << b.host.err << b.host.out;
  ZIAContext* e = b.engine();
  // "name=value;" per field of the structure _v gives.
  auto fields = [&]() {
    EXPECT_EQ(TVPushAllVars(b.tv, id), 0);
    std::string shown;
    for (int64_t i = 1;; ++i) {
      int64_t key = 0;
      if (ZIA_GetFieldKey(e, 0, i, &key) != 0) break;
      const char* chars = nullptr;
      int64_t n = 0;
      EXPECT_EQ(ZIA_GetKeyName(e, key, &chars, &n), 0);
      EXPECT_EQ(ZIA_PushFieldFromStruct(e, 0, key), 0);
      double x = -1;
      EXPECT_EQ(ZIA_PopReal(e, &x), 0);
      shown += std::string(chars, size_t(n)) + "=" + std::to_string(int(x)) + ";";
    }
    ZIA_RemoveObjects(e, 0, 1);
    return shown;
  };
  // Finds the variable's number by name, then stores the value at the top of the stack. The store
  // leaves that value in place, hence the removal afterwards.
  auto set = [&](const char* name, double x) {
    int64_t var = -1;
    ASSERT_EQ(NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), name, -1, &var),
              0);
    ASSERT_EQ(ZIA_PushReal(e, x), 0);
    ASSERT_EQ(TVSetTVVar(b.tv, id, -1, var, 0), 0);
    ZIA_RemoveObjects(e, 0, 1);
  };
  EXPECT_EQ(fields(), "") << "nothing defined yet";
  set("a", 5);
  set("b", 2);
  EXPECT_EQ(fields(), "b=2;a=5;") << "declaration order; unset and the unmade c are left out";
  // A new frame where a changes: the instance reading the previous frame still sees 5.
  auto* store = reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS));
  // The new frame starts with the values of the one before it: b is still 2 after only a is set.
  // Reading the previous frame then gives the old a = 5 without undoing the 7.
  ASSERT_EQ(TVV_CreateNewFrame(store, id, 1), 0);
  set("a", 7);
  EXPECT_EQ(fields(), "b=2;a=7;");
  TVGetInstance(b.tv, id)->readPreviousFrame = 1;
  EXPECT_EQ(fields(), "b=2;a=5;");
  EXPECT_EQ(TVPushAllVars(b.tv, id + 50), 0) << "no instance: an empty structure";
  int64_t key = 0;
  EXPECT_NE(ZIA_GetFieldKey(e, 0, 1, &key), 0);
}

}  // namespace

namespace {

// Handler code reads the special inputs through the rows of the standard runtime table.
const char* kHandlerDoc =
    "variable got, key, ev, data, kind\n"
    "init got = [_x, _dy, imag(_kz), numel(_x1)]\n"
    "init [key, ev] = deal(_key, _event)\n"
    "init [data, kind] = deal(_xdata, _xdatatype)\n"
    "figure \"F\"\ndraw plot(1)\n";

struct HandlerInputsTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;
  void SetUp() override {
    ASSERT_EQ(b.Start(4 << 20), 0);
    ASSERT_EQ(b.Load(kHandlerDoc, &id), 0) << b.host.err << b.host.out;
  }
  // The k-th init handler.
  int64_t Handler(int k) { return TVTestHandler(b.tv, id, TV_REC_INIT, k); }
  // The event kind is passed separately from the handler, so an init handler can be run as if a
  // mouse event had called it. A null text is given the length 0.
  int Call(int k, int64_t kind, uint16_t key = 0, const char* text = nullptr) {
    TVCallArgs a;
    a.instance = id;
    a.handler = Handler(k);
    a.eventKind = kind;
    a.key = key;
    a.text = text;
    a.length = text ? int64_t(std::strlen(text)) : 0;
    a.name = "init";
    return TVCallFunction(&b.tv, a);
  }
  // Shows the variable with the language's own display.
  std::string Shown(const char* name) {
    int64_t var = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), name, -1, &var);
    EXPECT_EQ(TVPushTVVar(b.tv, id, -1, var), 0);
    double* re = nullptr;
    double* im = nullptr;
    int64_t r = 0, c = 0;
    std::string out;
    if (ZIA_IsCharArray(b.engine(), 0)) {
      char buf[128] = {};
      int64_t n = 0;
      EXPECT_EQ(ZIA_PopString(b.engine(), buf, sizeof buf, &n), 0);
      return std::string(buf, size_t(n));
    }
    EXPECT_EQ(ZIA_PopMatrix(b.engine(), &r, &c, &re, &im), 0);
    // Each real part is printed with six decimals and a trailing blank, so 3 becomes "3.000000 ".
    // Expected strings below therefore end in a blank; imaginary parts are left out.
    for (int64_t i = 0; i < r * c; ++i) out += std::to_string(re[i]) + " ";
    return out;
  }
};

TEST_F(HandlerInputsTest, ClickKeyEventAndData) {
  TVClickState& k = b.tv->click;
  k.x = 3, k.y = 4, k.x1 = 6, k.y1 = -8, k.dx = 0.5, k.dy = -0.25;
  k.flags = TV_CLICK_X | TV_CLICK_Y | TV_CLICK_X1 | TV_CLICK_Y1;
  ASSERT_EQ(Call(0, TV_REC_INIT), 0) << b.host.err;
  // The four numbers are x = 3, -8 - 4 = -12, the imaginary part -1.92 of the quotient, and one
  // element in _x1.
  EXPECT_EQ(Shown("got"), "3.000000 -12.000000 -1.920000 1.000000 ");
  k.flags = TV_CLICK_X | TV_CLICK_DISPLACEMENT;
  ASSERT_EQ(Call(0, TV_REC_INIT), 0) << b.host.err;
  // Empty parts vanish when the row is joined: imag(_kz) adds nothing while numel(_x1) still adds
  // its 0, so three numbers remain of four.
  EXPECT_EQ(Shown("got"), "3.000000 -0.250000 0.000000 ") << "_kz and _x1 empty without the drag point";
  ASSERT_EQ(Call(1, 33, 0xF702), 0) << b.host.err;
  EXPECT_EQ(Shown("key"), "left");
  EXPECT_EQ(Shown("ev"), "mousedown");
  ASSERT_EQ(Call(1, 35, 'a'), 0) << b.host.err;
  EXPECT_EQ(Shown("key"), "a");
  EXPECT_EQ(Shown("ev"), "");
  ASSERT_EQ(Call(2, TV_REC_INIT, 0, "%TV xdata \"pair\"\n[5 6]"), 0) << b.host.err;
  EXPECT_EQ(Shown("data"), "5.000000 6.000000 ");
  EXPECT_EQ(Shown("kind"), "pair");
  // Text that is refused as an expression makes the whole handler fail, and nothing is printed.
  EXPECT_NE(Call(2, TV_REC_INIT, 0, "%TV xdata \"pair\"\nfprintf('x')"), 0);
  EXPECT_EQ(b.host.out, "");
  ASSERT_EQ(Call(2, TV_REC_INIT, 0, "free text"), 0) << b.host.err;
  EXPECT_EQ(Shown("data"), "free text");
  EXPECT_EQ(Shown("kind"), "text");
}

}  // namespace
