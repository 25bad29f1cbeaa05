// Collections on the stacks (lists, structures, cell arrays, structure arrays, value sequences, objects) and
// the named-argument protocol. A collection's payload is its elements one after another, each a
// ZIAElementHeader (the element's descriptor words and its key id) followed by the element's payload.
// Cell and structure arrays start with a size vector element: a one-row int64 array of the dimensions (a
// structure array's last entry is its field count).
//
// Everything here works in place on the stacks; pointers handed out stay valid until the stacks change
// below them or the block moves.
#pragma once
#include "engine/zia_value.h"

constexpr int64_t ZIA_MAX_DIMS = 16;  // dimensions of a reshaped or new cell array

// Kind filters of ZIAGetCellArrayOrStruct: lists and cell arrays, structures and structure arrays, or any of
// the four (any other character).
constexpr char ZIA_FILTER_CELL = 'c';
constexpr char ZIA_FILTER_STRUCT = 's';
constexpr char ZIA_FILTER_ANY = 0;

// Words of a size vector element of nEntries entries: its header, the int64 array header (type, 2
// dimensions, 1, nEntries), then the entries.
constexpr int64_t ZIASizeVectorWords(int64_t nEntries) {
  return ZIA_ELEMENT_HEADER_WORDS + ZIA_ARRAY_HEADER_WORDS + 2 + nEntries;
}
// Writes a size vector element (key 0) at `at` with the dimensions and, when fieldCount >= 0, the field count.
void ZIAWriteSizeVector(int64_t* at, const int64_t* dims, int64_t nDims, int64_t fieldCount);

// --- Building (all act on the top of the stack) -------------------------------------------------------------

int ZIA_PushEmptyList(ZIAContext* ctx);
int ZIA_PushEmptyStruct(ZIAContext* ctx);
// A structure array of the dimensions (two at least; trailing ones past the second dropped) without fields: its
// elements hold no words, so the dimensions alone count them, and one of 0 leaves none (the array a deletion
// of every element leaves, which a store fills again from its first element).
int ZIAPushFieldlessStructArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims);
// Moves the top n objects, the deepest first, into a new list, or a structure whose elements all carry the
// key of `name` (length -1: NUL-terminated). With append they become the last elements of the collection
// below them; when that is no collection the result is ZIA_ERR_BAD_ARG and the n objects are gone.
int ZIA_MakeList(ZIAContext* ctx, int64_t n, bool append, const char* name, int64_t nameLength);
int ZIA_AppendListItem(ZIAContext* ctx);
// The top object becomes the last element of the collection below, named keyId (no check for an existing
// field of that key). 108, with the top object gone, when the object below is no collection.
int ZIA_AddField(ZIAContext* ctx, int64_t keyId);
// Replaces the value of field (an element header directly inside the payload of the structure at structDepth)
// by the top object, in place: the field keeps its place and key, the objects between the structure and the
// top are dropped, the structure ends on top. Needs no room. Sizes of elements enclosing the field inside the
// structure (an object's parents) are the caller's to adjust.
void ZIAReplaceFieldFromTop(ZIAContext* ctx, int64_t structDepth, int64_t* field);
// A cell array of empty matrices; one dimension n means n-by-n, none means 1-by-1.
int ZIA_PushNewCellArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims);
// New dimensions for the top list, structure, cell or structure array; null dimensions turn a cell array
// back into a list and a structure array into a column. 46 for anything else.
int ZIA_ReshapeCellArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims);
// New dimensions for the top array keeping its storage order; null dimensions make a column. Collections
// go to ZIA_ReshapeCellArray.
int ZIA_ReshapeArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims);
// Replaces the top list or cell array of structures by one structure, or by their vertical concatenation.
int ZIA_ListToStructArray(ZIAContext* ctx);
// Replaces the top collection by its elements (a cell array without its size vector); keys are lost.
int ZIA_ExplodeList(ZIAContext* ctx, int64_t* outCount);
// Pushes copies of the elements of the top collection above it, the first element on top, the collection
// staying under them: the stack of ZIA_PickObjects(0, 1), ZIA_ExplodeList and ZIA_SwapObjects of the count, in
// one pass over the elements. 1 or 3, with nothing pushed, when the stacks lack room.
int ZIAPushElementsFirstOnTop(ZIAContext* ctx, int64_t* outCount);
// Expands every value sequence among the top *n objects into its elements, in place and in order; *n becomes
// the new count.
int ZIAExpandSequences(ZIAContext* ctx, int64_t* n);

// --- Reading (the collection stays) -------------------------------------------------------------------------

// Any collection: element count and first element header, a cell or structure array's size vector included.
int ZIA_GetList(ZIAContext* ctx, int64_t depth, int64_t* outCount, int64_t** outFirst);
// Decodes a collection of kind 0 to 3 given by its descriptor (or element header) and payload. Lists and
// structures report one dimension in two words: (1, n) or (0, 0) for a list, (1, 1) for a structure.
// outDims needs room for max(2, number of dimensions) words. The field count is -1 for lists and cell
// arrays; outFirst is the first element after the size vector.
int ZIAGetCellArrayOrStructFromData(const int64_t* desc, int64_t* payload, char filter, int64_t* outNDims,
                                    int64_t* outDims, int64_t* outCount, int64_t* outFieldCount,
                                    int64_t** outFirst);
int ZIAGetCellArrayOrStruct(ZIAContext* ctx, int64_t depth, char filter, int64_t* outNDims, int64_t* outDims,
                            int64_t* outCount, int64_t* outFieldCount, int64_t** outFirst);
int ZIA_GetCellArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                     int64_t** outFirst);
// Element i (from 1) of a list or cell array; a structure for i = 1; a new structure of the fields of array
// element i of a structure array.
int ZIA_PushElFromList(ZIAContext* ctx, int64_t depth, int64_t i);
int ZIA_PushFieldFromStruct(ZIAContext* ctx, int64_t depth, int64_t keyId);
int ZIA_PushFieldFromStructArray(ZIAContext* ctx, int64_t depth, int64_t i, int64_t keyId);
int ZIA_GetFieldKey(ZIAContext* ctx, int64_t depth, int64_t i, int64_t* outKeyId);
// Null and 0 for a field without key.
int ZIA_GetFieldName(ZIAContext* ctx, int64_t depth, int64_t i, const char** outChars, int64_t* outLength);

bool ZIA_IsListOrCellArray(ZIAContext* ctx, int64_t depth);
bool ZIA_IsStruct(ZIAContext* ctx, int64_t depth);
bool ZIA_IsObject(ZIAContext* ctx, int64_t depth);

// --- Named arguments ----------------------------------------------------------------------------------------
// Among the top n objects (the arguments, first deepest) a named argument is a key object followed, one
// depth nearer the top, by its value. Key 0 never matches.

int64_t ZIA_CountNamedArguments(ZIAContext* ctx, int64_t n);
// Depth of the value of the deepest named argument with that key, or -1.
int64_t ZIA_FindNamedArgument(ZIAContext* ctx, int64_t n, int64_t keyId);
// Read the value, then remove key and value and lower *n by 2; 130 when absent; a reading error leaves the
// arguments as they were.
int ZIA_PopRealNamedArgument(ZIAContext* ctx, int64_t* n, int64_t keyId, double* outValue);
int ZIA_PopIntNamedArgument(ZIAContext* ctx, int64_t* n, int64_t keyId, bool nonNegative, int64_t* outValue);
int ZIA_PopBooleanNamedArgument(ZIAContext* ctx, int64_t* n, int64_t keyId, uint8_t* outTruth);
// Moves every key/value pair above the positional arguments, keeping the order within each group; gives the
// number of pairs at the top.
int64_t ZIA_BringNamedArgumentsToTop(ZIAContext* ctx, int64_t n);

// --- Binary tags ---------------------------------------------------------------------------------------------

// Name of the extension row an extension data tag (9 + 128 module + |class id|) belongs to, without a
// leading '^'; null when no row matches. Points into the row: valid while the module is registered and
// the block does not move.
const char* ZIAGetBinaryTagName(ZIAContext* ctx, int64_t tag);

// --- Element positions ---------------------------------------------------------------------------------------
// Built-ins that rearrange collections rearrange an int64 array of element positions instead: word indexes
// into the data stack of element headers (absolute), or word offsets from the collection's first element
// after its size vector (relative). A structure element's position is that of its first field.

// Pushes the positions of the elements of the collection at depth as an int64 array of its dimensions (a
// list 1-by-n, 0x0 when empty; a structure 1x1). 46 for anything else; 1, 3.
int ZIAMakeCellOffsetArray(ZIAContext* ctx, int64_t depth, bool absolute);
// Pushes a new collection of the position array's dimensions (at posDepth) holding copies of the designated
// elements: with srcDepth >= 0 positions are relative to that collection, which also gives the field count;
// with srcDepth -1 they are absolute and fieldCount tells (-1: cell array, else structure array of that
// many fields per element). One structure element gives a structure; no element gives an empty list, or,
// like no field, a structure without fields. 1, 3.
int ZIANewCellArrayFromOffsets(ZIAContext* ctx, int64_t srcDepth, int64_t posDepth, int64_t fieldCount);
