// Stored values: growing an element of a value kept in the variable heap, rewriting a stored collection
// as a larger cell or structure array, and viewing stored arrays in place.
//
// A stored value is a value block of the variable heap in element form (kind flags, payload words, kind
// word, key 0, payload). An element inside it is named by its position: the word offset of its header
// from the start of the block (0 = the whole value). Every collection's payload size is the sum of its
// elements' sizes (header + payload), so growing one element grows every element that encloses it.
// Pointers into the heap handed out here are valid until the next allocation in the heap.
#pragma once
#include "engine/zia_vars.h"

// The block a local slot holds after a global or persistent declaration: a value block {8, 7, 0, 0} whose
// payload has the layout of ZIAVarRef with reference kind 1 and the function-table entry as its holder.
struct ZIAGlobalLink {
  int64_t assign;       // 0
  int64_t refKind;      // ZIA_REF_KIND_LINK
  int64_t entryIndex;   // function-table entry of the shared variable
  int64_t root;         // unused (0)
  int64_t position;     // unused (0)
  int64_t placeholder;  // unused (0)
  int64_t slot;
};
static_assert(sizeof(ZIAGlobalLink) == sizeof(ZIAVarRef));
static_assert(offsetof(ZIAGlobalLink, refKind) == offsetof(ZIAVarRef, refKind));
static_assert(offsetof(ZIAGlobalLink, entryIndex) == offsetof(ZIAVarRef, holder));
static_assert(offsetof(ZIAGlobalLink, slot) == offsetof(ZIAVarRef, slot));
static_assert(offsetof(ZIAVarRef, assign) == 0 && offsetof(ZIAVarRef, refKind) == 8 &&
              offsetof(ZIAVarRef, root) == 24 && offsetof(ZIAVarRef, position) == 32 &&
              offsetof(ZIAVarRef, placeholder) == 40);

// A reference's payload words are read and written as a copy (nothing is constructed in the block).
inline ZIAVarRef ZIALoadVarRef(const int64_t* payload) {
  ZIAVarRef r;
  std::memcpy(&r, payload, sizeof r);
  return r;
}
inline void ZIAStoreVarRef(int64_t* payload, const ZIAVarRef& r) { std::memcpy(payload, &r, sizeof r); }

// The holder word a reference names: a frame slot (kind 2, the holder its offset in the descriptor stack) or
// the value word of a global or persistent variable's function-table entry (kind 1, the holder the entry's
// index: the table and the stacks move apart, a saved state keeps them apart).
inline int64_t* ZIAVarRefHolder(ZIAContext* ctx, const ZIAVarRef& r) {
  return r.refKind == ZIA_REF_KIND_LINK ? ZIASharedValueWord(ctx, r.holder) : ZIADescStack(ctx) + r.holder;
}
inline int64_t ZIAHolderOffset(ZIAContext* ctx, const int64_t* holder) { return holder - ZIADescStack(ctx); }
// Header of the element a reference designates.
inline int64_t* ZIAVarRefElement(ZIAContext* ctx, const ZIAVarRef& r) { return ZIAVarMem(ctx) + r.root + r.position; }

// The variable the assignment reference at stack depth `depth` designates keeps a block of its own before the
// chain writes it: a block shared since the reference was made (a function called for an index may have
// taken it) is copied, and the reference follows. 5 when the heap has no room (nothing changed).
int ZIAOwnReferencedBlock(ZIAContext* ctx, int64_t depth);

// Opens nWords zeroed words at word `split` of the value block at *holder, whose first totalWords words are
// its value (the words from split on move up). In place when the heap block has the spare room; otherwise
// the value moves to a new block, with spare room of half its new size after a small growth (so that growing
// by steps costs linear time in all), exactly its size when that does not fit; *holder follows. 5 when the
// heap has no block large enough (the value and the holder unchanged). Gives the block's words. `zeros`, when
// given, names words at or after split that are zero: in place, those are not moved. The caller sees to the
// walk memos of the block (ZIAWalkMemosCarry or ZIAWalkMemosForget).
struct ZIAEmptyRun;
int ZIAOpenValueBlockWords(ZIAContext* ctx, int64_t* holder, int64_t totalWords, int64_t split, int64_t nWords,
                           int64_t** outBlock, const ZIAEmptyRun* zeros = nullptr);
// Makes the value block at *holder, whose first totalWords words are its value, able to take nWords more
// words in place (moving it to a larger block, with spare room as above, when it cannot); *holder follows.
// 5 when the heap has no block large enough (the value and the holder unchanged).
int ZIAReserveValueBlockWords(ZIAContext* ctx, int64_t* holder, int64_t totalWords, int64_t nWords);
// The same for a value block that may hold an open gap or elements set aside (ZIAOpenGap), which stay: usedWords
// are the block's words in use (the value's, and the gap's inside it), nWords the words wanted after them (for
// elements set aside, the room their return takes too). The gap and the walk memos follow a block that moves.
int ZIAReserveBesideStoreGap(ZIAContext* ctx, int64_t* holder, int64_t usedWords, int64_t nWords);
// Reallocates the stored value whose block index *holder holds with nWords more words inserted at the end
// of the payload of the element at `position`; every enclosing element's payload size grows by nWords.
// The new words are zero; *outInserted (may be null) points at them. 5 when the heap has no block large
// enough (the stored value and the holder unchanged).
int ResizeElement(ZIAContext* ctx, int64_t* holder, int64_t position, int64_t nWords, int64_t** outInserted);

// Walk memos (where walks last found elements of stored collections) across a change of the value block at
// oldRoot that moved it to newRoot and left every word up to keepThrough in place: memos made at stampBefore
// of elements up to keepThrough move on to the current stamp, the others of that block are dropped, but those
// from keepFrom on (words the caller has shifted the memos of already, ZIAWalkMemosShift).
void ZIAWalkMemosCarry(const ZIAContext* ctx, int64_t stampBefore, int64_t oldRoot, int64_t newRoot,
                       int64_t keepThrough, int64_t keepFrom = INT64_MAX);
// The collection in the value block at root (block) whose payload holds the element at `position` directly,
// found from a current walk memo of an element at or shortly before it; -1 when no memo shows it.
int64_t ZIAWalkMemoParent(const ZIAContext* ctx, const int64_t* block, int64_t root, int64_t position);

// The element `ordinal` (counted from the first after any size vector) of the collection at word coll of the value
// block at root lies at word pos: what the next walk into that collection starts from.
void ZIAWalkMemoRemember(const ZIAContext* ctx, int64_t root, int64_t coll, int64_t ordinal, int64_t pos);

// Elements passed by the walks into stored values and words moved to open room in them, on this thread: what
// tests count to see that stores into a collection cost no more than the element they write.
inline thread_local int64_t ZIAStoredWork = 0;

// A run of empty elements (four zero words each: the cells of a cell array not yet stored), words [from, to)
// of a value block; none when from == to. A store into an element before or among them opens words without
// moving them. Known while the walk memos are, and while its ends still lie in the value at block (the value
// block at root) as empty headers.
struct ZIAEmptyRun {
  int64_t from = -1, to = -1;
};
bool ZIAEmptyRunKnown(const ZIAContext* ctx, const int64_t* block, int64_t root, ZIAEmptyRun* out);
// What every write of a stored element tells the memos, whoever writes: the element at `position` (words
// [position, oldEnd) of the value block at oldRoot, now at newRoot) changed by delta words and its words are the
// writer's; the words before it stayed, those after it moved by delta. Walk memos carry over as
// ZIAWalkMemosCarry says (keepFrom: the memos of the words after the element, shifted by the writer); the run of
// empty elements known before the write (from < 0: none known) keeps what lies outside the element.
void ZIAStoredElementWritten(const ZIAContext* ctx, int64_t stampBefore, int64_t oldRoot, int64_t newRoot,
                             int64_t position, int64_t oldEnd, int64_t delta, ZIAEmptyRun run,
                             int64_t keepFrom = INT64_MAX);

// A gap in a stored cell or structure array (ZIAOpenGap, engine/zia_heap.h): spare words between two elements of
// the top collection of a value a local variable holds, part of no element (the value's sizes leave them out).
// Elements stored in order, or in reverse order, into a preallocated collection then move only the element
// stored and the gap, not every element after it: ZIAResizeStoredElement opens one (only while ZIAGapScope names
// the engine: the interpreter's final stores of assignment chains) and grows or shrinks elements into it, and the
// chain's steps into the collection walk past it and move it to just after the element they reach. Nothing else
// may read the block while a gap is open, and nothing else does before the interpreter closes it: before an
// instruction that reads the variable (or any slot holding that block), leaves its frame (the return of the frame
// whose slot holds it, an error, a thread switch, notifications) or reaches variables by name (those routines
// close it themselves: ZIAGetLocalVar and the rest), and when it returns to the host; the primitives that rewrite
// a value close it first, and a free of the block drops it. Calls of user functions and built-ins on their inputs
// leave it open. A store that shrinks such an element opens one of the words it gives up. (The host's abort poll
// reads no variables: the host refuses engine calls while it runs.)
inline thread_local const ZIAContext* ZIAGapScope = nullptr;
// Gaps opened on this thread: what tests count to see that the stores they make leave gaps.
inline thread_local int64_t ZIAStoreGapsOpened = 0;
// Closes the open gap: the words after it move down over it.
void ZIACloseStoreGapNow();
inline void ZIACloseStoreGap() {
  if (ZIAStoreGapOpen()) ZIACloseStoreGapNow();
}
inline bool ZIAStoreGapIn(const ZIAContext* ctx, int64_t root) {
  return ZIAOpenGap.words && ZIAOpenGap.root == root && ZIAOpenGap.ctx == ctx;
}
inline bool ZIAStoreAsideIn(const ZIAContext* ctx, int64_t root) {
  return ZIAOpenGap.aside && ZIAOpenGap.root == root && ZIAOpenGap.ctx == ctx;
}
inline void ZIACloseStoreGapOf(const ZIAContext* ctx, int64_t root) {
  if (ZIAStoreGapOpen() && ZIAOpenGap.root == root && ZIAOpenGap.ctx == ctx) ZIACloseStoreGapNow();
}
// At the return of the frame at descriptor-stack word `position`: the gap closes when that frame (or one above it)
// holds its value; a callee's return leaves its caller's gap open.
inline void ZIACloseStoreGapAtReturn(const ZIAContext* ctx, int64_t position) {
  if (ZIAStoreGapOpen() && ZIAOpenGap.ctx == ctx && ZIAOpenGap.holderAt > position) ZIACloseStoreGapNow();
}

// Elements set aside (ZIAOpenGap.aside): stores in any order into the direct elements of a local variable's cell or
// structure array, each of which would move many words, keep the new elements in blocks of their own and leave
// the value's block as it was, so that no store moves more than its own element. The index block holds the
// offsets of the asideCount elements from the first after the size vector, and the end (asideCount + 1 words),
// then each element's block (0: none set aside). Closing the gap puts them in place in one pass over the value;
// the value's block holds room for them all the while, so that this never fails.
// Whether the chain's step now carried out is its last before its store (the interpreter's assignChain follows).
inline thread_local bool ZIAChainStepLast = false;
// Whether the chain's step now carried out is a read of one element that the next instruction (derefChain) takes.
inline thread_local bool ZIAChainStepReads = false;
// Element moves of a gap over many words (what makes elements go aside).
inline thread_local int64_t ZIAFarGapMoves = 0;
// Sets the elements of the collection at word coll of the value block at root aside: count direct elements from
// `first` (a word offset). False (nothing changed) when the heap has no room for the index.
bool ZIAStoreAsideOpen(ZIAContext* ctx, int64_t root, int64_t holderAt, int64_t coll, int64_t first,
                       int64_t count);
// The element `ordinal` of the open aside takes the value (desc, payload): its key stays. *holder (the variable's
// slot) follows the block when it must grow. 5 when the heap has no room (nothing changed).
int ZIAStoreAsideElement(ZIAContext* ctx, int64_t* holder, int64_t ordinal, const int64_t* desc,
                         const int64_t* payload);
// The element `ordinal` of the open aside as it is now: set aside, or in the value's block.
const int64_t* ZIAStoreAsideCurrent(int64_t ordinal);
// When the elements set aside take more than an eighth of the value's words, they come back in place (the index
// takes their new places, the arena empties) and the next ones go aside anew: what the value holds aside stays a
// fraction of its size, and each pass over the value comes after stores of an eighth of it. Only while no
// reference into the value's elements exists (the chain's step into the collection, before it reaches an
// element); nothing moves but the collection's elements, and nothing is allocated.
constexpr int64_t kAsideRenewShare = 8, kAsideRenewMinWords = 4096;
bool ZIAStoreAsideRenewDue(const ZIAContext* ctx);
void ZIAStoreAsideRenew(ZIAContext* ctx);
// Where the element `ordinal` of the open aside lies once the elements come back (a word offset in the block).
int64_t ZIAStoreAsideFlushFor(int64_t ordinal);
// Moves the open gap of the value block at `block` to start at word `to`, an element boundary before it or one
// after its end (a walk memo of an element that moves moves with it).
void ZIAStoreGapMove(int64_t* block, int64_t to);
// Whether a gap may open now (false for a while after gaps that served too few stores).
bool ZIAStoreGapMayOpen();
// Walk memos of the elements and collections at words [from, to) of the value block at root move by delta.
void ZIAWalkMemosShift(const ZIAContext* ctx, int64_t root, int64_t from, int64_t to, int64_t delta);
// Walk memos of the elements and collections at words [from, to) of the value block at root are dropped (words
// a writer rewrites).
void ZIAWalkMemosDrop(const ZIAContext* ctx, int64_t root, int64_t from, int64_t to);

// A list of at least this many elements that an assignment chain grows by one position becomes a row cell
// array: a list's length is known only by walking its elements, a cell array's from its size vector.
constexpr int64_t ZIA_LIST_GROWTH_LIMIT = 1024;

// Rewrites the element a reference designates (a list, structure, cell or structure array of oldDims and
// fieldCount fields per array element, -1 for lists and cell arrays) as a cell array (fieldCount -1) or
// structure array of newDims, each at least the old size in every dimension. Old elements keep their
// subscripts; new cells are empty arrays, new structure-array elements get every field of the first old
// element, in order, set to the empty array. ref->root follows the reallocated block.
// 1, 3 no room for the temporary value; 5 heap full; 12 an empty structure array (no element to take
// field names from), shrinking dimensions or an element count that does not match the dimensions.
// Nothing changes on failure.
int ExpandCellArrayVar(ZIAContext* ctx, ZIAVarRef* ref, int64_t oldNDims, const int64_t* oldDims,
                       int64_t fieldCount, int64_t newNDims, const int64_t* newDims);

// True when ExpandCellArrayVar grows the element (a cell or structure array) only by adding elements after its
// last one and writing new dimensions into its size vector: every other word of its payload stays.
bool ZIACellGrowthAppends(const int64_t* element, bool structs, int64_t oldNDims, const int64_t* oldDims,
                          int64_t newNDims, const int64_t* newDims);

// In-place view of a stored double array (plain matrix, or N-d of element type 64/65): dimensions
// (outDims: room for 16), real and imaginary data (null when real). 35 for anything else, nothing written.
int GetArrayEl(int64_t* element, int64_t* outNDims, int64_t* outDims, double** outRe, double** outIm);
// In-place view of a stored integer, character or logical array: width in bytes and signedness from its
// element type. 35 for anything else, nothing written.
int GetIntArrayEl(int64_t* element, int64_t* outNDims, int64_t* outDims, int64_t* outWidthBytes,
                  bool* outUnsigned, void** outData);
// Elements in a stored collection element's payload (a size vector counts as one).
int64_t ZIAGetListElLength(const int64_t* element);
