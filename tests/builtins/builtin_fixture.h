// Fixture for built-in routine tests: an engine with the construction routines bound, makers for lists and
// structures, and runners that push arguments, call a routine and read the value on top.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "builtins/zia_construct.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace zia_test {

inline int64_t KeyOf(ZIAContext* ctx, const char* name) {
  int64_t id = 0;
  ZIA_AddKey(ctx, name, -1, ZIA_NAME_MAX, &id);
  return id;
}

// A list of the values, in order.
inline Maker List(std::vector<Maker> items) {
  return [=](ZIAContext* ctx) {
    if (int code = PushAll(ctx, items)) return code;
    return ZIA_MakeList(ctx, int64_t(items.size()), false, nullptr, 0);
  };
}

// A structure of named fields, in order.
inline Maker Struct(std::vector<std::pair<std::string, Maker>> fields) {
  return [=](ZIAContext* ctx) {
    if (int code = ZIA_PushEmptyStruct(ctx)) return code;
    for (const auto& [name, value] : fields) {
      if (int code = value(ctx)) return code;
      if (int code = ZIA_AddField(ctx, KeyOf(ctx, name.c_str()))) return code;
    }
    return 0;
  };
}

using Routine = std::function<int(ZIAContext*)>;

class BuiltinTest : public ::testing::Test {
 protected:
  BuiltinTest() { ZIABindConstructionRoutines(); }
  ZIATestEngine engine_;
  ZIAContext* ctx = engine_.ctx();

  // Pushes the arguments and runs the routine; on success exactly `nResults` values replace them.
  int Run(const std::vector<Maker>& args, const Routine& routine, int64_t nResults = 1) {
    const int64_t before = ctx->descUsed;
    if (int code = PushAll(ctx, args)) return 1000 + code;
    const int code = routine(ctx);
    if (code == 0) {
      EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS * nResults) << "arguments not replaced";
    }
    return code;
  }
  // Pushes the arguments (leaving exactly nFreeWords of free data room when it is >= 0), runs the routine and
  // expects `code` with every stack and region as it was; then removes the arguments (and the filler).
  void ExpectFailsUnchanged(const std::string& what, const std::vector<Maker>& args, const Routine& routine,
                            int code, int64_t nFreeWords = -1) {
    const bool filler = nFreeWords >= 0;
    ASSERT_EQ(filler ? PushWithFreeWords(ctx, args, nFreeWords) : PushAll(ctx, args), 0) << what;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(routine(ctx), code) << what;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << what;
    ZIA_RemoveObjects(ctx, 0, int64_t(args.size()) + (filler ? 1 : 0));
  }
  // ExpectFailsUnchanged with a data overflow for each amount of free data room in nFreeWords.
  void ExpectOverflowsUnchanged(const std::string& what, const std::vector<Maker>& args, const Routine& routine,
                                const std::vector<int64_t>& nFreeWords) {
    for (int64_t nFree : nFreeWords)
      ExpectFailsUnchanged(what + " with " + std::to_string(nFree) + " free words", args, routine,
                           ZIA_ERR_DATA_OVERFLOW, nFree);
  }
  Num Top(int64_t depth = 0) { return ReadNum(ctx, depth); }
  // Dimensions and element count of a collection or array on top.
  std::vector<int64_t> SizeOfTop() {
    int64_t nDims = 0, dims[17] = {};
    ZIA_GetArraySize(ctx, 0, &nDims, dims, nullptr);
    return std::vector<int64_t>(dims, dims + std::max<int64_t>(nDims, 2));
  }
  int64_t KindOfTop() { return ZIAObjKindWord(ZIADescAt(ctx, 0)); }
  // Field names of the structure (array) on top, in order.
  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    for (int64_t i = 1;; ++i) {
      const char* chars = nullptr;
      int64_t n = 0;
      if (ZIA_GetFieldName(ctx, 0, i, &chars, &n)) return names;
      names.emplace_back(chars, size_t(n));
    }
  }
};

inline Doubles Zeros(size_t n) { return Doubles(n, 0.0); }

}  // namespace zia_test
