/*
 * Checks how key names are interned, found and read back, and how a name is refused when room runs
 * out. A name is stored as a length byte followed by its characters, growing down from the end of
 * the code area, and its id is the negative offset of that length byte. So a name costs its length
 * plus one byte, the sum on which the sizes in the two tests of full memory rest.
 */
#include <gtest/gtest.h>
#include <string>
#include "engine/zia_keys.h"
#include "support/engine_fixture.h"

namespace {

// An engine with an empty key pool, to check ids from the end of the code area.
ZIAContext* EmptyPool(ZIATestEngine& e) {
  e.ctx()->keyPoolUsed = 0;
  return e.ctx();
}

TEST(ZIAKeys, IdsCountBackFromTheEnd) {
  ZIATestEngine e;
  ZIAContext* ctx = EmptyPool(e);
  int64_t id = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "x", -1, 32, &id), 0);
  EXPECT_EQ(id, -2);
  EXPECT_EQ(ZIACodeEnd(ctx)[-2], 1);
  EXPECT_EQ(ZIACodeEnd(ctx)[-1], 'x');
  ASSERT_EQ(ZIA_AddKey(ctx, "x", 1, 32, &id), 0);
  EXPECT_EQ(id, -2) << "a name is interned once";
  ASSERT_EQ(ZIA_AddKey(ctx, "ab", -1, 32, &id), 0);
  // The three bytes lie directly below "x": the length 2 at -5, 'a' at -4 and 'b' at -3.
  EXPECT_EQ(id, -5);
  EXPECT_EQ(ZIA_FindKey(ctx, "ab", 2), -5);
  EXPECT_EQ(ZIA_FindKey(ctx, "abc", -1), 0);
  EXPECT_EQ(ZIA_FindKey(ctx, "X", -1), 0) << "case-sensitive";

  const char* chars = nullptr;
  int64_t len = 0;
  ASSERT_EQ(ZIA_GetKeyName(ctx, -5, &chars, &len), 0);
  EXPECT_EQ(std::string(chars, size_t(len)), "ab");
}

TEST(ZIAKeys, Errors) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  int64_t id = 0;
  struct Case {
    const char* name;
    int64_t length, max;
    int code;
  } cases[] = {
      {"", -1, 32, 213},
      {nullptr, 3, 32, 213},
      {"abc", 0, 32, 213},
      {"abcdefghijklmnopqrstuvwxyz0123456", -1, 32, 214},
      {"abcdefghijklmnopqrstuvwxyz012345", -1, 32, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZIA_AddKey(ctx, c.name, c.length, c.max, &id), c.code) << (c.name ? c.name : "null");

  const char* chars = nullptr;
  int64_t len = 0;
  EXPECT_EQ(ZIA_GetKeyName(ctx, 0, &chars, &len), 41);
  EXPECT_EQ(ZIA_GetKeyName(ctx, ctx->keyPoolUsed - 1, &chars, &len), 41);
  EXPECT_EQ(ZIA_GetKeyName(ctx, 5, &chars, &len), 41);
}

TEST(ZIAKeys, PoolLimitIsFinal) {
  ZIATestEngine e(4 << 20);
  ZIAContext* ctx = EmptyPool(e);
  std::string name(250, 'k');
  int64_t id = 0;
  int code = 0, n = 0;
  while ((code = ZIA_AddKey(ctx, (name + std::to_string(n)).c_str(), -1, 255, &id)) == 0) ++n;
  EXPECT_EQ(code, 7);
  // Other names stop short of the room the names of a caught error's structure need; those still fit.
  constexpr int64_t kErrorPathBytes = 8 + 11;  // "message", "identifier", each with its length byte
  EXPECT_GE(ctx->keyPoolUsed, -32766 + kErrorPathBytes);
  EXPECT_LT(ctx->keyPoolUsed + 32766, 256 + 1 + kErrorPathBytes);
  // The bytes an ordinary name may still take, its length byte included. The loop stores 129 names
  // in 32656 bytes, so room is 32766 - 32656 - 19 = 91: a name of 91 characters needs 92 bytes and
  // is refused, one of 90 fills the room exactly.
  int64_t room = 32766 + ctx->keyPoolUsed - kErrorPathBytes;
  ASSERT_GE(room, 1);
  std::string tooLong(size_t(room), 'z'), fits(size_t(room - 1), 'y');
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_AddKey(ctx, tooLong.c_str(), -1, 255, &id), 7);
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx)) << "a refused key changes nothing";
  // With a room of 1 the shorter name would be empty, which is refused with 213.
  if (room > 1) {
    EXPECT_EQ(ZIA_AddKey(ctx, fits.c_str(), -1, 255, &id), 0);
  }
  EXPECT_EQ(ZIA_AddKey(ctx, "x", -1, 255, &id), 7);
  // The kept room takes exactly the error path's names, whichever comes first; then the pool is full.
  EXPECT_EQ(ZIA_AddKey(ctx, "identifier", -1, 32, &id), 0);
  EXPECT_EQ(ZIA_AddKey(ctx, "messages", -1, 32, &id), 7);
  EXPECT_EQ(ZIA_AddKey(ctx, "message", -1, 32, &id), 0);
  EXPECT_EQ(ctx->keyPoolUsed, -32766);
  EXPECT_EQ(ZIA_AddKey(ctx, "x", -1, 32, &id), 7);
  EXPECT_EQ(ZIA_AddKey(ctx, "message", -1, 32, &id), 0) << "a name interned before is found";
}

TEST(ZIAKeys, CodeAreaFullAsksForGrowth) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  // codeUsed counts two-byte units and keyPoolUsed counts bytes, hence the halving, and the 1
  // taken off is two bytes. "ab" needs three bytes and is refused; "a" needs two and fits.
  ctx->codeUsed = ctx->codeSize * 1 + ctx->keyPoolUsed / 2 - 1;  // leave two free bytes
  ASSERT_EQ(ZIACodeFreeBytes(ctx), 2);
  int64_t id = 0;
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_AddKey(ctx, "ab", -1, 32, &id), 6);
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx));
  EXPECT_EQ(ZIA_AddKey(ctx, "a", -1, 32, &id), 0);
  EXPECT_EQ(ZIACodeFreeBytes(ctx), 0);
}

}  // namespace
