/*
 * Checks the engine's value stack, which keeps three-word descriptors and their payloads in two
 * separate areas, against independently computed contents. StackModel holds a vector of objects
 * beside a live engine: each step picks an operation, predicts its return code from the room left,
 * runs it and mirrors its effect in the vector. Snapshots taken before a call show whether a
 * failing call left a trace. The remaining tests use fixed inputs for full stacks, large rolls, a
 * roll without copying, temporary storage and extension tags.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <random>
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

using Obj = ZIAObjectWords;
using Objs = std::vector<Obj>;

// An Obj is three descriptor words followed by the payload, so {1, 2, 1, re, im} has two payload
// words. Counting from the size also works for objects under construction whose word 1 is not
// filled in yet.
int64_t PayloadWords(const Obj& o) { return int64_t(o.size()) - 3; }

// An empty vector may return a null data(), and memcpy must not be given a null pointer even for
// zero bytes.
void CopyBytes(void* dst, const std::vector<unsigned char>& bytes) {
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
}

// Dimensions a typed array is created with: 0x0 when any is not positive, no trailing 1 beyond the second,
// n alone means n-by-1 and nothing means 1-by-1.
std::vector<int64_t> NormalDims(std::vector<int64_t> d) {
  // {2, 3, 1, 1} comes out as {2, 3}, while {2, 3, 1, 0} comes out as {0, 0}, because one
  // nonpositive entry empties the whole array.
  for (int64_t x : d)
    if (x <= 0) return {0, 0};
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  if (d.empty()) return {1, 1};
  if (d.size() == 1) return {d[0], 1};
  return d;
}

// Random operations on a small engine, checked after every step against a plain vector of objects. Every
// operation that fails must leave both stacks, their free parts included, byte-identical.
class StackModel {
 public:
  // The seed alone decides the sequence of operations, so a failing seed can be replayed with the
  // same standard library; the distribution's output may differ between libraries.
  explicit StackModel(uint64_t seed) : engine_(8584), rng_(seed) { ctx_ = engine_.ctx(); }

  // Runs one operation. Cases that cannot apply, such as a pop on an empty stack, return early and
  // check nothing. The others set code, and expectedCode when failure is possible, then fall
  // through to the shared checks at the end. The objects in objs_ change only to match what the
  // engine should now hold.
  void Step() {
    ZIASnapshot before = ZIATakeSnapshot(ctx_, true);
    const int64_t n = int64_t(objs_.size());
    int expectedCode = 0;
    int code = 0;
    switch (Pick(0, 15)) {
      case 0: {  // real or complex scalar; a zero imaginary part gives a real scalar
        // The sign and magnitude are multiplied as integers, so a zero product converts to +0.0
        // and never to -0.0.
        const double re = double(Pick(-50, 50)), im = double(Pick(-1, 1) * Pick(0, 9));
        const Obj o = im == 0 ? Obj{0, 1, 1, ZIADoubleBits(re)}
                              : Obj{1, 2, 1, ZIADoubleBits(re), ZIADoubleBits(im)};
        expectedCode = Room(o);
        code = ZIA_PushComplex(ctx_, re, im);
        if (!code) objs_.push_back(o);
        break;
      }
      case 1: {  // plain matrix, real or complex, possibly empty
        const int64_t rows = Pick(-1, 4), cols = Pick(-1, 5);
        const bool complex = Pick(0, 1);
        const bool empty = rows <= 0 || cols <= 0;
        const int64_t count = empty ? 0 : rows * cols;
        // An empty matrix is real with no payload and zero columns, even when complex was asked
        // for. Otherwise word 1 counts both planes: a complex 2-by-3 matrix gives {1, 12, 3}.
        Obj o = {empty || !complex ? 0 : 1, count * (empty || !complex ? 1 : 2), empty ? 0 : cols};
        for (int64_t i = 0; i < o[1]; ++i) o.push_back(ZIADoubleBits(double(Pick(0, 999))));
        expectedCode = Room(o);
        double *re = nullptr, *im = nullptr;
        code = ZIA_PushMatrix(ctx_, rows, cols, &re, complex ? &im : nullptr);
        if (!code) {
          // The imaginary plane directly follows the real one, so writing o[1] values through re
          // fills both. For a complex 2-by-3 matrix, re + 6 is the first imaginary element.
          for (int64_t i = 0; i < o[1]; ++i) ZIAStoreDouble(re + i, ZIABitsDouble(o[3 + i]));  // both planes
          objs_.push_back(o);
        }
        break;
      }
      case 2: {  // integer, character or logical array; sometimes a bad width
        std::vector<int64_t> dims(size_t(Pick(0, 4)));
        for (int64_t& d : dims) d = Pick(0, 5) == 0 ? Pick(-1, 0) : Pick(1, 3);
        const int kind = int(Pick(0, 2));  // 0 int, 1 char, 2 logical
        const int64_t widths[] = {1, 2, 4, 8, 3};
        const int64_t width = kind == 1 ? 2 : kind == 2 ? 1 : widths[Pick(0, 4)];
        const bool isUnsigned = kind != 0 || Pick(0, 1);
        const std::vector<int64_t> nd = NormalDims(dims);
        int64_t count = 1;
        for (int64_t d : nd) count *= d;
        // The payload opens with the element width, plus 128 if unsigned, then the rank and the
        // dimensions. An unsigned 2-byte 2-by-3 array has 12 data bytes, hence two data words, and
        // becomes {2, 6, 5, 130, 2, 2, 3, data, data}. Word 1 stays 0 until the payload is
        // complete.
        Obj o = {2, 0, kind == 0 ? 5 : kind == 1 ? 6 : 7, width + (isUnsigned ? 128 : 0), int64_t(nd.size())};
        o.insert(o.end(), nd.begin(), nd.end());
        std::vector<unsigned char> bytes(size_t(count * width));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(Pick(0, 255));
        // The words start at zero because whole words are compared later: the engine must clear
        // the bytes after the last element. Three 2-byte elements use 6 bytes and leave 2 zero
        // bytes.
        std::vector<int64_t> dataWords(size_t((count * width + 7) / 8), 0);
        CopyBytes(dataWords.data(), bytes);
        o.insert(o.end(), dataWords.begin(), dataWords.end());
        o[1] = PayloadWords(o);
        // A bad width is expected to win over a lack of room, so this code is the answer even on
        // full stacks.
        expectedCode = width == 3 ? ZIA_ERR_WRONG_TYPE : Room(o);
        void* data = nullptr;
        if (kind == 0) {
          code = ZIA_PushIntArray(ctx_, int64_t(dims.size()), dims.data(), width, isUnsigned, &data);
        } else if (kind == 1) {
          code = ZIA_PushCharArray(ctx_, int64_t(dims.size()), dims.data(), reinterpret_cast<uint16_t**>(&data));
        } else {
          code = ZIA_PushLogicalArray(ctx_, int64_t(dims.size()), dims.data(), reinterpret_cast<uint8_t**>(&data));
        }
        if (!code) {
          CopyBytes(data, bytes);
          objs_.push_back(o);
        }
        break;
      }
      case 3: {  // binary data of any byte count
        const int64_t tag = Pick(9, 20), nBytes = Pick(0, 40);
        std::vector<unsigned char> bytes(static_cast<size_t>(nBytes));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(Pick(0, 255));
        // Only the word count is stored, rounded up: 9 bytes take 2 words, and the 7 bytes left
        // over must read as zero.
        Obj o = {2, (nBytes + 7) / 8, tag};
        std::vector<int64_t> words(size_t(o[1]), 0);
        CopyBytes(words.data(), bytes);
        o.insert(o.end(), words.begin(), words.end());
        expectedCode = Room(o);
        void* payload = nullptr;
        code = ZIA_PushBinaryData(ctx_, tag, nBytes, &payload);
        if (!code) {
          CopyBytes(payload, bytes);
          objs_.push_back(o);
        }
        break;
      }
      case 4: {  // objects without payload, and the logical scalar
        const int which = int(Pick(0, 5));
        // Entry i here must describe what push[i] below creates, since both are indexed by which.
        // The last one carries five payload words, so it alone can run out of data room.
        const Obj simple[] = {{0, 0, 0},      {16, 0, 0}, {32, 0, -3},
                              {64, 0, 12345}, {2, 0, 2},  {2, 5, 7, 129, 2, 1, 1, 1}};
        expectedCode = Room(simple[which]);
        const std::function<int()> push[] = {
            [&] { return ZIA_PushEmptyArray(ctx_); }, [&] { return ZIA_PushVoid(ctx_); },
            [&] { return ZIA_PushKey(ctx_, -3); },    [&] { return ZIA_PushPrivate(ctx_, 12345); },
            [&] { return ZIA_PushNull(ctx_); },       [&] { return ZIA_PushBoolean(ctx_, 1); }};
        code = push[which]();
        if (!code) objs_.push_back(simple[which]);
        break;
      }
      case 5: {  // a 3-D double array
        // The last dimension is fixed at 2 because a trailing 1 would be dropped and leave a
        // matrix.
        const int64_t dims[] = {Pick(1, 2), Pick(1, 2), 2};
        const bool complex = Pick(0, 1);
        const int64_t count = dims[0] * dims[1] * 2;
        // Five payload words precede the elements: the type word, the rank and three dimensions. A
        // complex 1-by-2-by-2 array has 4 elements, so word 1 is 5 + 8 = 13 and the data starts at
        // o[8].
        Obj o = {2, 5 + count * (complex ? 2 : 1), 5, complex ? 65 : 64, 3, dims[0], dims[1], 2};
        for (int64_t i = 0; i < count * (complex ? 2 : 1); ++i) o.push_back(ZIADoubleBits(double(Pick(0, 99))));
        expectedCode = Room(o);
        double *re = nullptr, *im = nullptr;
        code = ZIA_PushDoubleArray(ctx_, 3, dims, &re, complex ? &im : nullptr);
        if (!code) {
          for (int64_t i = 0; i < o[1] - 5; ++i) ZIAStoreDouble(re + i, ZIABitsDouble(o[8 + i]));
          objs_.push_back(o);
        }
        break;
      }
      case 6:
      case 7: {  // pop or remove below the top
        if (n == 0) return;
        // Depth counts from the top, and count may be 0. With n = 5, k = 1 and count = 2, the
        // objects at indices 2 and 3 go and the top one stays.
        const int64_t k = Pick(0, n - 1), count = Pick(0, n - k);
        code = ZIA_RemoveObjects(ctx_, k, count);
        objs_.erase(objs_.end() - k - count, objs_.end() - k);
        break;
      }
      case 8: {  // pick
        if (n == 0) return;
        const int64_t count = Pick(1, std::min<int64_t>(n, 4)), depth = Pick(0, n - count);
        // Copied out first, because inserting a range of a vector into that same vector is not
        // allowed.
        Objs copies(objs_.end() - depth - count, objs_.end() - depth);
        int64_t words = 0;
        for (const Obj& o : copies) words += PayloadWords(o);
        // The pick is all or nothing: room is needed for every copy together, and a shortage must
        // leave none of them behind.
        expectedCode = RoomFor(3 * count, words);
        code = ZIA_PickObjects(ctx_, depth, count);
        if (!code) objs_.insert(objs_.end(), copies.begin(), copies.end());
        break;
      }
      case 9: {  // roll, including the k that change nothing
        if (n == 0) return;
        const int64_t count = Pick(1, n), k = Pick(-1, count + 1);
        code = ZIA_RollObjectsN(ctx_, count, k);
        // The deepest k of the top count objects move to the top in their order: a b c rolled by 1
        // becomes b c a. Any other k must still return 0.
        if (k > 0 && k < count) std::rotate(objs_.end() - count, objs_.end() - count + k, objs_.end());
        break;
      }
      case 10: {  // swap
        const int64_t count = Pick(0, n);
        code = ZIA_SwapObjects(ctx_, count);
        std::reverse(objs_.end() - count, objs_.end());
        break;
      }
      case 11: {  // serialize into an outside buffer and push back
        if (n == 0) return;
        const int64_t depth = Pick(0, n - 1);
        int64_t nWords = 0;
        ZIA_GetStackObjectSize(ctx_, depth, &nWords);
        // Filled with -1 so that the zero expected in word 3, between descriptor and payload, must
        // have been written by the copy.
        std::vector<int64_t> buffer(size_t(nWords), -1);
        ZIA_CopyStackObject(ctx_, depth, buffer.data());
        const Obj& o = objs_[size_t(n - 1 - depth)];
        EXPECT_EQ(buffer[3], 0);
        expectedCode = Room(o);
        code = ZIA_PushObject(ctx_, buffer.data());
        if (!code) objs_.push_back(o);
        break;
      }
      case 12: {  // serialize into the free part at the top of the data stack and push from there
        if (n == 0) return;
        const int64_t depth = Pick(0, n - 1);
        int64_t freeBytes = 0, nWords = 0;
        void* scratch = nullptr;
        ZIA_GetAllTemporaryStorage(ctx_, &freeBytes, &scratch);
        ZIA_GetStackObjectSize(ctx_, depth, &nWords);
        if (ZIAWordsToBytes(nWords) > freeBytes) return;
        // The serialized form starts at the first free data word, where the push will also put its
        // payload. Source and destination therefore overlap, and the push must move the payload
        // down over its own header without damaging it.
        ZIA_CopyStackObject(ctx_, depth, static_cast<int64_t*>(scratch));
        before = ZIATakeSnapshot(ctx_, true);  // the scratch copy itself lies in the free part
        // The scratch copy already fits in the free part and is longer than the payload alone, so
        // only the descriptor stack can refuse this push.
        const Obj o = objs_[size_t(n - 1 - depth)];
        expectedCode = Room(o);
        code = ZIA_PushObject(ctx_, static_cast<int64_t*>(scratch));
        if (!code) objs_.push_back(o);
        break;
      }
      case 13: {  // pop and restore
        if (n == 0) return;
        // The restore relies on the popped object's words still lying in the free parts, so
        // nothing may be pushed in between. The model stays as it was.
        ZIA_RemoveObjects(ctx_, 0, 1);
        code = ZIA_RestoreObject(ctx_);
        break;
      }
      case 14: {  // temporary storage
        const int64_t freeWords = ctx_->dataCapacity - ctx_->dataUsed;
        // Requests land within a few words of the limit on both sides. They become negative only
        // when fewer than 3 words are free.
        const int64_t want = freeWords + Pick(-3, 2);
        void* p = nullptr;
        expectedCode = want < 0 ? ZIA_ERR_BAD_SIZE : want > freeWords ? ZIA_ERR_DATA_OVERFLOW : 0;
        code = ZIA_GetTemporaryStorage(ctx_, want, &p);
        if (!code) {
          // The block ends at the capacity, not at the used part. Nothing is reserved by the
          // request, so the model has nothing to record.
          EXPECT_EQ(p, ZIADataStack(ctx_) + ctx_->dataCapacity - want);
          return;
        }
        break;
      }
      case 15: {  // every reader at some depth: they never change anything
        if (n == 0) return;
        const int64_t depth = Pick(0, n - 1);
        // Return codes and outputs are ignored, so one variable can serve several outputs. Most
        // readers meet an object of another type, which must not disturb the stack either. The
        // model creates at most 4 dimensions, so 8 entries are enough.
        int64_t dims[8], w = 0;
        bool u = false;
        void* p = nullptr;
        double* d = nullptr;
        float* f = nullptr;
        const ZIAUnit* unit = nullptr;
        const char* chars = nullptr;
        const int64_t* param = nullptr;
        ZIA_GetMatrix(ctx_, depth, &w, &w, &d, &d);
        ZIA_GetDoubleArray(ctx_, depth, &w, dims, &w, &d, &d);
        ZIA_GetSingleArray(ctx_, depth, &w, dims, &w, &f, &f);
        ZIA_GetIntArray(ctx_, depth, &w, dims, &w, &w, &u, &p);
        ZIA_GetArraySize(ctx_, depth, &w, dims, &w);
        ZIA_GetBinaryData(ctx_, depth, &w, &w, &p);
        ZIA_GetMyBinaryData(ctx_, depth, &w, &p);
        ZIA_GetPrivate(ctx_, depth, &w);
        ZIAGetInline(ctx_, depth, &unit, &chars, &w, &param);
        (void)ZIA_IsMatrix(ctx_, depth);
        (void)ZIA_IsCharArray(ctx_, depth);
        (void)ZIA_IsLogicalArray(ctx_, depth);
        (void)ZIA_IsNull(ctx_, depth);
        (void)ZIA_IsKey(ctx_, depth);
        ASSERT_TRUE(ZIAUnchangedSince(ctx_, before));
        return;
      }
    }
    ASSERT_EQ(code, expectedCode);
    if (code) {
      ++failures_;
      // The snapshot covers the free parts too, so a push that writes its payload before finding
      // out that it does not fit is caught here.
      ASSERT_TRUE(ZIAUnchangedSince(ctx_, before)) << "failed with " << code;
    }
    ASSERT_EQ(ZIAStackObjects(ctx_), objs_);
  }

  int failures() const { return failures_; }

 private:
  // Both bounds are inclusive.
  int64_t Pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }

  // Predicts the code for adding this many words. Descriptors are checked first, so a push that
  // fits on neither stack must report the descriptor overflow. Landing exactly on a capacity still
  // fits.
  int RoomFor(int64_t descWords, int64_t dataWords) const {
    int64_t usedData = 0;
    for (const Obj& o : objs_) usedData += PayloadWords(o);
    if (3 * int64_t(objs_.size()) + descWords > ctx_->descCapacity) return ZIA_ERR_STACK_OVERFLOW;
    if (usedData + dataWords > ctx_->dataCapacity) return ZIA_ERR_DATA_OVERFLOW;
    return 0;
  }
  int Room(const Obj& o) const { return RoomFor(3, PayloadWords(o)); }

  ZIATestEngine engine_;
  ZIAContext* ctx_;
  std::mt19937_64 rng_;
  // Bottom object first, so depth d is at index size - 1 - d.
  Objs objs_;
  // Counts every step whose nonzero code was the expected one, whichever code it was.
  int failures_ = 0;
};

TEST(ZIAValueStack, RandomOperationsMatchTheModelAndFailuresChangeNothing) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    StackModel model(seed);
    for (int step = 0; step < 3000; ++step) {
      model.Step();
      // A failed ASSERT inside Step leaves only Step itself. Without this test the loop would go
      // on with a model and an engine that no longer agree.
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(model.failures(), 50) << "the run must reach both capacities often";
  }
}

// Every push refuses with 1 on a full descriptor stack and with 3 when its payload does not fit.
TEST(ZIAValueStack, PushesOnFullStacks) {
  // Each entry needs at least one payload word, or the second half of the test would see it
  // succeed. The arrays with no dimensions qualify because they are 1-by-1. Outputs are null since
  // nothing is written to them.
  const std::pair<const char*, std::function<int(ZIAContext*)>> pushes[] = {
      {"real", [](ZIAContext* c) { return ZIA_PushReal(c, 1); }},
      {"complex", [](ZIAContext* c) { return ZIA_PushComplex(c, 1, 1); }},
      {"inf", ZIA_PushInf},
      {"nan", ZIA_PushNan},
      {"boolean", [](ZIAContext* c) { return ZIA_PushBoolean(c, 1); }},
      {"matrix", [](ZIAContext* c) { return ZIA_PushMatrix(c, 2, 2, nullptr, nullptr); }},
      {"zeros", [](ZIAContext* c) { return ZIAPushZeros(c, 1, 2, true); }},
      {"double array",
       [](ZIAContext* c) {
         const int64_t dims[] = {1, 1, 2};
         return ZIA_PushDoubleArray(c, 3, dims, nullptr, nullptr);
       }},
      {"single array", [](ZIAContext* c) { return ZIA_PushSingleArray(c, 0, nullptr, nullptr, nullptr); }},
      {"int array", [](ZIAContext* c) { return ZIA_PushIntArray(c, 0, nullptr, 8, false, nullptr); }},
      {"char string", [](ZIAContext* c) { return ZIA_PushCharString(c, 3, nullptr); }},
      {"binary", [](ZIAContext* c) { return ZIA_PushBinaryData(c, 30, 1, nullptr); }},
      {"my binary", [](ZIAContext* c) { return ZIA_PushMyBinaryData(c, 9, nullptr); }},
      {"serialized", [](ZIAContext* c) {
         // A serialized real scalar: three descriptor words, the zero word and one payload word.
         const int64_t real[] = {0, 1, 1, 0, 0};
         return ZIA_PushObject(c, real);
       }},
  };
  for (const auto& [name, push] : pushes) {
    SCOPED_TRACE(name);
    {
      ZIATestEngine e(8584);
      ZIAContext* ctx = e.ctx();
      // Void objects have no payload, so this fills the descriptor stack while the data stack
      // stays empty.
      while (ZIA_PushVoid(ctx) == 0) {}
      const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
      EXPECT_EQ(push(ctx), ZIA_ERR_STACK_OVERFLOW);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    }
    {
      ZIATestEngine e(8584);
      ZIAContext* ctx = e.ctx();
      // A single object takes up the entire data stack, leaving plenty of descriptor room, so the
      // refusal can only come from the data side.
      ASSERT_EQ(ZIA_PushBinaryData(ctx, 30, ZIAWordsToBytes(ctx->dataCapacity), nullptr), 0);
      const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
      EXPECT_EQ(push(ctx), ZIA_ERR_DATA_OVERFLOW);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
      EXPECT_EQ(ZIA_PushEmptyArray(ctx), 0) << "objects without payload still fit";
    }
  }
}

// Payloads either side of the rotation's 256-word buffer, so that every way of rotating is taken: each roll
// must leave the objects in the order a rotation of the list gives, every word in place.
TEST(ZIAValueStack, RollsOfLargePayloadsKeepEveryWord) {
  const std::vector<std::vector<int64_t>> stacks = {
      {300, 1000}, {5, 2000}, {2000, 5}, {700, 900, 3}, {256, 257}, {257, 256}, {1, 1, 4000}};
  for (const auto& sizes : stacks) {
    ZIATestEngine e(1 << 20);
    ZIAContext* ctx = e.ctx();
    const int64_t n = int64_t(sizes.size());
    for (int64_t j = 0; j < n; ++j) {
      double* re = nullptr;
      ASSERT_EQ(ZIA_PushMatrix(ctx, 1, sizes[size_t(j)], &re, nullptr), 0);
      // Every value is unique because no size reaches 100000: word 7 of object 2 is 200007. A word
      // that lands in the wrong place therefore cannot go unnoticed.
      for (int64_t i = 0; i < sizes[size_t(j)]; ++i) re[i] = double(j * 100000 + i);
    }
    // Taken from the engine after the pushes, so the test judges only the rolls. The model is not
    // reset between them: each roll starts from the order the last one left.
    Objs model = ZIAStackObjects(ctx);
    for (int64_t k = 1; k < n; ++k) {
      // Three objects give the rolls (2, 1), (3, 1) and (3, 2); two objects give only (2, 1).
      for (int64_t count = k + 1; count <= n; ++count) {
        SCOPED_TRACE(::testing::Message() << sizes[0] << " ... roll " << count << " by " << k);
        ASSERT_EQ(ZIA_RollObjectsN(ctx, count, k), 0);
        std::rotate(model.end() - count, model.end() - count + k, model.end());
        ASSERT_EQ(ZIAStackObjects(ctx), model);
      }
    }
  }
}

TEST(ZIAValueStack, DRollMovesOnlyTheDescriptorAndTheRoom) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  double* re = nullptr;
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 2, &re, nullptr), 0);
  re[0] = 2, re[1] = 3;
  ASSERT_EQ(ZIA_PushComplex(ctx, 4, 5), 0);
  ASSERT_EQ(ZIA_PushMatrix(ctx, 1, 3, &re, nullptr), 0);  // the object that moves; its contents are lost
  const int64_t usedBefore = ctx->dataUsed;
  // The top object goes below the next two. Their payloads shift up by its 3 words, so the 1-by-2
  // matrix moves from data word 1 to data word 4, and the total in use stays the same.
  ASSERT_EQ(ZIA_DRollObjectNoCopy(ctx, 3), 0);
  EXPECT_EQ(ctx->dataUsed, usedBefore);
  const Objs after = ZIAStackObjects(ctx);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], (Obj{0, 1, 1, ZIADoubleBits(1)}));
  // Only the three descriptor words are compared, since the contents of the moved payload are not
  // defined after the roll.
  EXPECT_EQ((Obj(after[1].begin(), after[1].begin() + 3)), (Obj{0, 3, 3})) << "descriptor at depth 2";
  EXPECT_EQ(after[2], (Obj{0, 2, 2, ZIADoubleBits(2), ZIADoubleBits(3)}));
  EXPECT_EQ(after[3], (Obj{1, 2, 1, ZIADoubleBits(4), ZIADoubleBits(5)}));
  ASSERT_EQ(ZIA_DRollObjectNoCopy(ctx, 1), 0);
  EXPECT_EQ(ZIAStackObjects(ctx), after) << "n < 2 does nothing";
}

TEST(ZIAValueStack, TemporaryStorage) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  // Uses 10 data words, which is where the 10 and 9 below come from.
  ASSERT_EQ(ZIA_PushMatrix(ctx, 2, 5, nullptr, nullptr), 0);
  void* p = nullptr;
  ASSERT_EQ(ZIA_GetTemporaryStorage(ctx, 4, &p), 0);
  EXPECT_EQ(p, ZIADataStack(ctx) + ctx->dataCapacity - 4) << "the last words of the capacity";
  // Exactly all the free words. This succeeds although 4 of them were just handed out, because
  // requests do not add up; one word more must fail.
  ASSERT_EQ(ZIA_GetTemporaryStorage(ctx, ctx->dataCapacity - 10, &p), 0);
  EXPECT_EQ(ZIA_GetTemporaryStorage(ctx, ctx->dataCapacity - 9, &p), ZIA_ERR_DATA_OVERFLOW);
  int64_t nBytes = 0;
  ASSERT_EQ(ZIA_GetAllTemporaryStorage(ctx, &nBytes, &p), 0);
  EXPECT_EQ(nBytes, 8 * (ctx->dataCapacity - 10));
  // Unlike the sized request, this one starts right after the used words.
  EXPECT_EQ(p, ZIADataStack(ctx) + 10);
}

TEST(ZIAValueStack, MyBinaryDataUsesTheCurrentExtensionTag) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  // Gives 270. The push stamps this value into the object, and the later read compares the object
  // against whatever the context holds at that time.
  ctx->currentExtTag = 9 + 128 * 2 + 5;
  void* pushed = nullptr;
  ASSERT_EQ(ZIA_PushMyBinaryData(ctx, 3, &pushed), 0);
  EXPECT_EQ(ZIAObjKindWord(ZIADescAt(ctx, 0)), 9 + 128 * 2 + 5);
  int64_t nBytes = 0;
  void* read = nullptr;
  ASSERT_EQ(ZIA_GetMyBinaryData(ctx, 0, &nBytes, &read), 0);
  // The 3 bytes were rounded up to one word and the exact length was not kept, so the reader
  // reports 8.
  EXPECT_EQ(nBytes, 8);
  // The reader returns a pointer into the stack itself, not to a copy.
  EXPECT_EQ(read, pushed);
  ctx->currentExtTag += 1;  // another row's tag
  EXPECT_EQ(ZIA_GetMyBinaryData(ctx, 0, &nBytes, &read), ZIA_ERR_WRONG_TYPE);
}

}  // namespace
