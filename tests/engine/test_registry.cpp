/*
 * Tests the registry of extension function tables that an engine keeps in its own memory block.
 * Each test builds a fresh ZIATestEngine, wraps rows in Table, registers or removes them and then
 * reads the context's offsets and counts. Registry entries, copied rows and client data take their
 * room from the data stack, so dataCapacity is the running account of what was taken or given
 * back. A true last argument to ZIA_AddExtensionFunctions puts a table in front of the earlier
 * ones, which is why later expectations list the newest table first.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/zia_registry.h"
#include "support/engine_fixture.h"

namespace {

int Answer7(ZIAContext*, int64_t, int64_t, void*) { return 7; }
int Answer8(ZIAContext*, int64_t, int64_t, void*) { return 8; }
// Packs both inputs into one result: data as a number, plus 1000 when the row's parameter is not
// null. With data 5 the result is 5 or 1005.
int HookEcho(ZIAContext*, void* data, void* param) {
  return int(reinterpret_cast<intptr_t>(data)) + (param ? 1000 : 0);
}

ZIAXFnStruct Row(const char* name, ZIAXFn fn = nullptr, int64_t classId = 0, void* param = nullptr) {
  // Zeroing the whole row first, then copying at most one byte less than the field, keeps a name
  // that is too long terminated.
  ZIAXFnStruct r{};
  r.function = fn;
  r.parameter = param;
  r.classId = classId;
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

// A table is its rows followed by an empty-name row.
struct Table {
  std::vector<ZIAXFnStruct> rows;
  // An empty list still yields the terminator row, so data() points at a valid table of no rows.
  Table(std::initializer_list<ZIAXFnStruct> r) : rows(r) { rows.push_back(ZIAXFnStruct{}); }
  // The pointer goes into the vector's buffer: it holds only while the Table lives and rows is not
  // resized.
  const ZIAXFnStruct* data() const { return rows.data(); }
};

std::string Name(const ZIAXFnStruct* r) { return r ? std::string(r->name) : "(null)"; }

TEST(ZIARegistry, FrontRegistrationShiftsGlobalIndices) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  Table a{Row("a0"), Row("a1")}, b{Row("b0"), Row("b1"), Row("b2")};
  const int64_t dataBase = ctx->dataByteOffset, capacity = ctx->dataCapacity;
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 0);
  // The module array begins where the data stack used to begin; the stack itself moves up.
  EXPECT_EQ(ctx->moduleByteOffset, dataBase);
  EXPECT_EQ(ctx->dataCapacity, capacity - 4) << "3 words for the entry and one spare word";
  EXPECT_EQ(Name(ZIA_GetExtensionFunctionInd(ctx, 1)), "a1");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, b.data(), true), 0);
  EXPECT_EQ(ctx->dataCapacity, capacity - 7);
  const char* expect[] = {"b0", "b1", "b2", "a0", "a1"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Name(ZIA_GetExtensionFunctionInd(ctx, i)), expect[i]);
  EXPECT_EQ(ZIA_GetExtensionFunctionInd(ctx, 5), nullptr);
  EXPECT_EQ(ZIA_GetExtensionFunctionInd(ctx, -1), nullptr);
  EXPECT_EQ(ZIATotalRowCount(ctx), 5);
  // Row 1 of module 1 (a) comes after the three rows of b: 3 + 1 = 4.
  EXPECT_EQ(ZIAGlobalRowIndex(ctx, 1, 1), 4);
}

TEST(ZIARegistry, RefusalsChangeNothing) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  // The first row of bad is acceptable, so the snapshot also shows that a table is refused as a
  // whole, not row by row.
  Table a{Row("a")}, bad{Row("ok"), Row("bad", nullptr, 128)}, empty{};
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 0);
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 600) << "already registered";
  EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, bad.data(), false), 600) << "class id out of range";
  EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, empty.data(), true), 0) << "an empty table registers nothing";
  EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, nullptr, true), 0);
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx));
}

TEST(ZIARegistry, DataStackRoomIsCheckedFirst) {
  ZIATestEngine e(65536);
  ZIAContext* ctx = e.ctx();
  Table a{Row("a")};
  ctx->dataUsed = ctx->dataCapacity - 103;  // 3 words above the reserve: one short of entry + spare
  // Each word holds its own index, so a shift by even one word would show after the move.
  for (int64_t i = 0; i < ctx->dataUsed; ++i) ZIADataStack(ctx)[i] = i;
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 3);
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx));
  // Now 104 words are free, 4 above the reserve of 100: exactly the entry's 3 and the spare one.
  ctx->dataUsed -= 1;
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 0);
  for (int64_t i = 0; i < ctx->dataUsed; ++i) ASSERT_EQ(ZIADataStack(ctx)[i], i) << "data stack contents move up";
}

TEST(ZIARegistry, InternalCopyAndClientDataMoveTogether) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  void* data = nullptr;
  ASSERT_EQ(ZIA_ClientData(ctx, "first", 12, &data), 0);
  // Word 1 covers bytes 8 to 15, although 12 were asked for: the record is rounded up to whole
  // words, 16 bytes, as the requests for 16 and 17 below confirm.
  static_cast<int64_t*>(data)[1] = 4242;
  Table a{Row("a0", &Answer7), Row("a1")}, b{Row("b0", &Answer8)};
  ZIA_ExtensionFunctionInternalCopy(ctx, true);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 0);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, b.data(), true), 0);
  ZIA_ExtensionFunctionInternalCopy(ctx, false);
  a.rows[0].function = nullptr;  // the registry must use its copy
  ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(ctx, 1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(Name(row), "a0");
  // A copied row lies inside the engine's block, after the context's start and before the data
  // stack.
  EXPECT_GT(reinterpret_cast<char*>(row), reinterpret_cast<char*>(ctx));
  EXPECT_LT(reinterpret_cast<char*>(row), reinterpret_cast<char*>(ZIADataStack(ctx)));
  EXPECT_EQ(row->function(ctx, 0, 0, nullptr), 7);
  EXPECT_EQ(ZIA_GetExtensionFunctionInd(ctx, 0)->function(ctx, 0, 0, nullptr), 8);
  // Table a gives 2 rows and a terminator, b gives 1 and a terminator: 3 + 2 = 5.
  EXPECT_EQ(ctx->copiedRowCount, 5) << "terminators are copied too";

  void* again = nullptr;
  // The record must be looked up again: both registrations moved it, so the pointer in data is
  // stale.
  ASSERT_EQ(ZIA_ClientData(ctx, "first", 16, &again), 0);
  EXPECT_EQ(static_cast<int64_t*>(again)[1], 4242) << "the record moved with the registry";
  EXPECT_EQ(ZIA_ClientData(ctx, "first", 17, &again), 600) << "a larger request than the record holds";
  int64_t capacity = ctx->dataCapacity;
  ASSERT_EQ(ZIA_ClientData(ctx, "first", 8, &again), 0);
  EXPECT_EQ(ctx->dataCapacity, capacity) << "a found record allocates nothing";
}

TEST(ZIARegistry, ClientDataTooLarge) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  void* data = nullptr;
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  // Asks for as many bytes as the whole data stack holds. The refusal is 600 here, not the 3 that
  // a registration short of room returns.
  EXPECT_EQ(ZIA_ClientData(ctx, "big", 8 * ctx->dataCapacity, &data), 600);
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx));
}

TEST(ZIARegistry, RemoveDropsLaterModulesAndClears) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  Table a{Row("a")}, b{Row("b")}, c{Row("c")};
  const int64_t capacity = ctx->dataCapacity;
  for (Table* t : {&a, &b, &c}) ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, t->data(), true), 0);
  // The order is c, b, a, so removing b also takes the module in front of it.
  ZIA_RemoveExtensionFunctions(ctx, b.data(), true);  // b and c (registered after it at the front) go
  EXPECT_EQ(ctx->moduleCount, 1);
  EXPECT_EQ(Name(ZIA_GetExtensionFunctionInd(ctx, 0)), "a");
  EXPECT_EQ(ctx->dataCapacity, capacity - 4);
  ZIA_RemoveExtensionFunctions(ctx, c.data(), true);  // unknown now: ignored
  ZIA_RemoveExtensionFunctions(ctx, a.data(), true);
  EXPECT_EQ(ctx->moduleCount, 0);
  EXPECT_EQ(ctx->moduleByteOffset, 0);
  // With the last module gone the spare word is returned too, and the capacity is back at its
  // starting value.
  EXPECT_EQ(ctx->dataCapacity, capacity);
}

TEST(ZIARegistry, TrustAndHooks) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  Table first{Row("!grp"), Row("f")}, mixed{Row("!grp"), Row("@grp"), Row("g")}, other{Row("!other")};
  // Registered at the back, so module indices 0, 1 and 2 follow the order of these calls.
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, first.data(), false), 0);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, mixed.data(), false), 0);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, other.data(), false), 0);
  // The "@grp" row makes the call return 403, yet the modules trusted before it was reached stay
  // trusted.
  EXPECT_EQ(ZIA_TrustExtFunctionModule(ctx, "grp", true), 403);
  EXPECT_EQ(ZIAModules(ctx)[0].trusted, 1);
  EXPECT_EQ(ZIAModules(ctx)[1].trusted, 1) << "the \"!\" row before the \"@\" row trusted it";
  EXPECT_EQ(ZIAModules(ctx)[2].trusted, 0);
  EXPECT_EQ(ZIA_TrustExtFunctionModule(ctx, "other", true), 0);
  EXPECT_EQ(ZIA_TrustExtFunctionModule(ctx, "nobody", true), 224);

  // For a hook row the class id serves as the hook's number: two rows share a name and are told
  // apart by 1 and 2.
  Table hooks{Row("+hk", ZIAHookFn(&HookEcho), 1), Row("+hk", ZIAHookFn(&HookEcho), 2, ctx)};
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, hooks.data(), true), 0);
  EXPECT_EQ(ZIA_CallHook(ctx, "+hk", 1, reinterpret_cast<void*>(5)), 5);
  EXPECT_EQ(ZIA_CallHook(ctx, "+hk", 2, reinterpret_cast<void*>(5)), 1005);
  EXPECT_EQ(ZIA_CallHook(ctx, "+hk", 3, nullptr), 210);
  EXPECT_EQ(ZIA_CallHook(ctx, "+none", 1, nullptr), 210);
}

TEST(ZIARegistry, SameNameLastFrontRegistrationWins) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  Table a{Row("f", &Answer7)}, b{Row("f", &Answer8)};
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, a.data(), true), 0);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, b.data(), true), 0);
  // The search starts just before row 0 of module 0, so the very first row can be found.
  int64_t m = 0, r = -1;
  ZIAXFnStruct* row = ZIANextRowNamed(ctx, "f", &m, &r);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->function(ctx, 0, 0, nullptr), 8);
}

}  // namespace
