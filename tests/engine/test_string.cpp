// Strings on the stacks: pushes, two-step pushes, readers and the conversions of 16-bit text to bytes.
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Units = std::vector<ZIAUnit>;
using Obj = ZIAObjectWords;

// The words of a 1-by-n character array (0x0 when empty), built by hand: descriptor, element type 130, two
// dimensions, the units four to a word (first unit in the low half), zero padding.
Obj StringObject(const Units& u) {
  const int64_t n = int64_t(u.size());
  const int64_t dataWords = (n + 3) / 4;
  // The count word covers type, rank, both dimensions and the data, but not the three descriptor
  // words. Five units need (5 + 3) / 4 = 2 data words, so the count is 6. An empty text has 0 rows
  // as well as 0 columns.
  Obj o = {ZIA_KIND_BINARY, 4 + dataWords, ZIA_TAG_CHAR_ARRAY, 130, 2, n > 0 ? 1 : 0, n};
  for (int64_t w = 0; w < dataWords; ++w) {
    uint64_t word = 0;
    // Starting from a zero word leaves unused places at zero. For "hello" the first word takes h,
    // e, l, l from the low end up, and the second holds o in its low 16 bits.
    for (int64_t k = 0; k < 4 && 4 * w + k < n; ++k) word |= uint64_t(u[size_t(4 * w + k)]) << (16 * k);
    o.push_back(int64_t(word));
  }
  return o;
}

// The words of a 1-by-n uint8 array (0x0 when empty).
Obj ByteObject(const Bytes& b) {
  const int64_t n = int64_t(b.size());
  // Eight elements share a word here, so nine bytes take 2 data words and the count becomes 6.
  const int64_t dataWords = (n + 7) / 8;
  Obj o = {ZIA_KIND_BINARY, 4 + dataWords, ZIA_TAG_TYPED_ARRAY, 129, 2, n > 0 ? 1 : 0, n};
  for (int64_t w = 0; w < dataWords; ++w) {
    uint64_t word = 0;
    for (int64_t k = 0; k < 8 && 8 * w + k < n; ++k) word |= uint64_t(b[size_t(8 * w + k)]) << (8 * k);
    o.push_back(int64_t(word));
  }
  return o;
}

// ZIAStackObjects lists objects from the bottom up, so the first of the topmost depth + 1 objects
// is the one at that depth.
Obj TopObject(ZIAContext* ctx, int64_t depth = 0) { return ZIAStackObjects(ctx, depth + 1).front(); }

// Copies by length, so NUL bytes inside a test value survive.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Pushes a binary object taking all the free data stack but `leaveWords`.
void FillDataStack(ZIAContext* ctx, int64_t leaveWords) {
  // The binary object is given a payload of exactly this many words, at 8 bytes each, so
  // leaveWords remain free on the data stack. The descriptor it also takes does not count against
  // them.
  const int64_t words = ctx->dataCapacity - ctx->dataUsed - leaveWords;
  ASSERT_GE(words, 0);
  ASSERT_EQ(ZIA_PushBinaryData(ctx, ZIA_TAG_FIRST_EXTENSION, 8 * words, nullptr), 0);
}

// Pushes voids until the descriptor stack is full.
void FillDescStack(ZIAContext* ctx) {
  while (ctx->descCapacity - ctx->descUsed >= ZIA_DESC_WORDS) ASSERT_EQ(ZIA_PushVoid(ctx), 0);
}

// --- Pushing ------------------------------------------------------------------------------------------------

enum class PushKind { Bytes, Utf8, ByteString };

// The same kind of input goes through three entry points: Bytes widens each byte to one unit, Utf8
// decodes UTF-8 under whatever encoding is set, and ByteString decodes by the encoding chosen in
// the context.
struct PushCase {
  const char* what;
  PushKind kind;
  char encoding;  // 0 none
  Bytes in;
  Units units;
};

int Push(ZIAContext* ctx, PushKind kind, int64_t n, const char* bytes) {
  switch (kind) {
    case PushKind::Bytes: return ZIA_PushString(ctx, n, bytes);
    case PushKind::Utf8: return ZIA_PushUtf8String(ctx, n, bytes);
    case PushKind::ByteString: return ZIA_PushByteString(ctx, n, bytes);
  }
  // Reached by no enumerator; -1 is not 0, so a kind added without a case makes the calling test
  // fail.
  return -1;
}

// The four bytes F0 9F 98 80 encode U+1F600; less 0x10000 that is 0xF600, whose upper ten bits
// give 0xD83D and lower ten 0xDE00. Invalid UTF-8 bytes vanish without an error. In the
// double-byte encodings the lead byte becomes the high half, so 88 9F is unit 0x889F, while a lead
// byte cut off at the end stays as a unit by itself.
const PushCase kPushCases[] = {
    {"byte E9 is unit E9", PushKind::Bytes, 0, {0xE9}, {0x00E9}},
    {"bytes with a NUL inside", PushKind::Bytes, 0, {0x61, 0x00, 0x62}, {0x61, 0x00, 0x62}},
    {"empty is 0x0", PushKind::Bytes, 0, {}, {}},
    {"five units: padding", PushKind::Bytes, 0, {'h', 'e', 'l', 'l', 'o'}, {'h', 'e', 'l', 'l', 'o'}},
    {"utf8 e acute", PushKind::Utf8, 0, {0xC3, 0xA9}, {0x00E9}},
    {"utf8 pair", PushKind::Utf8, 0, {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
    {"utf8 invalid byte skipped", PushKind::Utf8, 0, {0x41, 0x80, 0x42}, {0x41, 0x42}},
    {"utf8 only invalid bytes is 0x0", PushKind::Utf8, 0, {0xC0, 0x80, 0xFF}, {}},
    {"utf8 truncated at the end", PushKind::Utf8, 0, {0x61, 0xE2, 0x82}, {0x61}},
    {"utf8 is utf8 whatever the encoding", PushKind::Utf8, 's', {0xC3, 0xA9}, {0x00E9}},
    {"byte string, no encoding", PushKind::ByteString, 0, {0x88, 0x9F}, {0x0088, 0x009F}},
    {"byte string, shift jis", PushKind::ByteString, 's', {0x41, 0x88, 0x9F}, {0x0041, 0x889F}},
    {"byte string, gb", PushKind::ByteString, 'G', {0x41, 0x88, 0x9F}, {0x0041, 0x889F}},
    {"byte string, cut lead byte", PushKind::ByteString, 's', {0x41, 0x88}, {0x0041, 0x0088}},
    {"byte string, utf8", PushKind::ByteString, 'u', {0xC3, 0xA9, 0x41}, {0x00E9, 0x0041}},
};

TEST(ZIAPushString, FromBytesUtf8AndTheMultibyteEncoding) {
  for (const PushCase& c : kPushCases) {
    ZIATestEngine e;  // filled with 0x5a: stale padding would show
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    const std::string in = Str(c.in);
    ASSERT_EQ(Push(ctx, c.kind, int64_t(in.size()), in.data()), 0) << c.what;
    // Compares the complete stack, including the zero padding of the last word, so leftovers under
    // or over the string would be noticed too.
    EXPECT_EQ(ZIAStackObjects(ctx), std::vector<Obj>{StringObject(c.units)}) << c.what;
  }
}

// The same wide text is pushed twice: -1 stops at the NUL and gives two units, while an explicit 1
// takes one unit and does not look for a terminator.
TEST(ZIAPushString, MinusOneMeansNulTerminated) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(ZIA_PushString(ctx, -1, "ab\xE9"), 0);
  ASSERT_EQ(ZIA_PushUtf8String(ctx, -1, "\xC3\xA9!"), 0);
  ASSERT_EQ(ZIA_PushByteString(ctx, -1, ""), 0);
  const ZIAUnit wide[] = {0x3042, 0x0041, 0};
  ASSERT_EQ(ZIA_PushWString(ctx, -1, wide), 0);
  ASSERT_EQ(ZIA_PushWString(ctx, 1, wide), 0);
  EXPECT_EQ(ZIAStackObjects(ctx), (std::vector<Obj>{StringObject({'a', 'b', 0xE9}), StringObject({0xE9, '!'}),
                                                     StringObject({}), StringObject({0x3042, 0x41}),
                                                     StringObject({0x3042})}));
}

// Both stacks are tried for each way of pushing. For the UTF-8 kinds 12 units need 3 data words
// and 4 leading words, 7 in all, so 6 free words fail by one; the 14 units of the byte push need
// 8.
TEST(ZIAPushString, FullStacksChangeNothing) {
  const std::string text = "\xC3\xA9t\xC3\xA9 et hiver";  // 12 or 14 units: 7 or 8 words
  for (PushKind kind : {PushKind::Bytes, PushKind::Utf8, PushKind::ByteString}) {
    for (int desc = 0; desc < 2; ++desc) {
      ZIATestEngine e(8584);
      ZIAContext* ctx = e.ctx();
      // Needed for the ByteString kind, which would otherwise turn the 14 bytes into 14 units
      // instead of 12.
      ZIA_SetMultibyteEncoding(ctx, 'u');
      if (desc) FillDescStack(ctx);
      else FillDataStack(ctx, 6);  // one word short of the 7 the string takes
      const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
      EXPECT_EQ(Push(ctx, kind, int64_t(text.size()), text.data()),
                desc ? ZIA_ERR_STACK_OVERFLOW : ZIA_ERR_DATA_OVERFLOW);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    }
  }
  ZIATestEngine e(8584);
  FillDataStack(e.ctx(), 7);
  // 11 units take 3 data words, which with the 4 leading words fill the 7 free words to the last.
  const ZIAUnit units[11] = {};
  EXPECT_EQ(ZIA_PushWString(e.ctx(), 11, units), 0);  // exactly enough
}

// --- Two-step pushes ----------------------------------------------------------------------------------------

enum class TwoStep { Bytes, Wide, Utf8, ByteString };

// cap goes both ways: the caller passes the wanted capacity, or a negative request for free space,
// and finds the granted one there afterwards.
int Begin(ZIAContext* ctx, TwoStep kind, int64_t* cap, void** buffer) {
  switch (kind) {
    case TwoStep::Bytes: return ZIA_BeginPushString(ctx, cap, reinterpret_cast<char**>(buffer));
    case TwoStep::Wide: return ZIA_BeginPushWString(ctx, cap, reinterpret_cast<ZIAUnit**>(buffer));
    case TwoStep::Utf8: return ZIA_BeginPushUtf8String(ctx, cap, reinterpret_cast<char**>(buffer));
    case TwoStep::ByteString: return ZIA_BeginPushByteString(ctx, cap, reinterpret_cast<char**>(buffer));
  }
  return -1;
}

// n counts what was written to the buffer, in units for Wide and in bytes for the other kinds.
int End(ZIAContext* ctx, TwoStep kind, int64_t n) {
  switch (kind) {
    case TwoStep::Bytes: return ZIA_EndPushString(ctx, n);
    case TwoStep::Wide: return ZIA_EndPushWString(ctx, n);
    case TwoStep::Utf8: return ZIA_EndPushUtf8String(ctx, n);
    case TwoStep::ByteString: return ZIA_EndPushByteString(ctx, n);
  }
  return -1;
}

struct TwoStepCase {
  const char* what;
  TwoStep kind;
  char encoding;
  // Counted in units. A reservation holds two bytes for each, so byte input may be up to twice
  // this number: capacity 4 takes 7 bytes, and capacity 3 takes 6 bytes of UTF-8.
  int64_t capacity;
  Bytes written;  // for Wide: the units' bytes, low byte first
  Units units;
};

TEST(ZIATwoStepPush, EndTurnsTheReservationIntoTheString) {
  const TwoStepCase cases[] = {
      {"bytes widened", TwoStep::Bytes, 0, 8, {'h', 0xE9, 'l', 'l', 'o'}, {'h', 0xE9, 'l', 'l', 'o'}},
      {"bytes filling the capacity", TwoStep::Bytes, 0, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"bytes beyond the capacity", TwoStep::Bytes, 0, 4, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
      {"bytes, none", TwoStep::Bytes, 0, 8, {}, {}},
      {"units", TwoStep::Wide, 0, 4, {0x42, 0x30, 0x41, 0x00}, {0x3042, 0x0041}},
      {"utf8", TwoStep::Utf8, 0, 8, {0xF0, 0x9F, 0x98, 0x80, 'A', 0x80}, {0xD83D, 0xDE00, 'A'}},
      {"utf8 twice the capacity in bytes", TwoStep::Utf8, 0, 3, {'a', 'b', 'c', 'd', 'e', 'f'},
       {'a', 'b', 'c', 'd', 'e', 'f'}},
      {"byte string, shift jis", TwoStep::ByteString, 's', 4, {0x41, 0x88, 0x9F}, {0x0041, 0x889F}},
      {"byte string, utf8", TwoStep::ByteString, 'u', 4, {0xC3, 0xA9}, {0x00E9}},
      {"byte string, no encoding", TwoStep::ByteString, 0, 4, {0xC3, 0xA9}, {0x00C3, 0x00A9}},
      {"byte string, no encoding, beyond the capacity", TwoStep::ByteString, 0, 2, {1, 2, 3}, {1, 2, 3}},
      {"capacity 0", TwoStep::Utf8, 0, 0, {}, {}},
  };
  for (const TwoStepCase& c : cases) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    ASSERT_EQ(ZIA_PushReal(ctx, 7), 0);  // something below, which must stay as it is
    const Obj below = TopObject(ctx);
    int64_t cap = c.capacity;
    void* buffer = nullptr;
    ASSERT_EQ(Begin(ctx, c.kind, &cap, &buffer), 0) << c.what;
    EXPECT_EQ(cap, c.capacity) << c.what;  // a given capacity comes back as it was
    // With nothing written there is nothing to copy, which also keeps the capacity 0 case from
    // touching the buffer.
    if (!c.written.empty()) std::memcpy(buffer, c.written.data(), c.written.size());
    // For Wide the table lists bytes, so four bytes are two units: 0x42, 0x30 read low byte first
    // is 0x3042.
    const int64_t n = c.kind == TwoStep::Wide ? int64_t(c.written.size()) / 2 : int64_t(c.written.size());
    ASSERT_EQ(End(ctx, c.kind, n), 0) << c.what;
    EXPECT_EQ(ZIAStackObjects(ctx), (std::vector<Obj>{below, StringObject(c.units)})) << c.what;
  }
}

// A request of -1 takes the free data stack less 8 words, and -2 takes half of it. With 100 free
// words that is 4 * 100 - 32 = 368 units, or 200 units.
TEST(ZIATwoStepPush, MinusOneAndMinusTwoTakeTheFreeDataStack) {
  for (TwoStep kind : {TwoStep::Bytes, TwoStep::Wide, TwoStep::Utf8, TwoStep::ByteString}) {
    for (int64_t ask : {-1, -2}) {
      ZIATestEngine e(8584);
      ZIAContext* ctx = e.ctx();
      const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed;
      int64_t cap = ask;
      void* buffer = nullptr;
      ASSERT_EQ(Begin(ctx, kind, &cap, &buffer), 0);
      const int64_t units = ask == -1 ? 4 * freeWords - 32 : (2 * freeWords) & ~int64_t(1);
      // The UTF-8 and byte-string kinds report room in bytes, two for each reserved unit. Bytes
      // reports units although its buffer is also written bytewise.
      const bool doubled = kind == TwoStep::Utf8 || kind == TwoStep::ByteString;
      EXPECT_EQ(cap, doubled ? 2 * units : units);
      // Word 6 of a binary object with two dimensions is the column count: three descriptor words,
      // type, rank and rows come before it.
      EXPECT_EQ(TopObject(ctx)[6], units);  // a 1-by-units reservation
      EXPECT_LE(ctx->dataUsed, ctx->dataCapacity);
    }
  }
  // Too little room for any text: the reservation is 0x0.
  ZIATestEngine e(8584);
  // With 6 free words the formula for -1 gives 4 * 6 - 32 = -8 units, so the capacity must come
  // out as 0 and not as a negative number. The empty reservation still fits, as it needs 4 words.
  FillDataStack(e.ctx(), 6);
  int64_t cap = -1;
  char* buffer = nullptr;
  ASSERT_EQ(ZIA_BeginPushString(e.ctx(), &cap, &buffer), 0);
  EXPECT_EQ(cap, 0);
  EXPECT_EQ(TopObject(e.ctx()), StringObject({}));
}

TEST(ZIATwoStepPush, Failures) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  int64_t cap = -3;
  char* buffer = nullptr;
  EXPECT_EQ(ZIA_BeginPushString(ctx, &cap, &buffer), ZIA_ERR_BAD_SIZE);
  // A refused request leaves the caller's capacity word alone.
  EXPECT_EQ(cap, -3);
  // An End without a reservation on top.
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  for (TwoStep kind : {TwoStep::Bytes, TwoStep::Wide, TwoStep::Utf8, TwoStep::ByteString})
    EXPECT_EQ(End(ctx, kind, 0), ZIA_ERR_WRONG_TYPE);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // A length beyond what the reservation holds.
  cap = 4;
  ASSERT_EQ(ZIA_BeginPushWString(ctx, &cap, nullptr), 0);
  before = ZIATakeSnapshot(ctx);
  // 4 reserved units are 8 bytes, so 5 units and 9 bytes are both one too many. At End, -1 has no
  // special meaning and is refused like other bad lengths. Each refusal leaves the reservation on
  // top, which lets the next call be tried against the same one.
  EXPECT_EQ(ZIA_EndPushWString(ctx, 5), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(ZIA_EndPushString(ctx, 9), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(ZIA_EndPushUtf8String(ctx, -1), ZIA_ERR_BAD_SIZE);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // Full stacks at Begin.
  FillDescStack(ctx);
  before = ZIATakeSnapshot(ctx, true);
  cap = 1;
  EXPECT_EQ(ZIA_BeginPushUtf8String(ctx, &cap, &buffer), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// An End that runs out of room leaves the reservation and its bytes; after growth the same End succeeds.
TEST(ZIATwoStepPush, DataOverflowAtEndCanBeRetriedAfterGrowth) {
  constexpr int64_t kSmall = 8584, kLarge = 65536;
  // The memory is allocated at its final size, but the engine is told of the small part first. It
  // can then grow within the same block, with no copying by the test.
  std::vector<int64_t> block(kLarge / 8, 0x5a5a5a5a5a5a5a5a);
  ZIAContext* ctx = nullptr;
  ASSERT_EQ(ZIA_New(block.data(), kSmall, &ctx), 0);
  ZIA_SetMultibyteEncoding(ctx, 's');
  int64_t cap = -1;  // all the free data stack, handed back in bytes
  char* buffer = nullptr;
  // The reservation takes up nearly the whole free data stack. Each ASCII byte turns into a
  // two-byte unit, so the decoded text does not fit beside the bytes it is read from, and End must
  // fail.
  ASSERT_EQ(ZIA_BeginPushByteString(ctx, &cap, &buffer), 0);
  std::string text;
  for (int64_t i = 0; i < cap; ++i) text.push_back(char('a' + i % 26));  // one unit per byte: twice the room
  std::memcpy(buffer, text.data(), text.size());
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ASSERT_EQ(ZIA_EndPushByteString(ctx, cap), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(std::memcmp(buffer, text.data(), text.size()), 0);

  // Growth is a pair of calls: the context is flattened, then unflattened with the larger size.
  // The old buffer pointer is not used after this; End finds the bytes through the reservation on
  // the stack.
  ASSERT_EQ(ZIA_Flatten(ctx), 0);
  ASSERT_EQ(ZIA_Unflatten(ctx, kLarge, ZIA_ERR_DATA_OVERFLOW), 0);
  ASSERT_EQ(ZIA_EndPushByteString(ctx, cap), 0);
  Units expected(text.begin(), text.end());
  EXPECT_EQ(ZIAStackObjects(ctx), std::vector<Obj>{StringObject(expected)});
}

// --- Reading ------------------------------------------------------------------------------------------------

TEST(ZIAGetString, LowBytesIntoABoundedBuffer) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const ZIAUnit hello[] = {'h', 0x0165, 'l', 'l', 'o'};  // a unit above 255 gives its low byte
  ASSERT_EQ(ZIA_PushWString(ctx, 5, hello), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  struct {
    int64_t bufferBytes;
    bool withLength;
    int rc;
    std::string out;  // what the buffer holds afterwards, up to bufferBytes; '#' untouched
  } cases[] = {
      {6, false, 0, std::string("hello") + '\0'},
      {5, false, ZIA_ERR_OBJ_TOO_LARGE, "#####"},
      {5, true, 0, "hello"},
      {6, true, 0, "hello#"},  // no NUL when the length is given back
      {4, true, ZIA_ERR_OBJ_TOO_LARGE, "####"},
      {0, true, ZIA_ERR_OBJ_TOO_LARGE, ""},
  };
  for (const auto& c : cases) {
    std::vector<char> buf(size_t(c.bufferBytes), '#');
    int64_t length = -7;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(ZIA_GetString(ctx, 1, buf.data(), c.bufferBytes, c.withLength ? &length : nullptr), c.rc);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.out) << c.bufferBytes << c.withLength;
    if (c.withLength) {
      // On failure the length word keeps its starting value of -7, so callers must look at the
      // return code first.
      EXPECT_EQ(length, c.rc ? -7 : 5);
    }
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  }
}

TEST(ZIAGetString, AnyShapeInStorageOrderAndEmpty) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const int64_t dims[3] = {2, 1, 2};
  ZIAUnit* units = nullptr;
  ASSERT_EQ(ZIA_PushCharArray(ctx, 3, dims, &units), 0);
  // The 2-by-1-by-2 array is filled in storage order and read back in that order as "wxyz"; its
  // shape does not affect the result.
  for (int i = 0; i < 4; ++i) units[i] = ZIAUnit('w' + i);
  char buf[8];
  ASSERT_EQ(ZIA_GetString(ctx, 0, buf, 8, nullptr), 0);
  EXPECT_STREQ(buf, "wxyz");
  ASSERT_EQ(ZIA_PushString(ctx, 0, ""), 0);
  int64_t length = -1;
  // An empty string asks nothing of the buffer when the length is returned, so null and 0 are
  // accepted. Without the length, one byte for the NUL is still needed.
  EXPECT_EQ(ZIA_GetString(ctx, 0, nullptr, 0, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ZIA_GetString(ctx, 0, buf, 1, nullptr), 0);
  EXPECT_STREQ(buf, "");
}

// A buffer of 3 bytes cannot hold "abc" and its NUL. The refused call leaves the string on the
// stack, so the second call with 4 bytes gets it. Afterwards the number below is on top and must
// not be popped.
TEST(ZIAPopString, PopsOnlyOnSuccess) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(ZIA_PushReal(ctx, 3), 0);
  const ZIASnapshot empty = ZIATakeSnapshot(ctx);
  ASSERT_EQ(ZIA_PushString(ctx, 3, "abc"), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  char buf[4];
  EXPECT_EQ(ZIA_PopString(ctx, buf, 3, nullptr), ZIA_ERR_OBJ_TOO_LARGE);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(ZIA_PopString(ctx, buf, 4, nullptr), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(ZIAUnchangedSince(ctx, empty));
  EXPECT_EQ(ZIA_PopString(ctx, buf, 4, nullptr), ZIA_ERR_WRONG_TYPE);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, empty));
}

// Every string reader refuses what is not a character array, changing nothing.
TEST(ZIAStringReaders, RefuseOtherKinds) {
  // Covers values a careless type test might accept, such as an empty array or 65, the code of a
  // letter. The uint16 array is the closest one: it has 16-bit elements like a string, and just
  // its descriptor tag sets it apart.
  const std::function<int(ZIAContext*)> pushers[] = {
      [](ZIAContext* c) { return ZIA_PushReal(c, 65); },
      [](ZIAContext* c) { return ZIA_PushEmptyArray(c); },
      [](ZIAContext* c) { return ZIA_PushBoolean(c, 1); },
      [](ZIAContext* c) { return ZIA_PushNull(c); },
      [](ZIAContext* c) { return ZIA_PushVoid(c); },
      [](ZIAContext* c) {  // uint16, the element type of characters, but a typed array
        const int64_t dims[2] = {1, 3};
        void* data = nullptr;
        int rc = ZIA_PushIntArray(c, 2, dims, 2, true, &data);
        // Three elements of 2 bytes each are 6 bytes.
        if (!rc) std::memset(data, 0x41, 6);
        return rc;
      },
  };
  // The readers ask for depth 1, where the wrong object lies under a real string, and run one
  // after another on the same stack. A reader that changed something would spoil the conditions
  // for those after it.
  const std::function<int(ZIAContext*)> readers[] = {
      [](ZIAContext* c) { char b[8]; int64_t n; return ZIA_GetString(c, 1, b, 8, &n); },
      [](ZIAContext* c) { char b[8]; return ZIA_GetString(c, 1, b, 8, nullptr); },
      [](ZIAContext* c) { ZIAUnit* u; return ZIA_GetWString(c, 1, &u, nullptr); },
      [](ZIAContext* c) { ZIAUnit* u; int64_t n; return ZIA_GetWString(c, 1, &u, &n); },
      [](ZIAContext* c) { char* b; int64_t n; return ZIA_ConvertStringInPlace(c, 1, &b, &n); },
      [](ZIAContext* c) { char* b; int64_t n; return ZIA_ConvertStringToBytes(c, 1, true, &b, &n); },
  };
  for (const auto& push : pushers) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(push(ctx), 0);
    ASSERT_EQ(ZIA_PushString(ctx, 2, "ok"), 0);  // a string above must not be taken instead
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    for (const auto& read : readers) EXPECT_EQ(read(ctx), ZIA_ERR_WRONG_TYPE);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    char b[8];
    // ZIA_PopString works on the top object and takes no depth, so a number is put above the
    // string for it.
    ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
    EXPECT_EQ(ZIA_PopString(ctx, b, 8, nullptr), ZIA_ERR_WRONG_TYPE);
  }
}

// Asking for the count gives a direct view and leaves the object as it was. Passing null for the
// count asks for termination instead, which rewrites the object as a row with the NUL counted as
// an extra column.
TEST(ZIAGetWString, PointerAndCountOrANulTerminatedRow) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const ZIAUnit text[] = {0x3042, 'b', 'c', 'd'};
  ASSERT_EQ(ZIA_PushWString(ctx, 4, text), 0);
  ASSERT_EQ(ZIA_PushUtf8String(ctx, 2, "up"), 0);
  const Obj above = TopObject(ctx);

  ZIAUnit* units = nullptr;
  int64_t n = 0;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ASSERT_EQ(ZIA_GetWString(ctx, 1, &units, &n), 0);
  EXPECT_EQ(Units(units, units + n), Units(text, text + 4));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));

  // Four units fill a word exactly: the NUL takes a new one, and the object above moves up.
  ASSERT_EQ(ZIA_GetWString(ctx, 1, &units, nullptr), 0);
  EXPECT_EQ(ZIAStackObjects(ctx), (std::vector<Obj>{StringObject({0x3042, 'b', 'c', 'd', 0}), above}));
  // The text begins 4 words into the payload, behind type, rank and two dimensions.
  EXPECT_EQ(units, reinterpret_cast<ZIAUnit*>(ZIAPayloadAt(ctx, 1) + 4));
  EXPECT_EQ(units[4], 0);

  // A three-dimensional array becomes a row.
  const int64_t dims[3] = {1, 2, 2};
  ZIAUnit* data = nullptr;
  ASSERT_EQ(ZIA_PushCharArray(ctx, 3, dims, &data), 0);
  for (int i = 0; i < 4; ++i) data[i] = ZIAUnit('p' + i);
  // Losing the third dimension frees one word, and the fifth unit needs a second data word, so the
  // payload stays at 6 words while the text shifts down by one.
  ASSERT_EQ(ZIA_GetWString(ctx, 0, &units, nullptr), 0);
  EXPECT_EQ(TopObject(ctx), StringObject({'p', 'q', 'r', 's', 0}));
  // An empty array becomes the 1-by-1 row of a NUL.
  ASSERT_EQ(ZIA_PushString(ctx, 0, ""), 0);
  ASSERT_EQ(ZIA_GetWString(ctx, 0, &units, nullptr), 0);
  EXPECT_EQ(TopObject(ctx), StringObject({0}));
}

TEST(ZIAGetWString, NulTerminationNeedsAFreeWord) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(ZIA_PushString(ctx, 3, "abc"), 0);  // room for the NUL in its padding, all the same
  // Three units leave one place free in their data word, but the call asks for a free word without
  // looking at the padding, so a full stack refuses it. Reading with a count needs no room and
  // still works.
  FillDataStack(ctx, 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  ZIAUnit* units = nullptr;
  EXPECT_EQ(ZIA_GetWString(ctx, 1, &units, nullptr), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  int64_t n = 0;
  EXPECT_EQ(ZIA_GetWString(ctx, 1, &units, &n), 0);
  EXPECT_EQ(n, 3);
}

// The bytes are written over the units from the front; 0x0141 becomes 0x41 and 0x20AC becomes
// 0xAC. The object still describes itself as five characters afterwards, although its data now
// holds six bytes, the NUL included.
TEST(ZIAConvertStringInPlace, NarrowsToLowBytesWithANul) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const ZIAUnit text[] = {0x0141, 'b', 'c', 0x20AC, 'e'};
  ASSERT_EQ(ZIA_PushWString(ctx, 5, text), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  const int64_t* desc = ZIADescAt(ctx, 1);
  const Obj descBefore(desc, desc + 3);
  char* bytes = nullptr;
  int64_t n = 0;
  ASSERT_EQ(ZIA_ConvertStringInPlace(ctx, 1, &bytes, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(bytes, 6), std::string("Abc\xAC" "e") + '\0');
  EXPECT_EQ(bytes, reinterpret_cast<char*>(ZIAPayloadAt(ctx, 1) + 4));
  EXPECT_EQ(Obj(desc, desc + 3), descBefore);  // the descriptor is kept

  ASSERT_EQ(ZIA_PushString(ctx, 0, ""), 0);
  // An empty array has no data word to hold a NUL, so the returned pointer must lead to an empty C
  // string without a write into the stack.
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  ASSERT_EQ(ZIA_ConvertStringInPlace(ctx, 0, &bytes, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(bytes, "");
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));  // nothing written past the empty array
}

// --- Units to bytes -----------------------------------------------------------------------------------------

struct CopyCase {
  const char* what;
  char encoding;
  Units in;
  // True when a terminating NUL is wanted; it is written within cap but not counted in length.
  bool nul;
  int64_t cap;
  bool complete;
  Bytes out;  // bytes written, the NUL included when there is one
  int64_t length;
};

// Without an encoding the copy is all or nothing: with capacity 2 for three units no character is
// written. If just the NUL lacks room, the characters stay and the answer is false. The UTF-8
// encoder wants 4 bytes of room before each character: at capacity 5 the first two A's see 5 and 4
// bytes, and the third sees 3 and is dropped.
TEST(ZIACopyStringToBytes, EncoderOrLowBytesWithinTheCapacity) {
  const CopyCase cases[] = {
      {"low bytes with NUL", 0, {'a', 0x0162, 'c'}, true, 4, true, {'a', 'b', 'c', 0}, 3},
      {"low bytes, no room for the NUL", 0, {'a', 'b', 'c'}, true, 3, false, {'a', 'b', 'c'}, 3},
      {"low bytes, no NUL asked", 0, {'a', 'b', 'c'}, false, 3, true, {'a', 'b', 'c'}, 3},
      {"low bytes, capacity below the count", 0, {'a', 'b', 'c'}, false, 2, false, {}, 0},
      {"low bytes, capacity below, NUL asked", 0, {'a', 'b', 'c'}, true, 2, false, {0}, 0},
      {"nothing", 0, {}, true, 1, true, {0}, 0},
      {"nothing, no room at all", 0, {}, true, 0, false, {}, 0},
      {"utf8", 'u', {0x00E9, 'A'}, true, 16, true, {0xC3, 0xA9, 'A', 0}, 3},
      {"utf8 pair exactly", 'u', {0xD83D, 0xDE00}, false, 4, true, {0xF0, 0x9F, 0x98, 0x80}, 4},
      {"utf8 needs 4 bytes of room", 'u', {'A', 'A', 'A'}, true, 5, false, {'A', 'A', 0}, 2},
      {"utf8 drops lone surrogates", 'u', {'a', 0xDC00, 'b'}, false, 16, true, {'a', 'b'}, 2},
      {"double byte", 's', {'A', 0x889F}, true, 4, true, {'A', 0x88, 0x9F, 0}, 3},
      {"double byte, no room", 's', {0x889F}, false, 1, false, {}, 0},
  };
  for (const CopyCase& c : cases) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    // The extra byte also keeps the buffer from being empty when the capacity is 0, so the check
    // after the output has something to read.
    std::vector<char> buf(size_t(c.cap) + 1, '#');  // one guard byte past the capacity
    int64_t length = -1;
    EXPECT_EQ(ZIA_CopyStringToBytes(ctx, c.in.data(), int64_t(c.in.size()), c.nul, buf.data(), c.cap, &length),
              c.complete)
        << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + int64_t(c.out.size())), c.out) << c.what;
    // Bytes after the stated output must be untouched even inside the capacity, which means that a
    // cut character leaves no partial bytes behind.
    EXPECT_EQ(buf[c.out.size()], '#') << c.what;
    EXPECT_EQ(buf[size_t(c.cap)], '#') << c.what;
  }
}

struct ToBytesCase {
  const char* what;
  char encoding;
  Units in;
  bool nul;
  Bytes array;  // the uint8 array's elements
};

// The string sits between two other objects because the new array can differ in size, and then the
// object above has to move. The comparison of the full stack shows that neighbours keep their
// contents.
TEST(ZIAConvertStringToBytes, ReplacesTheStringByAUint8Array) {
  const ToBytesCase cases[] = {
      {"low bytes", 0, {'a', 0x0162, 'c'}, false, {'a', 'b', 'c'}},
      {"low bytes and NUL", 0, {'a', 'b', 'c'}, true, {'a', 'b', 'c', 0}},
      {"shift jis back to its bytes", 's', {0x0041, 0x889F}, false, {0x41, 0x88, 0x9F}},
      {"utf8", 'u', {0x00E9, 0xD83D, 0xDE00}, true, {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0}},
      {"nine bytes: padding", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"empty is 0x0", 0, {}, false, {}},
      {"empty with NUL", 'u', {}, true, {0}},
  };
  for (const ToBytesCase& c : cases) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    ASSERT_EQ(ZIA_PushReal(ctx, 5), 0);
    ASSERT_EQ(ZIA_PushWString(ctx, int64_t(c.in.size()), c.in.data()), 0);
    ASSERT_EQ(ZIA_PushString(ctx, 2, "up"), 0);
    const std::vector<Obj> all = ZIAStackObjects(ctx);
    char* bytes = nullptr;
    int64_t length = -1;
    ASSERT_EQ(ZIA_ConvertStringToBytes(ctx, 1, c.nul, &bytes, &length), 0) << c.what;
    EXPECT_EQ(ZIAStackObjects(ctx), (std::vector<Obj>{all[0], ByteObject(c.array), all[2]})) << c.what;
    // The NUL is an element of the array but is not part of the reported length: for "abc" the
    // array has 4 elements and the length is 3.
    EXPECT_EQ(length, int64_t(c.array.size()) - (c.nul ? 1 : 0)) << c.what;
    EXPECT_EQ(bytes, reinterpret_cast<char*>(ZIAPayloadAt(ctx, 1) + 4)) << c.what;
  }
}

TEST(ZIAConvertStringToBytes, TooLittleFreeDataStackChangesNothing) {
  for (char encoding : {char(0), 'u'}) {
    ZIATestEngine e(8584);
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, encoding);
    ASSERT_EQ(ZIA_PushString(ctx, 17, "seventeen bytes.."), 0);
    // Seventeen bytes need 3 data words after the 4 leading ones, 7 in all, and 6 are left free.
    FillDataStack(ctx, 4 + 2);  // a header and 16 bytes: one short
    ZIASnapshot before = ZIATakeSnapshot(ctx);
    char* bytes = nullptr;
    int64_t length = 0;
    EXPECT_EQ(ZIA_ConvertStringToBytes(ctx, 1, false, &bytes, &length), ZIA_ERR_DATA_OVERFLOW);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    if (encoding == 0) {  // 17 low bytes fit three words
      // Removes the filler above the string and refills the stack so that exactly the 7 needed
      // words are free.
      ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 1), 0);
      FillDataStack(ctx, 4 + 3);
      EXPECT_EQ(ZIA_ConvertStringToBytes(ctx, 1, false, &bytes, &length), 0);
      EXPECT_EQ(std::string(bytes, size_t(length)), "seventeen bytes..");
    }
  }
  ZIATestEngine e(8584);
  ASSERT_EQ(ZIA_PushString(e.ctx(), 1, "x"), 0);
  FillDescStack(e.ctx());
  const ZIASnapshot before = ZIATakeSnapshot(e.ctx(), true);
  // Descriptors in use less one is the depth of the lowest object. Below a full descriptor stack
  // the conversion fails, so it needs a free descriptor for a while even though the object count
  // stays the same in the end.
  const int64_t depth = e.ctx()->descUsed / ZIA_DESC_WORDS - 1;  // the string, below the voids
  ASSERT_TRUE(ZIA_IsCharArray(e.ctx(), depth));
  EXPECT_EQ(ZIA_ConvertStringToBytes(e.ctx(), depth, false, nullptr, nullptr), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(e.ctx(), before));
}

// Every injected failure answers a memory code and changes nothing; the conversion then still gives its bytes.
TEST(ZIAConvertStringToBytes, EveryFailingReservationChangesNothing) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  // The operation has to leave the stack as it found it, since it is run repeatedly. If the push
  // fails there is nothing to remove; after a failed conversion the string is still there and is
  // removed just like the converted array.
  const auto op = [](ZIAContext* c) {
    if (int code = ZIA_PushString(c, 5, "$x^2$")) return code;
    char* bytes = nullptr;
    int64_t length = 0;
    int code = ZIA_ConvertStringToBytes(c, 0, false, &bytes, &length);
    if (code == 0) {
      EXPECT_EQ(std::string(bytes, size_t(length)), "$x^2$");
    }
    ZIA_RemoveObjects(c, 0, 1);
    return code;
  };
  EXPECT_GT(ZIAFailEachReservation(ctx, op), 1);
}

struct WTextCase {
  const char* what;
  char encoding;
  int eol;
  Units in;
  int64_t cap;
  // True when input and output share one buffer, with the units at its start.
  bool inPlace;
  bool complete;
  Bytes out;  // including the NUL when one was written
};

// Without an encoding, 3 bytes must be free before each unit, enough for CR, LF and the NUL. At
// capacity 6 the units of a, LF, b see 6, 5 and 3 bytes and all pass; at capacity 5 the b sees 2
// and is cut, though it would have fitted. With UTF-8 the limit is 5 bytes: at capacity 8 the pair
// sees 8 - 3 = 5 and passes, at 7 it sees 4.
TEST(ZIAConvertWTextToBytes, LineEndsEncoderAndRoom) {
  const Units ab = {'a', 10, 'b'};
  const WTextCase cases[] = {
      {"CR LF", 0, ZIA_EOL_CRLF, ab, 16, false, true, {'a', 13, 10, 'b', 0}},
      {"CR", 0, ZIA_EOL_CR, ab, 16, false, true, {'a', 13, 'b', 0}},
      {"LF", 0, ZIA_EOL_LF, ab, 16, false, true, {'a', 10, 'b', 0}},
      {"three bytes of room per unit", 0, ZIA_EOL_CRLF, ab, 6, false, true, {'a', 13, 10, 'b', 0}},
      {"short: cut and NUL", 0, ZIA_EOL_CRLF, ab, 5, false, false, {'a', 13, 10, 0}},
      {"no room at all", 0, ZIA_EOL_LF, ab, 0, false, false, {}},
      {"room for the NUL only", 0, ZIA_EOL_LF, ab, 1, false, false, {0}},
      {"nothing", 0, ZIA_EOL_LF, {}, 1, false, true, {0}},
      {"low bytes", 0, ZIA_EOL_LF, {0x0141, 0}, 8, false, true, {0x41, 0, 0}},
      {"utf8", 'u', ZIA_EOL_LF, {0x00E9, 10, 0xD83D, 0xDE00}, 16, false, true,
       {0xC3, 0xA9, 10, 0xF0, 0x9F, 0x98, 0x80, 0}},
      {"utf8, 5 bytes of room per character", 'u', ZIA_EOL_LF, {0x00E9, 10, 0xD83D, 0xDE00}, 8, false, true,
       {0xC3, 0xA9, 10, 0xF0, 0x9F, 0x98, 0x80, 0}},
      {"utf8, short", 'u', ZIA_EOL_LF, {0x00E9, 10, 0xD83D, 0xDE00}, 7, false, false, {0xC3, 0xA9, 10, 0}},
      {"double byte CR LF", 's', ZIA_EOL_CRLF, {0x889F, 10}, 16, false, true, {0x88, 0x9F, 13, 10, 0}},
      {"in place, low bytes", 0, ZIA_EOL_CRLF, ab, 6, true, true, {'a', 13, 10, 'b', 0}},
      {"in place, utf8", 'u', ZIA_EOL_CRLF, ab, 16, true, true, {'a', 13, 10, 'b', 0}},
      {"in place, utf8 growing", 'u', ZIA_EOL_LF, {0x20AC, 0x20AC}, 16, true, true,
       {0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0}},
      {"in place, utf8, too many units", 'u', ZIA_EOL_LF, {0xE9, 0xE9, 0xE9, 0xE9}, 12, true, false,
       {0xC3, 0xA9, 0}},
      {"in place, double byte", 's', ZIA_EOL_LF, {0x889F, 'A'}, 16, true, true, {0x88, 0x9F, 'A', 0}},
  };
  for (const WTextCase& c : cases) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, c.encoding);
    // One buffer of cap bytes plus a guard unit; in place the units start it.
    std::vector<ZIAUnit> buffer(size_t(c.cap / 2 + 2), 0x2323);
    char* out = reinterpret_cast<char*>(buffer.data());
    const ZIAUnit* in = c.in.data();
    // In place, the growing output can catch up with units that are still to be read, so the
    // conversion may stop earlier than with a separate buffer. Four units of 0xE9 need 9 bytes
    // with the NUL and still do not get through at capacity 12.
    if (c.inPlace) {
      std::copy(c.in.begin(), c.in.end(), buffer.begin());
      in = buffer.data();
    }
    int64_t length = -1;
    EXPECT_EQ(ZIA_ConvertWTextToBytes(ctx, c.eol, in, int64_t(c.in.size()), out, c.cap, &length), c.complete)
        << c.what;
    EXPECT_EQ(Bytes(out, out + c.out.size()), c.out) << c.what;
    // When not even the NUL fits, nothing is written and the length is 0.
    EXPECT_EQ(length, c.out.empty() ? 0 : int64_t(c.out.size()) - 1) << c.what;
    // The buffer was filled with 0x2323, two '#' characters per unit, so a write past cap shows in
    // each single byte.
    for (int64_t i = c.cap; i < int64_t(2 * buffer.size()); ++i) EXPECT_EQ(out[i], '#') << c.what << i;
  }
}

// In place and into a separate buffer give the same bytes, the in-place ones a prefix when it runs short.
TEST(ZIAConvertWTextToBytes, InPlaceAgreesWithASeparateBuffer) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(20);
  // Mixes plain letters, the line end that may grow to two bytes, units of two and three UTF-8
  // bytes, both halves of a surrogate pair that random order may join or separate, a double-byte
  // unit and zero.
  const ZIAUnit pool[] = {'a', 10, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0x889F, 0};
  for (char encoding : {'u', 's', char(0)}) {
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ZIA_SetMultibyteEncoding(ctx, encoding);
    for (int iter = 0; iter < 400; ++iter) {
      const int64_t n = int64_t(rng() % 24);
      Units text(static_cast<size_t>(n), 0);
      for (ZIAUnit& u : text) u = pool[rng() % std::size(pool)];
      const int eol = int(rng() % 3);
      // The buffer has to hold the n units to begin with, 2 * n bytes, and at least one byte more.
      // The random extra makes some runs complete and others short.
      const int64_t cap = 2 * n + 1 + int64_t(rng() % 24);
      // Generous enough to finish each time: a unit gives at most 3 bytes, so 4 * n + 8 leaves the
      // encoder its margin even before the last character.
      std::vector<char> separate(size_t(4 * n + 8));
      int64_t separateLength = 0;
      ASSERT_TRUE(ZIA_ConvertWTextToBytes(ctx, eol, text.data(), n, separate.data(), int64_t(separate.size()),
                                          &separateLength));
      // Rounds up to at least one byte beyond cap: cap 5 gives 3 units or 6 bytes, cap 6 gives 4
      // units or 8 bytes. The check at the end of the loop needs these guard bytes.
      std::vector<ZIAUnit> buffer(size_t(cap / 2 + 1), 0x2323);
      std::copy(text.begin(), text.end(), buffer.begin());
      char* out = reinterpret_cast<char*>(buffer.data());
      int64_t length = -1;
      const bool complete = ZIA_ConvertWTextToBytes(ctx, eol, buffer.data(), n, out, cap, &length);
      ASSERT_LE(length, separateLength);
      // Strictly below cap, because the NUL comes after the counted bytes and must lie inside the
      // capacity.
      ASSERT_LT(length, cap);
      // Comparing just the first length bytes makes this a prefix test for short runs and, with
      // the equal length required below, a full comparison for complete ones.
      EXPECT_EQ(std::string(out, size_t(length)), std::string(separate.data(), size_t(length)));
      EXPECT_EQ(out[length], 0);
      if (complete) {
        EXPECT_EQ(length, separateLength);
      } else if (!encoding) {
        // Low bytes stop when fewer than 3 bytes remain, so cap - length must be below 3. Runs
        // with an encoding are left out, since they may stop earlier for the sake of unread units.
        EXPECT_LT(cap, length + 3);  // stopped only for want of room
      }
      for (int64_t i = cap; i < int64_t(2 * buffer.size()); ++i) ASSERT_EQ(out[i], '#');
    }
  }
}

}  // namespace
