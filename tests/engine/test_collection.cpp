// Building, reshaping and exploding collections.
#include "collection_words.h"
#include "engine/zia_builtin_dispatch.h"

namespace {

using namespace collection_words;

// Constants at namespace scope in one source file are initialised in the order they are written,
// so these must stay above kList3, kCell23, kStructAB and kStructs13, which are built from them.
const Obj kR1 = Real(1), kR2 = Real(2), kR3 = Real(3);
// Holds three data words where each scalar holds one, so a collection that mixes them has elements
// of unequal length, and a wrong step from one element to the next shows in the result.
const Obj kRow = Matrix(1, 3, {4, 5, 6});

// The parentheses pick the vector constructor that takes a count and a value, giving n equal empty
// matrices. n must not be negative, since the cast to size_t would turn it into a huge count.
Objs Empties(int n) { return Objs(size_t(n), Empty()); }

// --- Lists and structures --------------------------------------------------------------------------------------

TEST(ZIACollection, MakeListAndFields) {
  // One case below captures this string by reference and passes its characters to the engine, so
  // it has to stay alive until RunCases returns.
  const std::string name33(33, 'n');
  // A case holds a title, the objects pushed (last on top), the call, its code and the stack
  // expected afterwards; std::nullopt goes with a refusal that changes nothing. The optional last
  // pair limits the free data words and the free descriptors, with -1 for no limit. An element
  // adds four header words to data that is already on the stack, hence 3 * 4 = 12 words for make
  // list (3). Code 108 differs from the other refusals: the objects to be appended are consumed
  // and only what lay below them stays.
  RunCases({
      {"make list (2) on a b: element 1 is a", {kR1, kRow},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 2, false, nullptr, 0); }, 0, Objs{List({kR1, kRow})}},
      {"make list (3) keeps the stack order", {kRow, kR1, Empty(), kR2},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 3, false, nullptr, 0); }, 0,
       Objs{kRow, List({kR1, Empty(), kR2})}},
      {"make list (0) pushes an empty list", {kR1},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 0, false, nullptr, 0); }, 0, Objs{kR1, {4, 0, 0}}},
      {"make list (0) with a name pushes an empty structure", {},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 0, false, "a", 1); }, 0, Objs{{4, 0, 1}}},
      {"make list (0, append) does nothing", {List({kR1})},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 0, true, nullptr, 0); }, 0, Objs{List({kR1})}},
      {"make list (1) named a known name: a one-field structure", {kR1},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 1, false, "b", 1); }, 0, Objs{Struct({{kKeyB, kR1}})}},
      {"a new name is interned; -1 means NUL-terminated", {kR1},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 1, false, "x", -1); }, 0, Objs{Struct({{kNextKey, kR1}})}},
      {"a name of 33 characters gives 214 and changes nothing", {kR1, kR2},
       [&](ZIAContext* ctx) { return ZIA_MakeList(ctx, 2, false, name33.c_str(), 33); }, 214, std::nullopt},
      {"append (2) to a list", {List({kR1}), kR2, kRow},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 2, true, nullptr, 0); }, 0, Objs{List({kR1, kR2, kRow})}},
      {"append named to a structure", {Struct({{kKeyA, kR1}}), kR2},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 1, true, "c", 1); }, 0,
       Objs{Struct({{kKeyA, kR1}, {kKeyC, kR2}})}},
      {"append to a non-collection: 108 and the objects are gone", {kR3, kR1, kR2},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 2, true, nullptr, 0); }, 108, Objs{kR3}},
      {"append with nothing below: 108", {kR1}, [](ZIAContext* ctx) { return ZIA_AppendListItem(ctx); }, 108, Objs{}},
      {"append list item", {List({kR1}), kRow}, [](ZIAContext* ctx) { return ZIA_AppendListItem(ctx); }, 0,
       Objs{List({kR1, kRow})}},
      {"append to an empty list", {List({}), kR2}, [](ZIAContext* ctx) { return ZIA_AppendListItem(ctx); }, 0,
       Objs{List({kR2})}},
      {"add field", {Struct({{kKeyA, kR1}}), kRow}, [](ZIAContext* ctx) { return ZIA_AddField(ctx, kKeyB); }, 0,
       Objs{Struct({{kKeyA, kR1}, {kKeyB, kRow}})}},
      {"add field of an existing key: no check", {Struct({{kKeyA, kR1}}), kR2},
       [](ZIAContext* ctx) { return ZIA_AddField(ctx, kKeyA); }, 0, Objs{Struct({{kKeyA, kR1}, {kKeyA, kR2}})}},
      {"add field to a non-collection: 108 and the top is gone", {kR1, kR2},
       [](ZIAContext* ctx) { return ZIA_AddField(ctx, kKeyA); }, 108, Objs{kR1}},
      {"make list (3) without 12 free data words: 3", {kR1, kR2, kR3},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 3, false, nullptr, 0); }, 3, std::nullopt, {11, -1}},
      {"make list (3) with exactly 12 free data words", {kR1, kR2, kR3},
       [](ZIAContext* ctx) { return ZIA_MakeList(ctx, 3, false, nullptr, 0); }, 0, Objs{List({kR1, kR2, kR3})},
       {12, -1}},
      {"add field without 4 free data words: 3", {Struct({}), kR1},
       [](ZIAContext* ctx) { return ZIA_AddField(ctx, kKeyA); }, 3, std::nullopt, {3, -1}},
      {"empty list without room for a descriptor: 1", {}, ZIA_PushEmptyList, 1, std::nullopt, {-1, 0}},
      {"empty list and structure", {},
       [](ZIAContext* ctx) { return ZIA_PushEmptyList(ctx) | ZIA_PushEmptyStruct(ctx); }, 0,
       Objs{{4, 0, 0}, {4, 0, 1}}},
  });
}

// The pass count shares a word with the kind of an object. Wrapping the object into a list has to
// carry that word over whole; rebuilding it from the kind alone would lose the count.
TEST(ZIACollection, MakeListKeepsPassCountBitsInTheElementHeader) {
  KeyedEngine e;
  ASSERT_EQ(Push(e.ctx, kR1), 0);
  // Written straight into the descriptor of the top object, whose kind word is 0 for a plain real
  // matrix, so two steps are all that the word then holds.
  ZIADescAt(e.ctx, 0)[ZIA_OBJ_FLAGS] += 2 * ZIA_PASS_COUNT_STEP;
  ASSERT_EQ(ZIA_MakeList(e.ctx, 1, false, nullptr, 0), 0);
  // Kind 4, 5 payload words, type 0 for a list. The payload is one element: four header words and
  // one data word. Its first header word is 256 = 0 + 2 * 128, the matrix kind with both steps
  // still in it.
  EXPECT_EQ(ZIAStackObjects(e.ctx), (Objs{{4, 5, 0, 256, 1, 1, 0, Bits(1)}}));
}

// --- Cell arrays -----------------------------------------------------------------------------------------------

TEST(ZIACollection, NewCellArrays) {
  // The sizes are copied into the returned lambda because a case runs after make has returned, and
  // dims.data() must still point at live numbers then.
  auto make = [](std::vector<int64_t> dims) {
    return [dims](ZIAContext* ctx) { return ZIA_PushNewCellArray(ctx, int64_t(dims.size()), dims.data()); };
  };
  // A single size n means n-by-n here, while in the reshape calls it means a column. Trailing ones
  // are dropped, but two entries are kept at least; a zero or negative size sets every entry to 0.
  // The room for (2, 2) is 10 words for the size vector element plus 4 * 4 header words for cells
  // without data, 26 in all. The sizes in the last case multiply to 2^80, beyond a 64-bit count.
  RunCases({
      {"(3) is 3-by-3 with 9 empty matrices", {}, make({3}), 0, Objs{Cell({3, 3}, Empties(9))}},
      {"(2, 3, 1) is 2-by-3", {}, make({2, 3, 1}), 0, Objs{Cell({2, 3}, Empties(6))}},
      {"no dimension is 1-by-1", {}, make({}), 0, Objs{Cell({1, 1}, Empties(1))}},
      {"(2, 1, 3) keeps its inner 1", {}, make({2, 1, 3}), 0, Objs{Cell({2, 1, 3}, Empties(6))}},
      {"(2, 1, 1) keeps two entries", {}, make({2, 1, 1}), 0, Objs{Cell({2, 1}, Empties(2))}},
      {"(2, 0, 3) has no cells and zero entries", {}, make({2, 0, 3}), 0, Objs{Cell({0, 0, 0}, {})}},
      {"(-2) has no cells", {}, make({-2}), 0, Objs{Cell({0, 0}, {})}},
      {"17 dimensions: 104", {}, make(std::vector<int64_t>(17, 1)), 104, std::nullopt},
      {"(2, 2) needs 26 data words: 25 give 3", {}, make({2, 2}), 3, std::nullopt, {25, -1}},
      {"(2, 2) with exactly 26 data words", {}, make({2, 2}), 0, Objs{Cell({2, 2}, Empties(4))}, {26, -1}},
      {"no room for the descriptor: 1", {}, make({2, 2}), 1, std::nullopt, {-1, 0}},
      {"a cell count that does not fit: 110", {}, make({int64_t(1) << 40, int64_t(1) << 40}), 110, std::nullopt},
  });
}

// --- Reshaping -------------------------------------------------------------------------------------------------

std::function<int(ZIAContext*)> ReshapeCell(std::vector<int64_t> dims) {
  // Count and pointer come from one captured vector and so agree. An empty vector may yield a null
  // pointer, which asks for a different reshape, so the cases pass at least one dimension here and
  // write the null form out themselves.
  return [dims](ZIAContext* ctx) { return ZIA_ReshapeCellArray(ctx, int64_t(dims.size()), dims.data()); };
}
std::function<int(ZIAContext*)> Reshape(std::vector<int64_t> dims) {
  // The general reshape takes matrices and typed arrays as well, and passes a list on to the cell
  // reshape, so both helpers share one argument form.
  return [dims](ZIAContext* ctx) { return ZIA_ReshapeArray(ctx, int64_t(dims.size()), dims.data()); };
}

// A list has no size vector. Turning it into a cell array has to insert one in front of the first
// element, which costs 10 data words for two dimensions.
const Obj kList3 = List({kR1, kR2, kR3});
// Starts with its size vector, followed by scalars, a row, an empty matrix and a null object, so
// that a block move is checked over elements of different kinds and lengths.
const Obj kCell23 = Cell({2, 3}, {kR1, kR2, kR3, kRow, Empty(), Null()});
// Counts as one element however many fields it has, which is why (1, 1) is accepted for it and (2,
// 1) is refused.
const Obj kStructAB = Struct({{kKeyA, kR1}, {kKeyB, kR2}});
// The size vector holds 1, 3 and then the field count 2, an entry that a reshape must carry over.
// The values lie element by element: a and b of the first, then a and b of the second, and so on.
const Obj kStructs13 = StructArray({1, 3}, {kKeyA, kKeyB}, {{kR1, kR2}, {kR3, kRow}, {Empty(), Null()}});

TEST(ZIACollection, ReshapeCellArrays) {
  // The product of the sizes must equal the element count, and the signs are checked too: -2 * -3
  // = 6 matches a list of six and still gives 21. Going from two to three dimensions makes the
  // size vector one word longer, so the elements behind it move up by one word, and with 0 free
  // words the call gives 3. With a null pointer a cell array turns back into a list, while a
  // structure array stays one and becomes a column.
  RunCases({
      {"(3, 1) on a 3-element list gives a 3-by-1 cell array", {kList3}, ReshapeCell({3, 1}), 0,
       Objs{Cell({3, 1}, {kR1, kR2, kR3})}},
      {"null on that cell array gives the list back", {Cell({3, 1}, {kR1, kR2, kR3})},
       [](ZIAContext* ctx) { return ZIA_ReshapeCellArray(ctx, 0, nullptr); }, 0, Objs{kList3}},
      {"(6) on a list is 6-by-1", {List({kR1, kR2, kR3, kR1, kR2, kR3})}, ReshapeCell({6}), 0,
       Objs{Cell({6, 1}, {kR1, kR2, kR3, kR1, kR2, kR3})}},
      {"an empty list becomes 0x0", {List({})}, ReshapeCell({0, 5}), 0, Objs{Cell({0, 0}, {})}},
      {"a structure becomes a 1-by-1 structure array", {kStructAB}, ReshapeCell({1, 1}), 0,
       Objs{StructArray({1, 1}, {kKeyA, kKeyB}, {{kR1, kR2}})}},
      {"a cell array keeps its elements in place", {kCell23}, ReshapeCell({3, 2}), 0,
       Objs{Cell({3, 2}, {kR1, kR2, kR3, kRow, Empty(), Null()})}},
      {"a longer size vector moves the elements up", {kCell23}, ReshapeCell({1, 2, 3}), 0,
       Objs{Cell({1, 2, 3}, {kR1, kR2, kR3, kRow, Empty(), Null()})}},
      {"a structure array keeps its field count", {kStructs13}, ReshapeCell({3, 1}), 0,
       Objs{StructArray({3, 1}, {kKeyA, kKeyB}, {{kR1, kR2}, {kR3, kRow}, {Empty(), Null()}})}},
      {"null on a structure array makes a column", {StructArray({1, 3, 1}, {kKeyA}, {{kR1}, {kR2}, {kR3}})},
       [](ZIAContext* ctx) { return ZIA_ReshapeCellArray(ctx, 0, nullptr); }, 0,
       Objs{StructArray({3, 1}, {kKeyA}, {{kR1}, {kR2}, {kR3}})}},
      {"null on a list or a structure changes nothing", {kList3, kStructAB},
       [](ZIAContext* ctx) {
         // The null pointer alone selects this form, so the count of 2 has no effect and the
         // outcome is that of a count of 0.
         int code = ZIA_ReshapeCellArray(ctx, 2, nullptr);  // the structure
         ZIA_RollObjectsN(ctx, 2, 1);
         // The roll has brought the list to the top, which explains the swapped order in the
         // expected stack. Joining the codes with | gives 0 only if both calls gave 0.
         return code | ZIA_ReshapeCellArray(ctx, 2, nullptr);  // the list
       },
       0, Objs{kStructAB, kList3}},
      {"a product other than the count: 21", {kList3}, ReshapeCell({2, 2}), 21, std::nullopt},
      {"negative dimensions: 21", {List({kR1, kR2, kR3, kR1, kR2, kR3})}, ReshapeCell({-2, -3}), 21, std::nullopt},
      {"a structure is one element: 21 for (2, 1)", {kStructAB}, ReshapeCell({2, 1}), 21, std::nullopt},
      {"17 dimensions: 104", {kList3}, ReshapeCell(std::vector<int64_t>(17, 1)), 104, std::nullopt},
      {"a matrix: 46", {kRow}, ReshapeCell({3, 1}), 46, std::nullopt},
      {"a value sequence: 46", {Coll(ZIA_COLL_SEQUENCE, {Elem(kR1)})}, ReshapeCell({1, 1}), 46, std::nullopt},
      {"inserting a size vector needs its 10 words: 9 give 3", {kList3}, ReshapeCell({3, 1}), 3, std::nullopt,
       {9, -1}},
      {"with exactly 10 words", {kList3}, ReshapeCell({3, 1}), 0, Objs{Cell({3, 1}, {kR1, kR2, kR3})}, {10, -1}},
      {"a longer size vector without room: 3", {kCell23}, ReshapeCell({1, 2, 3}), 3, std::nullopt, {0, -1}},
  });
}

TEST(ZIACollection, ReshapeArrays) {
  // The data lies row by row, so a reshape keeps the order 1 to 6 and only the description in
  // front of it changes.
  const Obj m23 = Matrix(2, 3, {1, 2, 3, 4, 5, 6});
  // Builds the words of a typed array: three descriptor words, then the element type, the number
  // of dimensions, the dimensions and the packed data.
  auto ints = [](int64_t elementType, std::vector<int64_t> dims, std::vector<int64_t> dataWords) {
    Obj o = {2, 0, 5, elementType, int64_t(dims.size())};
    o.insert(o.end(), dims.begin(), dims.end());
    o.insert(o.end(), dataWords.begin(), dataWords.end());
    // Set last because the payload length is known only after both inserts. It leaves out the
    // three descriptor words: an int8 2-by-3 array has 8 words in all, so 5 is stored.
    o[1] = int64_t(o.size()) - 3;
    return o;
  };
  // Six int8 values, 1 to 6, packed into one word with the first in the lowest byte. A reshape has
  // to move such words as they are.
  const int64_t bytes6 = 0x060504030201;
  Obj chars = Chars("abc");
  Obj charColumn = chars;
  // Words 5 and 6 are the two dimensions, behind three descriptor words, the element type and the
  // dimension count. The characters themselves stay as they were.
  charColumn[5] = 3, charColumn[6] = 1;
  // 2 * 3 * 2 = 12 doubles of element type 64. The payload length 17 is 5 words for type,
  // dimension count and dimensions plus 12 data words.
  Obj typed232 = {2, 17, 5, 64, 3, 2, 3, 2};
  for (int i = 1; i <= 12; ++i) typed232.push_back(Bits(i));
  Obj typed322 = typed232;
  // Swaps the first two dimensions and leaves the third at 2, so the count is still 3 * 2 * 2 = 12
  // and the data equals that of typed232.
  typed322[5] = 3, typed322[6] = 2;
  // A plain matrix has no such header: kind 0, 12 payload words and 4 columns. The number of rows
  // follows as 12 / 4 = 3.
  Obj plain34 = {0, 12, 4};
  for (int i = 1; i <= 12; ++i) plain34.push_back(Bits(i));
  // The number of dimensions left after dropping trailing ones decides the form of doubles: two
  // give a plain matrix, three a typed array of type 64, or 65 if complex. Integers and characters
  // stay typed in both. The typed header takes 2 words plus one for each dimension, so m23 to (1,
  // 2, 3) needs 5 free words and 4 give code 3. The int16 case goes the other way, from 5 header
  // words to 4.
  RunCases({
      {"[1 2 3; 4 5 6] to (3, 2) is [1 2; 3 4; 5 6]", {m23}, Reshape({3, 2}), 0,
       Objs{Matrix(3, 2, {1, 2, 3, 4, 5, 6})}},
      {"null makes a column", {m23}, [](ZIAContext* ctx) { return ZIA_ReshapeArray(ctx, 0, nullptr); }, 0,
       Objs{Matrix(6, 1, {1, 2, 3, 4, 5, 6})}},
      {"one dimension n is n-by-1", {m23}, Reshape({6}), 0, Objs{Matrix(6, 1, {1, 2, 3, 4, 5, 6})}},
      {"trailing ones are dropped", {m23}, Reshape({1, 6, 1, 1}), 0, Objs{Matrix(1, 6, {1, 2, 3, 4, 5, 6})}},
      {"a complex matrix keeps its planes", {{1, 4, 2, Bits(1), Bits(2), Bits(-1), Bits(-2)}}, Reshape({2, 1}), 0,
       Objs{{1, 4, 1, Bits(1), Bits(2), Bits(-1), Bits(-2)}}},
      {"a plain matrix to three dimensions gets a header", {m23}, Reshape({1, 2, 3}), 0,
       Objs{{2, 11, 5, 64, 3, 1, 2, 3, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}}},
      {"a complex matrix to three dimensions is element type 65", {{1, 4, 2, Bits(1), Bits(2), Bits(-1), Bits(-2)}},
       Reshape({1, 1, 2}), 0, Objs{{2, 9, 5, 65, 3, 1, 1, 2, Bits(1), Bits(2), Bits(-1), Bits(-2)}}},
      {"a double typed array to two dimensions is a plain matrix", {typed232}, Reshape({3, 4}), 0, Objs{plain34}},
      {"and back", {plain34}, Reshape({2, 3, 2}), 0, Objs{typed232}},
      {"a double typed array to three other dimensions", {typed232}, Reshape({3, 2, 2}), 0, Objs{typed322}},
      {"a complex typed array to a plain complex matrix",
       {{2, 9, 5, 65, 3, 1, 1, 2, Bits(1), Bits(2), Bits(-1), Bits(-2)}}, Reshape({1, 2}), 0,
       Objs{{1, 4, 2, Bits(1), Bits(2), Bits(-1), Bits(-2)}}},
      {"int8 2-by-3 to 3-by-2: same header size", {ints(1, {2, 3}, {bytes6})}, Reshape({3, 2}), 0,
       Objs{ints(1, {3, 2}, {bytes6})}},
      {"int8 to three dimensions: the elements move up one word", {ints(1, {2, 3}, {bytes6})}, Reshape({1, 2, 3}), 0,
       Objs{ints(1, {1, 2, 3}, {bytes6})}},
      {"int16 to a column: the elements move down", {ints(2, {1, 2, 3}, {0x0004000300020001, 0x00060005})},
       Reshape({6}), 0, Objs{ints(2, {6, 1}, {0x0004000300020001, 0x00060005})}},
      {"a character array stays one", {chars}, Reshape({3, 1}), 0, Objs{charColumn}},
      {"an empty matrix to (0, 3) stays 0x0", {Empty()}, Reshape({0, 3}), 0, Objs{Empty()}},
      {"a list goes to the cell reshape", {kList3}, Reshape({1, 3}), 0, Objs{Cell({1, 3}, {kR1, kR2, kR3})}},
      {"a product other than the count: 21", {m23}, Reshape({4, 2}), 21, std::nullopt},
      {"17 dimensions: 104", {m23}, Reshape(std::vector<int64_t>(17, 1)), 104, std::nullopt},
      {"null object: 46", {Null()}, Reshape({1, 1}), 46, std::nullopt},
      {"key: 46", {Key(kKeyA)}, Reshape({1, 1}), 46, std::nullopt},
      {"a header that does not fit: 3", {m23}, Reshape({1, 2, 3}), 3, std::nullopt, {4, -1}},
      {"a header that just fits", {m23}, Reshape({1, 2, 3}), 0,
       Objs{{2, 11, 5, 64, 3, 1, 2, 3, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}}, {5, -1}},
  });
}

// --- Exploding -------------------------------------------------------------------------------------------------

std::function<int(ZIAContext*)> Explode() {
  return [](ZIAContext* ctx) {
    // No valid count is negative, so a call that succeeds without writing the count shows up in
    // the reported value.
    int64_t count = -1;
    int code = ZIA_ExplodeList(ctx, &count);
    // A failure returns before Report puts the count on the stack, so a refused case is compared
    // with the stack just as the call left it.
    return code ? code : Report(ctx, {count});
  };
}

TEST(ZIACollection, ExplodeAndStructArrays) {
  const Obj s1 = Struct({{kKeyA, kR1}}), s2 = Struct({{kKeyA, kR2}});
  // Asked before the table is built, because the outcome for a list of several structures depends
  // on whether this routine is bound in the running program.
  const bool catBound = ZIABuiltinRoutineBound(ZIA_RT_MS_cat);
  // A vector, so that one more case can be added below. The elements take the place of the
  // collection, so three of them need only two new descriptors, and one free descriptor gives code
  // 1. A structure array of 3 elements with 2 fields yields 1 size vector + 3 * 2 values = 7
  // objects.
  std::vector<Case> cases = {
      {"a 2-by-2 cell array pushes 4 objects", {Cell({2, 2}, {kR1, kRow, Empty(), kR2})}, Explode(), 0,
       Objs{kR1, kRow, Empty(), kR2, Private(4)}},
      {"a list keeps its order", {kR3, kList3}, Explode(), 0, Objs{kR3, kR1, kR2, kR3, Private(3)}},
      {"a structure loses its keys", {kStructAB}, Explode(), 0, Objs{kR1, kR2, Private(2)}},
      {"a structure array gives its size vector, then every field value", {kStructs13}, Explode(), 0,
       Objs{SizeVectorObj({1, 3, 2}), kR1, kR2, kR3, kRow, Empty(), Null(), Private(7)}},
      {"an empty list pushes nothing", {kR1, List({})}, Explode(), 0, Objs{kR1, Private(0)}},
      {"nested collections come out whole", {List({kList3, kR1})}, Explode(), 0, Objs{kList3, kR1, Private(2)}},
      {"a matrix: 46", {kRow}, Explode(), 46, std::nullopt},
      {"3 elements need 2 more descriptors: 1", {kList3}, Explode(), 1, std::nullopt, {-1, 1}},
      {"list to struct array: empty list gives an empty structure", {List({})}, ZIA_ListToStructArray, 0,
       Objs{{4, 0, 1}}},
      {"one structure is that structure", {List({s1})}, ZIA_ListToStructArray, 0, Objs{s1}},
      {"a 1-by-1 cell of a structure", {Cell({1, 1}, {s2})}, ZIA_ListToStructArray, 0, Objs{s2}},
      {"an element that is no structure: 46", {List({s1, kR1})}, ZIA_ListToStructArray, 46, std::nullopt},
      {"a structure array is no list: 46", {kStructs13}, ZIA_ListToStructArray, 46, std::nullopt},
      {"a matrix: 46", {kRow}, ZIA_ListToStructArray, 46, std::nullopt},
  };
  // Code 121 comes after the list has been taken apart, so the expected stack holds s1 and s2 and
  // no list, unlike the 46 cases, which leave their input alone. With the routine bound, this
  // table has no case for several structures.
  if (!catBound) {
    // Without the array library's concatenation the structures are left exploded.
    cases.push_back({"several structures need the concatenation: 121", {List({s1, s2})}, ZIA_ListToStructArray,
                     121, Objs{s1, s2}});
  }
  RunCases(cases);
}

// Copies of the elements above the collection, the first on top: the stack of a copy exploded and reversed.
std::function<int(ZIAContext*)> ElementsFirstOnTop() {
  return [](ZIAContext* ctx) {
    int64_t count = -1;
    // The collection itself stays on the stack below the copies, whereas ZIA_ExplodeList uses it
    // up.
    int code = ZIAPushElementsFirstOnTop(ctx, &count);
    return code ? code : Report(ctx, {count});
  };
}

TEST(ZIACollection, ElementsFirstOnTop) {
  // Four different elements, so that a wrong order among the copies cannot go unnoticed.
  const Obj cell22 = Cell({2, 2}, {kR1, kRow, Empty(), kR2});
  const Obj nested = List({kList3, kR1});
  // The copies go on in reverse: for the list 1, 2, 3 the stack gets 3, 2, 1, with element 1 next
  // to the reported count. The size vector of a structure array is the first element of its
  // payload and so ends up above the field values. The copies need a descriptor each and their
  // data words, here 3 and 3. The last case allows 4 descriptors, since the count object pushed by
  // Report takes one as well.
  RunCases({
      {"a 2-by-2 cell array: 4 copies, no size vector", {cell22}, ElementsFirstOnTop(), 0,
       Objs{cell22, kR2, Empty(), kRow, kR1, Private(4)}},
      {"a list over another object", {kR3, kList3}, ElementsFirstOnTop(), 0,
       Objs{kR3, kList3, kR3, kR2, kR1, Private(3)}},
      {"a structure: its field values without keys", {kStructAB}, ElementsFirstOnTop(), 0,
       Objs{kStructAB, kR2, kR1, Private(2)}},
      {"a structure array: its size vector deepest", {kStructs13}, ElementsFirstOnTop(), 0,
       Objs{kStructs13, Null(), Empty(), kRow, kR3, kR2, kR1, SizeVectorObj({1, 3, 2}), Private(7)}},
      {"an empty list pushes nothing", {kR1, List({})}, ElementsFirstOnTop(), 0, Objs{kR1, List({}), Private(0)}},
      {"nested collections come out whole", {nested}, ElementsFirstOnTop(), 0,
       Objs{nested, kR1, kList3, Private(2)}},
      {"a matrix: 46", {kRow}, ElementsFirstOnTop(), 46, std::nullopt},
      {"3 elements need 3 descriptors: 1", {kList3}, ElementsFirstOnTop(), 1, std::nullopt, {-1, 2}},
      {"3 scalars need 3 data words: 3", {kList3}, ElementsFirstOnTop(), 3, std::nullopt, {2, -1}},
      {"exactly the room they need", {kList3}, ElementsFirstOnTop(), 0, Objs{kList3, kR3, kR2, kR1, Private(3)},
       {3, 4}},
  });
}

}  // namespace
