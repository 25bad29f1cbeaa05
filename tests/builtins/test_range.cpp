// Ranges of every class: counts with the tolerance, elements from the start, empty ranges, steps and errors.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include "engine/zia_convert.h"
#include "engine/zia_loops.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

class RangeTest : public BuiltinTest {};

struct RangeCase {
  const char* what;
  std::vector<Maker> args;  // start, [step,] end
  int code;
  Num expected;
};

Maker I8(int64_t v) { return Int(1, false, {1, 1}, {v}); }
Maker U8(int64_t v) { return Int(1, true, {1, 1}, {v}); }
Maker S(float v) { return Single({1, 1}, {v}); }

TEST_F(RangeTest, Colon) {
  const int64_t T = ZIA_TAG_TYPED_ARRAY;
  const std::vector<RangeCase> cases = {
      {"1:5", {R(1), R(5)}, 0, PlainNum({1, 5}, {1, 2, 3, 4, 5})},
      {"5:1", {R(5), R(1)}, 0, PlainNum({0, 0}, {})},
      {"5:-1:1", {R(5), R(-1), R(1)}, 0, PlainNum({1, 5}, {5, 4, 3, 2, 1})},
      // Element k is k*0.1 rounded once (never a sum of steps); the last is the stop the range reaches.
      {"0:0.1:0.7 (tolerance)", {R(0), R(0.1), R(0.7)}, 0,
       PlainNum({1, 8}, {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001, 0.7})},
      {"0:0.1:0.3", {R(0), R(0.1), R(0.3)}, 0, PlainNum({1, 4}, {0, 0.1, 0.2, 0.3})},
      {"0:0.1:1", {R(0), R(0.1), R(1)}, 0,
       PlainNum({1, 11}, {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001, 0.7000000000000001, 0.8,
                          0.9, 1})},
      {"1:-0.1:0.5", {R(1), R(-0.1), R(0.5)}, 0, PlainNum({1, 6}, {1, 0.9, 0.8, 0.7, 0.6, 0.5})},
      {"0:0.3:1 stops short of the end", {R(0), R(0.3), R(1)}, 0,
       PlainNum({1, 4}, {0, 0.3, 0.6, 0.8999999999999999})},
      {"1:0.5:2.9", {R(1), R(0.5), R(2.9)}, 0, PlainNum({1, 4}, {1, 1.5, 2, 2.5})},
      {"0.7:1e15:-0.74 starts past its stop", {R(0.7), R(1e15), R(-0.74)}, 0, PlainNum({0, 0}, {})},
      {"-34:-1e15:-0.5 starts past its stop", {R(-34), R(-1e15), R(-0.5)}, 0, PlainNum({0, 0}, {})},
      {"0:-1e-14 starts past its stop", {R(0), R(-1e-14)}, 0, PlainNum({0, 0}, {})},
      {"0.7:1e15:0.7 starts at its stop", {R(0.7), R(1e15), R(0.7)}, 0, PlainNum({1, 1}, {0.7})},
      {"1:0:5", {R(1), R(0), R(5)}, 110, {}},
      {"5:0:1", {R(5), R(0), R(1)}, 0, PlainNum({0, 0}, {})},
      {"1:0:1", {R(1), R(0), R(1)}, 0, PlainNum({0, 0}, {})},
      {"1:NaN", {R(1), R(std::nan(""))}, 0, PlainNum({0, 0}, {})},
      {"1:Inf", {R(1), R(INFINITY)}, 110, {}},
      {"1:(3+2i)", {R(1), C(3, 2)}, 0, PlainNum({1, 3}, {1, 2, 3})},
      {"(1+1i):(3+1i)", {C(1, 1), C(3, 1)}, 0, PlainNum({1, 3}, {1, 2, 3}, {1, 1, 1})},
      {"0:(1i):(3i)", {R(0), C(0, 1), C(0, 3)}, 0, PlainNum({1, 4}, {0, 0, 0, 0}, {0, 1, 2, 3})},
      {"(2+1i):(2+1i)", {C(2, 1), C(2, 1)}, 0, PlainNum({1, 1}, {2}, {1})},
      {"(1+1i):(0+1i)", {C(1, 1), C(0, 1)}, 0, PlainNum({0, 0}, {})},
      {"complex parts without imaginary parts are real", {C(0, -0.0), C(0.1, 0), C(0.3, 5)}, 0,
       PlainNum({1, 4}, {0, 0.1, 0.2, 0.3})},
      // Ends whose difference overflows: the count and the elements stay finite.
      {"-1e308:1e308:1e308", {R(-1e308), R(1e308), R(1e308)}, 0, PlainNum({1, 3}, {-1e308, 0, 1e308})},
      {"1.5e308:-0.5e308:-1.5e308", {R(1.5e308), R(-0.5e308), R(-1.5e308)}, 0,
       PlainNum({1, 7}, {1.5e308, 1e308, 0.5e308, 0, -0.5e308, -1e308, -1.5e308})},
      {"int8 1:5", {I8(1), I8(5)}, 0, IntNum(ZIA_ELEM_INT8, {1, 5}, {1, 2, 3, 4, 5})},
      {"uint8 5:1", {U8(5), U8(1)}, 0, IntNum(ZIA_ELEM_UINT8, {0, 0}, {})},
      {"int8 step 0", {I8(1), I8(0), I8(5)}, ZIA_ERR_BAD_ARG, {}},
      // A stop short of the start by less than a step: no element (a floor, not a truncation toward zero).
      {"int8 5:2:4", {I8(5), I8(2), I8(4)}, 0, IntNum(ZIA_ELEM_INT8, {0, 0}, {})},
      {"int8 -3:-5:-1", {I8(-3), I8(-5), I8(-1)}, 0, IntNum(ZIA_ELEM_INT8, {0, 0}, {})},
      {"uint8 10:7:9", {U8(10), U8(7), U8(9)}, 0, IntNum(ZIA_ELEM_UINT8, {0, 0}, {})},
      {"int8 -3:-5:-8", {I8(-3), I8(-5), I8(-8)}, 0, IntNum(ZIA_ELEM_INT8, {1, 2}, {-3, -8})},
      {"uint8 10:int8(-2):uint8 0", {U8(10), I8(-2), U8(0)}, 0, IntNum(ZIA_ELEM_UINT8, {1, 6}, {10, 8, 6, 4, 2, 0})},
      {"int8 -128:127:127", {I8(-128), I8(127), I8(127)}, 0, IntNum(ZIA_ELEM_INT8, {1, 3}, {-128, -1, 126})},
      // Double wins over the integer classes, as in every unification.
      {"int8 and double give double", {I8(1), R(3)}, 0, PlainNum({1, 3}, {1, 2, 3})},
      {"double step of an int8 range", {I8(7), R(-3), R(1)}, 0, PlainNum({1, 3}, {7, 4, 1})},
      {"int8 and a non-integer double", {I8(1), R(0.5), R(3)}, 0, PlainNum({1, 5}, {1, 1.5, 2, 2.5, 3})},
      {"int8 and a double beyond int8", {I8(126), R(129)}, 0, PlainNum({1, 4}, {126, 127, 128, 129})},
      {"uint8 and a negative double step", {U8(5), R(-1), U8(1)}, 0, PlainNum({1, 5}, {5, 4, 3, 2, 1})},
      {"'a':'e'", {Str("a"), Str("e")}, 0, IntNum(ZIA_ELEM_UINT16, {1, 5}, {97, 98, 99, 100, 101})},
      {"int16 and uint8 unify to int16", {Int(2, false, {1, 1}, {-2}), U8(1)}, 0,
       IntNum(ZIA_ELEM_INT16, {1, 4}, {-2, -1, 0, 1})},
      {"uint64 near the top", {Int(8, true, {1, 1}, {-3}), Int(8, true, {1, 1}, {-1})}, 0,
       IntNum(ZIA_ELEM_UINT64, {1, 3}, {-3, -2, -1})},
      {"single 1:3", {S(1), S(3)}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 3}, {1, 2, 3})},
      {"single 3:1", {S(3), S(1)}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {0, 0}, {})},
      {"single 2:2", {S(2), S(2)}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 1}, {2})},
      {"single 41:1e15:35 starts past its stop", {S(41), S(1e15f), S(35)}, 0,
       TypedNum(T, ZIA_ELEM_SINGLE, {0, 0}, {})},
      {"single 0:0.1:0.3", {S(0), S(0.1f), S(0.3f)}, 0,
       TypedNum(T, ZIA_ELEM_SINGLE, {1, 4},
                {0, float(double(0.1f)), float(2 * double(0.1f)), float(3 * double(0.1f))})},
      {"non-scalar double", {Mat(1, 2, {1, 2}), R(3)}, 46, {}},
      {"non-scalar int8", {I8(1), Int(1, false, {1, 2}, {1, 2})}, 105, {}},
      {"non-scalar single", {S(1), Single({1, 2}, {1, 2})}, 105, {}},
      {"a list", {R(1), List({R(2)})}, 47, {}},
      {"a key", {Key(), R(2)}, 47, {}},
  };
  for (const RangeCase& c : cases) {
    const int64_t n = int64_t(c.args.size());
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_range(x, n); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), c.expected) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(RangeTest, CountToleranceIsOneThousandUlps) {
  // 0:0.1:0.7 reaches 8 only through the tolerance: the plain quotient falls short.
  EXPECT_LT((0.7 - 0 + 0.1) / 0.1, 8.0);
  // An end a hair below the last point: within 1000 ulps it still counts, beyond it does not.
  ASSERT_EQ(MS_pushrange(ctx, false, 0, 9.0 * (1 - 500 * 0x1p-52), 1), 0);
  EXPECT_EQ(Top().dims, (Dims{1, 10}));
  ASSERT_EQ(MS_pushrange(ctx, false, 0, 9.0 * (1 - 4000 * 0x1p-52), 1), 0);
  EXPECT_EQ(Top().dims, (Dims{1, 9}));
}

TEST_F(RangeTest, FirstElementIsTheStartAndTheLastTheStopPassed) {
  struct Case {
    double start, step, stop;
    int64_t n;
    double first, last;
  } cases[] = {
      {-0.0, 1, 2, 3, -0.0, 2},             // -0 + 0*1 would be +0
      {1, -1, -0.0, 2, 1, -0.0},            // the stop itself, sign and all
      {0, 0.7, 2.1, 4, 0, 3 * 0.7},         // 3*0.7 rounds below 2.1: not the stop
      {1, 1, 0.3 / 0.1, 3, 1, 3},           // a stop a rounding below 3: integers end on an integer
      {-1, 1, -0.0, 2, -1, -0.0},           // the stop passed, sign and all
      {0, 0.01, 100, 10001, 0, 100},        // 1e4*0.01 rounds to 100
      {5, 1, 5.0000000000001, 1, 5, 5},     // one element is the start
  };
  for (const Case& c : cases) {
    ASSERT_EQ(MS_pushrange(ctx, false, c.start, c.stop, c.step), 0);
    const int64_t* d = ZIADescAt(ctx, 0);
    ASSERT_EQ(ZIAMatrixCount(d), c.n) << c.start << ":" << c.step << ":" << c.stop;
    const int64_t* x = ZIAPayloadAt(ctx, 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(ZIALoadDouble(x)), std::bit_cast<uint64_t>(c.first));
    EXPECT_EQ(std::bit_cast<uint64_t>(ZIALoadDouble(x + c.n - 1)), std::bit_cast<uint64_t>(c.last));
    if (c.n == 10001) {
      EXPECT_EQ(ZIALoadDouble(x + 5000), 50.0);
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(RangeTest, ComplexRangeWithZeroStepDoesNotEnd) {
  // Not a capacity failure: no larger block would hold it.
  EXPECT_EQ(MS_pushcomplexrange(ctx, false, 0, 0, 1, 1, 0, 0), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST_F(RangeTest, FailuresForLackOfRoomChangeNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
  };
  const std::vector<Case> cases = {
      {"double", {R(1), R(100)}},
      {"unified", {I8(1), R(100)}},
      {"int8", {I8(1), I8(100)}},
      {"single", {S(1), S(100)}},
      {"complex", {C(1, 1), C(100, 1)}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.args.size());
    ASSERT_EQ(PushWithFreeWords(ctx, c.args, 12), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx);  // the free part may hold scratch copies
    EXPECT_EQ(MS_range(ctx, n), ZIA_ERR_DATA_OVERFLOW) << c.what;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what;
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// --- Elements against a peer's --------------------------------------------------------------------------------

struct PeerRange {
  const char* cls;
  double start, step, stop;  // integer rows hold values within 2^50: exact in doubles
  int64_t count, peerCount;
  uint64_t peerDigest;
};

const PeerRange kPeerRanges[] = {
#include "tests/builtins/range_octave_table.inc"
};

uint64_t Fnv1a(uint64_t h, uint64_t word) {
  for (int i = 0; i < 8; ++i) h = (h ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ULL;
  return h;
}
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ULL;

struct IntClass {
  const char* name;
  int64_t width;
  bool isUnsigned;
};
constexpr IntClass kIntClasses[] = {{"int8", 1, false},  {"uint8", 1, true},  {"int16", 2, false},
                                    {"uint16", 2, true}, {"int32", 4, false}, {"uint32", 4, true},
                                    {"int64", 8, false}, {"uint64", 8, true}};

// Digest of the range on top: doubles as their 64 bits, singles as their 32, integers as int64.
uint64_t DigestOfTop(ZIAContext* ctx, int64_t* outCount) {
  const int64_t* d = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  uint64_t h = kFnvBasis;
  if (ZIAObjIsPlainMatrix(d)) {
    *outCount = ZIAMatrixCount(d);
    for (int64_t k = 0; k < *outCount; ++k) h = Fnv1a(h, std::bit_cast<uint64_t>(ZIALoadDouble(payload + k)));
    return h;
  }
  const int64_t type = ZIAArrElementType(payload);
  const unsigned char* data = static_cast<const unsigned char*>(ZIAArrData(payload));
  *outCount = ZIAArrCount(payload);
  for (int64_t k = 0; k < *outCount; ++k) {
    if (type == ZIA_ELEM_SINGLE) {
      uint32_t bits = 0;
      std::memcpy(&bits, data + 4 * k, 4);
      h = Fnv1a(h, bits);
    } else {
      h = Fnv1a(h, uint64_t(ZIALoadIntElement(data, k, ZIAElementWidth(type), (type & ZIA_ELEM_UNSIGNED) != 0)));
    }
  }
  return h;
}

// The peer's elements, bit for bit, wherever its count is the language's (the counts differ by the tolerance
// and, for singles, by counting in double); the language's count wherever it is not. A for loop's elements
// come from the same rule (ZIARangeRowElements), checked here against the same digests.
TEST_F(RangeTest, ElementsAreThePeersWhereTheCountsAgree) {
  int64_t compared = 0;
  for (const PeerRange& r : kPeerRanges) {
    const std::string cls = r.cls, what = cls + " " + std::to_string(r.start) + ":" + std::to_string(r.step) +
                                          ":" + std::to_string(r.stop);
    std::vector<Maker> args;
    if (cls == "double") {
      args = {R(r.start), R(r.step), R(r.stop)};
    } else if (cls == "single") {
      args = {S(float(r.start)), S(float(r.step)), S(float(r.stop))};
    } else {
      for (const IntClass& c : kIntClasses)
        if (cls == c.name)
          for (double v : {r.start, r.step, r.stop}) args.push_back(Int(c.width, c.isUnsigned, {1, 1}, {int64_t(v)}));
    }
    ASSERT_EQ(args.size(), 3u) << what;
    ASSERT_EQ(Run(args, [](ZIAContext* x) { return MS_range(x, 3); }), 0) << what;
    int64_t n = 0;
    const uint64_t digest = DigestOfTop(ctx, &n);
    ZIA_RemoveObjects(ctx, 0, 1);
    ASSERT_EQ(n, r.count) << what;
    if (r.count != r.peerCount) continue;
    ++compared;
    EXPECT_EQ(digest, r.peerDigest) << what;
    if (cls != "double" && cls != "single") continue;
    const double row[3] = {r.start, r.step, r.stop};
    ZIARangeElements x;
    ASSERT_EQ(ZIARangeRowElements(row, 3, &x, cls == "single"), 0) << what;
    uint64_t h = kFnvBasis;
    for (int64_t k = 0; k < x.n; ++k)
      h = Fnv1a(h, cls == "single" ? std::bit_cast<uint32_t>(float(x[k])) : std::bit_cast<uint64_t>(x[k]));
    EXPECT_EQ(x.n, r.count) << what;
    EXPECT_EQ(h, r.peerDigest) << what << " (a loop's elements)";
  }
  EXPECT_GT(compared, int64_t(std::size(kPeerRanges)) * 99 / 100);
}

}  // namespace
