// Test helpers for collections: expected objects written as words, pushing such objects, engines with
// known key ids and stacks filled up to a chosen free room, and table runners.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "support/engine_fixture.h"

namespace collection_words {

using Obj = ZIAObjectWords;  // descriptor words, then payload words
using Objs = std::vector<Obj>;

inline int64_t Bits(double d) { return ZIADoubleBits(d); }
inline Obj Real(double x) { return {0, 1, 1, Bits(x)}; }
inline Obj Complex(double re, double im) { return {1, 2, 1, Bits(re), Bits(im)}; }
inline Obj Empty() { return {0, 0, 0}; }
inline Obj Key(int64_t keyId) { return {32, 0, keyId}; }
inline Obj Private(int64_t word) { return {64, 0, word}; }
inline Obj Null() { return {2, 0, 2}; }
// Plain rows-by-cols real matrix from its elements in storage order.
inline Obj Matrix(int64_t rows, int64_t cols, std::vector<double> xs) {
  Obj o = {0, rows * cols, cols};
  for (double x : xs) o.push_back(Bits(x));
  return o;
}
// 1-by-n character array.
inline Obj Chars(const std::string& s) {
  const int64_t n = int64_t(s.size());
  Obj o = {2, 4 + (2 * n + 7) / 8, 6, 130, 2, 1, n};
  std::vector<int64_t> data(size_t((2 * n + 7) / 8), 0);
  for (int64_t i = 0; i < n; ++i) reinterpret_cast<uint16_t*>(data.data())[i] = uint16_t(s[size_t(i)]);
  o.insert(o.end(), data.begin(), data.end());
  return o;
}

// An object in element form: its descriptor words, its key, its payload.
inline Obj Elem(const Obj& o, int64_t keyId = 0) {
  Obj e(o.begin(), o.begin() + 3);
  e.push_back(keyId);
  e.insert(e.end(), o.begin() + 3, o.end());
  return e;
}
// The size vector: a one-row int64 array of the entries.
inline Obj SizeVectorObj(std::vector<int64_t> entries) {
  const int64_t n = int64_t(entries.size());
  Obj o = {2, n + 4, 5, 8, 2, 1, n};
  o.insert(o.end(), entries.begin(), entries.end());
  return o;
}
inline Obj SizeVector(std::vector<int64_t> entries) { return Elem(SizeVectorObj(std::move(entries))); }
// A collection of the given kind from elements already in element form.
inline Obj Coll(int64_t kind, const Objs& elements) {
  Obj o = {4, 0, kind};
  for (const Obj& e : elements) o.insert(o.end(), e.begin(), e.end());
  o[1] = int64_t(o.size()) - 3;
  return o;
}
inline Obj List(const Objs& values) {
  Objs e;
  for (const Obj& v : values) e.push_back(Elem(v));
  return Coll(ZIA_COLL_LIST, e);
}
inline Obj Cell(std::vector<int64_t> dims, const Objs& values) {
  Objs e = {SizeVector(std::move(dims))};
  for (const Obj& v : values) e.push_back(Elem(v));
  return Coll(ZIA_COLL_CELL_ARRAY, e);
}
// Structure of (key, value) fields.
inline Obj Struct(const std::vector<std::pair<int64_t, Obj>>& fields) {
  Objs e;
  for (const auto& [key, v] : fields) e.push_back(Elem(v, key));
  return Coll(ZIA_COLL_STRUCT, e);
}
// Structure array of the given dimensions: for each array element, its values in the order of `keys`.
inline Obj StructArray(std::vector<int64_t> dims, const std::vector<int64_t>& keys, const std::vector<Objs>& items) {
  dims.push_back(int64_t(keys.size()));
  Objs e = {SizeVector(dims)};
  for (const Objs& item : items)
    for (size_t f = 0; f < keys.size(); ++f) e.push_back(Elem(item[f], keys[f]));
  return Coll(ZIA_COLL_STRUCT_ARRAY, e);
}

inline int Push(ZIAContext* ctx, const Obj& o) { return ZIA_PushObject(ctx, Elem(o).data()); }
inline int PushAll(ZIAContext* ctx, const Objs& objs) {
  for (const Obj& o : objs)
    if (int code = Push(ctx, o)) return code;
  return 0;
}
// Pushes reported values as private objects, so that a table row can show them as part of the stack.
inline int Report(ZIAContext* ctx, std::initializer_list<int64_t> words) {
  for (int64_t w : words)
    if (int code = ZIA_PushPrivate(ctx, w)) return code;
  return 0;
}

// Keys interned in every test engine, in this order from an empty pool.
constexpr int64_t kKeyA = -2, kKeyB = -4, kKeyC = -6, kKeyTol = -10;
constexpr int64_t kNextKey = -12;  // the id the next new one-character name gets

// An engine with an empty key pool holding "a", "b", "c" and "tol".
struct KeyedEngine {
  ZIATestEngine engine;
  ZIAContext* ctx;
  KeyedEngine() : ctx(engine.ctx()) {
    ctx->keyPoolUsed = 0;
    int64_t id = 0;
    for (const char* name : {"a", "b", "c", "tol"}) ZIA_AddKey(ctx, name, -1, 32, &id);
  }
};

// Free room to leave on the stacks after a row's objects are pushed; -1 leaves the room as it is.
struct Room {
  int64_t dataWords = -1;
  int64_t descObjects = -1;
};

// Fills the stacks so that, once `objs` are pushed, exactly `room` is free. Gives the number of filler
// objects pushed (they lie below the row's objects).
inline int64_t Fill(ZIAContext* ctx, const Objs& objs, Room room) {
  int64_t fillers = 0;
  int64_t objWords = 0;
  for (const Obj& o : objs) objWords += int64_t(o.size()) - 3;
  if (room.dataWords >= 0) {
    const int64_t blob = ctx->dataCapacity - ctx->dataUsed - objWords - room.dataWords;
    EXPECT_EQ(ZIA_PushBinaryData(ctx, 9, ZIAWordsToBytes(blob), nullptr), 0);
    ++fillers;
  }
  if (room.descObjects >= 0) {
    const int64_t n = (ctx->descCapacity - ctx->descUsed) / 3 - int64_t(objs.size()) - room.descObjects;
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(ZIA_PushPrivate(ctx, i), 0);
    fillers += n;
  }
  return fillers;
}

// One table row: objects pushed, an action, its code and the stack after it (deepest first). No stack
// means the action must leave both stacks, free parts included, exactly as they were.
struct Case {
  const char* name;
  Objs before;
  std::function<int(ZIAContext*)> act;
  int code;
  std::optional<Objs> after;
  Room room = {};
};

inline void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedEngine e;
    ZIAContext* ctx = e.ctx;
    const int64_t fillers = Fill(ctx, c.before, c.room);
    ASSERT_EQ(PushAll(ctx, c.before), 0);
    const ZIASnapshot snapshot = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(c.act(ctx), c.code);
    Objs stack = ZIAStackObjects(ctx);
    stack.erase(stack.begin(), stack.begin() + std::min<int64_t>(fillers, int64_t(stack.size())));
    if (c.after) {
      EXPECT_EQ(stack, *c.after);
    } else {
      EXPECT_EQ(stack, c.before);
      EXPECT_TRUE(snapshot == ZIATakeSnapshot(ctx, true)) << "a failure must change nothing";
    }
  }
}

}  // namespace collection_words
