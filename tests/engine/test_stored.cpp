/*
 * Exercises values kept in the variable heap: resizing one element inside a stored value,
 * expanding lists and structures to arrays, and reading array data through direct pointers. The
 * fixture pushes one private object whose kind word acts as holder, the word that carries the heap
 * index of the stored block. Tests store a hand-built object through it, run an engine call on an
 * element position counted in words from the block start, and compare the whole block with an
 * expected element. For refused resizes and expansions, a snapshot taken beforehand proves that
 * nothing changed. A resize may move the block, so addresses are formed again from the holder
 * afterwards.
 */
#include <gtest/gtest.h>
#include "collection_words.h"
#include "engine/zia_heap.h"
#include "engine/zia_stored.h"

namespace {

using namespace collection_words;

// A stored value in the variable heap whose holder is the kind word of a private object on the descriptor
// stack (any word the engine can name by its offset from the descriptor-stack base will do).
class StoredTest : public ::testing::Test {
 protected:
  // GoogleTest's ASSERT macros return from the enclosing function, which a constructor does not
  // allow, so a failed push is recorded with EXPECT and the test body still runs.
  StoredTest() : ctx(keyed.ctx) { EXPECT_EQ(ZIA_PushPrivate(ctx, -1), 0); }

  // Starts from the stack base on each call instead of keeping a pointer. The private object is
  // the lowest one on the stack, so its kind word lies exactly ZIA_OBJ_KIND words above the base.
  int64_t* Holder() { return ZIADescStack(ctx) + ZIA_OBJ_KIND; }
  // An object is three descriptor words followed by its payload, hence the split at data() + 3. A
  // failing ASSERT ends Store alone; the calling test goes on.
  void Store(const Obj& value) {
    ASSERT_EQ(ZIAStoreValueBlock(ctx, value.data(), value.data() + 3, Holder()), 0);
  }
  // The stored block's words (element form, key 0 at the root).
  Obj Stored() {
    // The block's length is worked out from its own header, so a resize that left a wrong word
    // count at the root shows up as a different Obj in the comparison.
    const int64_t* block = ZIAVarMem(ctx) + *Holder();
    return Obj(block, block + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block));
  }
  // Copies the present block index into the reference, so it has to be called after Store. A
  // reference made earlier would name the block of the previous value.
  ZIAVarRef Ref(int64_t position) {
    return ZIAVarRef{1, ZIA_REF_KIND_VAR, ZIAHolderOffset(ctx, Holder()), *Holder(), position, 0, 0};
  }
  // Takes every free heap block larger than keepWords, so that a larger allocation fails.
  void FillHeap(int64_t keepWords) {
    // Each round allocates exactly the largest free block, so the largest size left falls until it
    // is within keepWords. The blocks are not given back; they stay taken for the rest of the
    // test.
    int64_t largest = 0, index = 0;
    while ((largest = ZIAVarLargestFreeBlock(ctx, nullptr)) > keepWords)
      ASSERT_EQ(ZIAAllocVarData(ctx, largest, false, &index), 0);
  }

  // Declared before ctx on purpose: members are initialised in declaration order, and the
  // constructor reads keyed.ctx to set ctx.
  KeyedEngine keyed;
  ZIAContext* ctx;
};

// s = {a = {b = [1 2], c = 3}, d = 4}; word positions of the elements in the stored block.
const Obj kNested = Struct({{kKeyA, Struct({{kKeyB, Matrix(1, 2, {1, 2})}, {kKeyC, Real(3)}})}, {kKeyTol, Real(4)}});
// Each element has 4 header words before its payload. The root's header puts a at 4, a's own
// header puts b at 8, b takes 4 + 2 words so c is at 14, and c takes 4 + 1 so d is at 19. Any
// change to kNested must be carried over here.
constexpr int64_t kPosA = 4, kPosB = 8, kPosC = 14, kPosD = 19;

// The block grows where it lies when the words after it are free, else it moves and the old block goes back to
// the heap; either way the new words land in b and every enclosing element grows.
TEST_F(StoredTest, ResizeGrowsEveryEnclosingElement) {
  for (const bool blocked : {true, false}) {
    SCOPED_TRACE(blocked ? "the block after it in use" : "free words after it");
    Store(kNested);
    ASSERT_EQ(Stored()[kPosD + ZIA_ELEM_KEY], kKeyTol) << "positions of the layout";
    const int64_t oldIndex = *Holder();
    // The word just before a block holds its heap header, from which the capacity is read. The
    // capacity can differ from the words the value needs, so the expectations below use
    // capacities.
    const int64_t oldCapacity = ZIAHeapBlockSize(ZIAVarMem(ctx)[oldIndex - 1]);
    int64_t blocker = 0;
    if (blocked) {
      ASSERT_EQ(ZIAAllocVarData(ctx, 1, false, &blocker), 0);
      // The 1 is the blocker's own header word, which sits between the two blocks. Without this
      // adjacency the value could still grow in place and the pass would test nothing new.
      ASSERT_EQ(blocker, oldIndex + oldCapacity + 1) << "the block right after the value";
    }
    const int64_t usedBefore = ZIAVarDataUsed(ctx);
    int64_t* inserted = nullptr;
    ASSERT_EQ(ResizeElement(ctx, Holder(), kPosB, 2, &inserted), 0);
    const int64_t newCapacity = ZIAHeapBlockSize(ZIAVarMem(ctx)[*Holder() - 1]);
    EXPECT_GE(newCapacity, oldCapacity + 2);
    EXPECT_EQ(*Holder() != oldIndex, blocked);
    // b's payload starts 4 words after its position and already holds 2 words, so the inserted
    // ones begin at kPosB + 6. The address is based on the new *Holder(), since the block may have
    // moved.
    EXPECT_EQ(inserted, ZIAVarMem(ctx) + *Holder() + kPosB + 4 + 2);
    // The two new zero words make b a 2-by-2 matrix; a, the root and the other fields stay consistent.
    EXPECT_EQ(Stored(), Elem(Struct({{kKeyA, Struct({{kKeyB, Matrix(2, 2, {1, 2, 0, 0})}, {kKeyC, Real(3)}})},
                                     {kKeyTol, Real(4)}})));
    EXPECT_EQ(ZIAVarDataUsed(ctx), usedBefore + newCapacity - oldCapacity) << "the old block went back to the heap";
    EXPECT_TRUE(ZIAHeapChainHolds(ctx));
    // The block is freed by hand, so the holder is cleared afterwards; otherwise it would enter
    // the next pass with the index of a block that is no longer allocated.
    ZIAFreeVarData(ctx, *Holder());
    ZIAFreeVarData(ctx, blocker);
    *Holder() = 0;
  }
}

// Growth adds zero words at the end of the payload while the column count stays, so rows are
// added: d has 1 column and goes from 1 to 2 words, making it 2-by-1. Position 0 addresses the
// root itself, and growing by 0 words must succeed and leave the value as it is. The pointer to
// the new words is optional, as the null arguments show.
TEST_F(StoredTest, ResizeOfTheRootAndOfALaterSibling) {
  Store(kNested);
  ASSERT_EQ(ResizeElement(ctx, Holder(), kPosD, 1, nullptr), 0);
  EXPECT_EQ(Stored(), Elem(Struct({{kKeyA, Struct({{kKeyB, Matrix(1, 2, {1, 2})}, {kKeyC, Real(3)}})},
                                   {kKeyTol, Matrix(2, 1, {4, 0})}})));
  Store(Matrix(1, 1, {7}));
  ASSERT_EQ(ResizeElement(ctx, Holder(), 0, 2, nullptr), 0);
  EXPECT_EQ(Stored(), Elem(Matrix(3, 1, {7, 0, 0}))) << "the kind word (columns) stays";
  ASSERT_EQ(ResizeElement(ctx, Holder(), 0, 0, nullptr), 0);
  EXPECT_EQ(Stored(), Elem(Matrix(3, 1, {7, 0, 0}))) << "the kind word (columns) stays";
}

TEST_F(StoredTest, ResizeWithoutHeapRoomChangesNothing) {
  Store(kNested);
  // kNested has 3 descriptor words and 20 payload words; stored, it has a 4-word header instead,
  // 24 in total. Free blocks are therefore limited to the value's present size, too small for the
  // 28 words that the resize needs.
  FillHeap(int64_t(kNested.size()) + 1);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(ResizeElement(ctx, Holder(), kPosC, 4, nullptr), ZIA_ERR_VAR_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// --- Expansion to cell and structure arrays ------------------------------------------------------------------

struct ExpandCase {
  const char* name;
  Obj stored;
  int64_t position;
  std::vector<int64_t> oldDims;
  // -1 for lists and cells, the number of fields per element for structures.
  int64_t fieldCount;
  std::vector<int64_t> newDims;
  int code;
  Obj expected;  // the whole stored value afterwards (unused on failure)
};

// Old elements keep their subscripts, not their linear positions. In the 2x2 cell, x is at row 1,
// column 2, the third in column order; in the 3x3 cell the same place is the fourth, so an empty
// cell comes in before it. The nested case uses position 9: 4 words for the root's header and 5
// for the first field, a real number.
TEST_F(StoredTest, ExpandCases) {
  const Obj one = Real(1), two = Real(2), x = Chars("x"), e = Empty();
  const std::vector<ExpandCase> cases = {
      {"list of two to 2x3", List({one, two}), 0, {1, 2}, -1, {2, 3}, 0, Cell({2, 3}, {one, two, e, e, e, e})},
      {"empty list to 1x2", List({}), 0, {0, 0}, -1, {1, 2}, 0, Cell({1, 2}, {e, e})},
      {"list of three to 1x3 (nothing grows)", List({one, two, x}), 0, {1, 3}, -1, {1, 3}, 0,
       Cell({1, 3}, {one, two, x})},
      {"2x2 cell to 3x3", Cell({2, 2}, {one, two, x, e}), 0, {2, 2}, -1, {3, 3}, 0,
       Cell({3, 3}, {one, two, e, x, e, e, e, e, e})},
      {"1x2 cell to a second page", Cell({1, 2}, {one, two}), 0, {1, 2}, -1, {1, 2, 2}, 0,
       Cell({1, 2, 2}, {one, two, e, e})},
      {"structure to 1x3", Struct({{kKeyA, one}, {kKeyB, x}}), 0, {1, 1}, 2, {1, 3}, 0,
       StructArray({1, 3}, {kKeyA, kKeyB}, {{one, x}, {e, e}, {e, e}})},
      {"1x2 structure array to 2x2", StructArray({1, 2}, {kKeyC}, {{one}, {two}}), 0, {1, 2}, 1, {2, 2}, 0,
       StructArray({2, 2}, {kKeyC}, {{one}, {two}, {e}, {e}})},
      {"nested field", Struct({{kKeyA, one}, {kKeyB, List({x})}, {kKeyC, two}}), 9, {1, 1}, -1, {2, 1}, 0,
       Struct({{kKeyA, one}, {kKeyB, Cell({2, 1}, {x, e})}, {kKeyC, two}})},
      {"empty structure array", StructArray({0, 0}, {kKeyA}, {}), 0, {0, 0}, 1, {1, 2}, ZIA_ERR_ILLEGAL, {}},
      {"shrinking dimensions", Cell({2, 2}, {one, two, x, e}), 0, {2, 2}, -1, {1, 4}, ZIA_ERR_ILLEGAL, {}},
      {"count not matching", List({one, two}), 0, {1, 3}, -1, {2, 3}, ZIA_ERR_ILLEGAL, {}},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.stored);
    // Made anew for each case, because Store has just put another block into the holder.
    ZIAVarRef ref = Ref(c.position);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    const int code = ExpandCellArrayVar(ctx, &ref, int64_t(c.oldDims.size()), c.oldDims.data(), c.fieldCount,
                                        int64_t(c.newDims.size()), c.newDims.data());
    EXPECT_EQ(code, c.code);
    if (code) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    } else {
      EXPECT_EQ(Stored(), Elem(c.expected));
      // The expansion rebuilds the value and may put it in another block, so the caller's
      // reference must follow the holder.
      EXPECT_EQ(ref.root, *Holder());
      // Three words are one descriptor, that of the fixture's private object.
      EXPECT_EQ(ctx->descUsed, 3) << "the temporary value is gone";
    }
  }
}

// Limits one resource at a time to just under what the expansion needs, then gives exactly enough.
// The last case keeps the limits from being too strict: 3 free descriptor words and 36 free data
// words must do.
TEST_F(StoredTest, ExpandWithoutRoomChangesNothing) {
  const Obj stored = List({Real(1), Real(2)});
  const std::vector<int64_t> oldDims = {1, 2}, newDims = {2, 3};
  // The rebuilt payload: size vector 4 + 4 + 2, two old elements of 5 words, four new cells of 4 words.
  const int64_t payloadWords = 10 + 10 + 16;
  struct Limit {
    const char* name;
    // -1 leaves that resource unlimited.
    int64_t descFree, dataFree, heapKeep;
    int code;
  };
  for (const Limit& l : {Limit{"descriptor", 2, -1, -1, ZIA_ERR_STACK_OVERFLOW},
                         Limit{"data", -1, payloadWords - 1, -1, ZIA_ERR_DATA_OVERFLOW},
                         Limit{"heap", -1, -1, int64_t(stored.size()) + 1, ZIA_ERR_VAR_OVERFLOW},
                         Limit{"exactly enough", 3, payloadWords, -1, 0}}) {
    SCOPED_TRACE(l.name);
    // A new engine for each limit, since the filled heap and the lowered capacities would
    // otherwise carry over into the next case.
    KeyedEngine fresh;
    ZIAContext* c = fresh.ctx;
    ASSERT_EQ(ZIA_PushPrivate(c, -1), 0);
    int64_t* holder = ZIADescStack(c) + ZIA_OBJ_KIND;
    ASSERT_EQ(ZIAStoreValueBlock(c, stored.data(), stored.data() + 3, holder), 0);
    if (l.heapKeep >= 0) {
      int64_t largest = 0, index = 0;
      while ((largest = ZIAVarLargestFreeBlock(c, nullptr)) > l.heapKeep)
        ASSERT_EQ(ZIAAllocVarData(c, largest, false, &index), 0);
    }
    // Capacities are cut after the value is stored and relative to what is in use, so the setup
    // itself cannot run into the limit under test.
    if (l.descFree >= 0) c->descCapacity = c->descUsed + l.descFree;
    if (l.dataFree >= 0) c->dataCapacity = c->dataUsed + l.dataFree;
    ZIAVarRef ref{1, ZIA_REF_KIND_VAR, ZIAHolderOffset(c, holder), *holder, 0, 0, 0};
    const ZIASnapshot before = ZIATakeSnapshot(c, true);
    EXPECT_EQ(ExpandCellArrayVar(c, &ref, 2, oldDims.data(), -1, 2, newDims.data()), l.code);
    if (l.code) {
      EXPECT_TRUE(ZIAUnchangedSince(c, before));
    }
  }
}

// --- In-place views -------------------------------------------------------------------------------------

TEST_F(StoredTest, ArrayViews) {
  // 2-by-3 complex plain matrix: real parts, then imaginary parts 6 words later.
  Store({ZIA_KIND_COMPLEX, 12, 3, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), Bits(-1), Bits(-2),
         Bits(-3), Bits(-4), Bits(-5), Bits(-6)});
  // Looked up again after each Store, as the new value may lie at another index.
  int64_t* block = ZIAVarMem(ctx) + *Holder();
  int64_t nDims = 0, dims[16] = {};
  double *re = nullptr, *im = nullptr;
  // The 12 payload words are halved for real and imaginary parts, and 6 words in 3 columns give 2
  // rows. The real part starts after the 4 header words and the imaginary part 6 words later, at
  // block + 10.
  ASSERT_EQ(GetArrayEl(block, &nDims, dims, &re, &im), 0);
  EXPECT_EQ(nDims, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(static_cast<void*>(re), static_cast<void*>(block + 4));
  EXPECT_EQ(static_cast<void*>(im), static_cast<void*>(block + 10));
  EXPECT_EQ(ZIALoadDouble(im + 5), -6);

  Store(Empty());
  block = ZIAVarMem(ctx) + *Holder();
  ASSERT_EQ(GetArrayEl(block, &nDims, dims, &re, &im), 0);
  EXPECT_EQ(nDims, 2);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  // im still pointed into the previous matrix, so this passes only if the call writes null for a
  // value without imaginary part.
  EXPECT_EQ(im, nullptr);

  // 1x2x2 double array of element type 64 and of 65 (imaginary part after the four real parts).
  for (int64_t type : {int64_t(ZIA_ELEM_DOUBLE), int64_t(ZIA_ELEM_COMPLEX_DOUBLE)}) {
    Obj nd = {ZIA_KIND_BINARY, 0, ZIA_TAG_TYPED_ARRAY, type, 3, 1, 2, 2};
    for (int k = 0; k < (type == ZIA_ELEM_DOUBLE ? 4 : 8); ++k) nd.push_back(Bits(k + 1));
    // The word count leaves out the 3 descriptor words. For the real array that is type, rank,
    // three dimensions and 4 values, 9 in all; for the complex one it is 13.
    nd[1] = int64_t(nd.size()) - 3;
    Store(nd);
    block = ZIAVarMem(ctx) + *Holder();
    ASSERT_EQ(GetArrayEl(block, &nDims, dims, &re, &im), 0);
    EXPECT_EQ(nDims, 3);
    EXPECT_EQ(dims[2], 2);
    EXPECT_EQ(ZIALoadDouble(re + 3), 4);
    if (type == ZIA_ELEM_DOUBLE) EXPECT_EQ(im, nullptr);
    else EXPECT_EQ(ZIALoadDouble(im), 5);
  }
}

// Integer views point at the stored elements and report their width in bytes and their signedness.
// A refused value must leave the outputs untouched, hence the -1 and null starting values.
TEST_F(StoredTest, IntegerViewsAndWrongKinds) {
  struct IntCase {
    const char* name;
    Obj stored;
    int code;
    int64_t width;
    bool isUnsigned;
    int64_t cols;
  };
  const std::vector<IntCase> cases = {
      {"char", Chars("abc"), 0, 2, true, 3},
      {"int16", {ZIA_KIND_BINARY, 5, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT16, 2, 1, 2, 0x0002fffe}, 0, 2, false, 2},
      {"logical", {ZIA_KIND_BINARY, 5, ZIA_TAG_LOGICAL_ARRAY, ZIA_ELEM_UINT8, 2, 1, 1, 1}, 0, 1, true, 1},
      {"double", Matrix(1, 2, {1, 2}), ZIA_ERR_WRONG_VAR_TYPE, 0, false, 0},
      {"single", {ZIA_KIND_BINARY, 5, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, 2, 1, 1, 0}, ZIA_ERR_WRONG_VAR_TYPE, 0,
       false, 0},
      {"list", List({Real(1)}), ZIA_ERR_WRONG_VAR_TYPE, 0, false, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.stored);
    int64_t* block = ZIAVarMem(ctx) + *Holder();
    int64_t nDims = -1, dims[16] = {-1, -1}, width = -1;
    bool isUnsigned = false;
    void* data = nullptr;
    EXPECT_EQ(GetIntArrayEl(block, &nDims, dims, &width, &isUnsigned, &data), c.code);
    if (c.code) {
      EXPECT_EQ(nDims, -1) << "nothing written";
      EXPECT_EQ(data, nullptr);
      double* re = nullptr;
      // What the integer view refuses is offered to the double view too and must be refused there
      // as well, except where the first descriptor word is 0.
      if (c.stored[0] != 0) {
        EXPECT_EQ(GetArrayEl(block, &nDims, dims, &re, nullptr), ZIA_ERR_WRONG_VAR_TYPE);
      }
      continue;
    }
    EXPECT_EQ(nDims, 2);
    EXPECT_EQ(dims[0], 1);
    EXPECT_EQ(dims[1], c.cols);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(isUnsigned, c.isUnsigned);
    // Data follows the 4 header words, the element type, the rank and two dimensions, so it begins
    // at word 8.
    EXPECT_EQ(data, static_cast<void*>(block + 8));
    double* re = nullptr;
    EXPECT_EQ(GetArrayEl(block, nullptr, nullptr, &re, nullptr), ZIA_ERR_WRONG_VAR_TYPE);
  }
  // Signed 16-bit data read through the view.
  Store({ZIA_KIND_BINARY, 5, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT16, 2, 1, 2, 0x0002fffe});
  void* data = nullptr;
  ASSERT_EQ(GetIntArrayEl(ZIAVarMem(ctx) + *Holder(), nullptr, nullptr, nullptr, nullptr, &data), 0);
  // The data word 0x0002fffe holds two 16-bit units, low one first: 0xfffe is -2 when read as
  // signed, and 0x0002 is 2.
  EXPECT_EQ(static_cast<int16_t*>(data)[0], -2);
  EXPECT_EQ(static_cast<int16_t*>(data)[1], 2);
}

// Counts direct children, so the nested empty list adds one. The 1x2 cell gives 3 because its size
// vector is stored as an element in front of the two cells, while a structure counts one per
// field.
TEST_F(StoredTest, ListLength) {
  struct LengthCase {
    Obj value;
    int64_t count;
  };
  for (const LengthCase& c : {LengthCase{List({}), 0}, LengthCase{List({Real(1), Chars("ab"), List({})}), 3},
                              LengthCase{Cell({1, 2}, {Real(1), Real(2)}), 3},
                              LengthCase{Struct({{kKeyA, Real(1)}, {kKeyB, Empty()}}), 2}}) {
    const Obj e = Elem(c.value);
    EXPECT_EQ(ZIAGetListElLength(e.data()), c.count);
  }
}

}  // namespace
