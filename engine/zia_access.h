// Variable access chains and extraction: references into stored variables, field access, brace and
// parenthesis indexing of values and of references, and reading through a reference.
//
// Stack conventions: the indices of an index step are the top m objects (m = positions minus colons, the
// last position on top) with the indexed value or reference directly below them. A reference is a stack
// object {8, 7, 0} whose payload is a ZIAVarRef; it lives within one statement.
#pragma once
#include "engine/zia_stored.h"

// refVar (assign 0) and refVarForAssign (assign 1): pushes a reference on the variable of the slot. An
// undefined variable gives ZIA_ERR_UNDEF_VAR without a message when reading; for an assignment it becomes an empty list
// placeholder. 2, 4 no room for the reference; 5 heap full.
int MS_pushvarref(ZIAContext* ctx, int64_t slot, int64_t assign);

// getField: field `keyId` of the structure on top (or moves the reference on top to it; on an assignment
// chain a missing field is created as an empty-list placeholder). A structure array gives a value
// sequence of the field's values. classKey is the running method's class (0 outside methods).
// 37, 39, 42, 47; 1, 3 no room; 5 heap full.
int MS_extractfield(ZIAContext* ctx, int64_t keyId, int64_t classKey);
// getDynField: [value, name] -> field value; the name is a character array. The stack is as found on failure.
int MS_extractindfield(ZIAContext* ctx, int64_t classKey);
// indexParen on a value: numeric, char and logical arrays give their selection; lists, structures, cell and
// structure arrays give the collection of the selected elements. With callFlag and no colon, an inline
// function or function reference is called with the indices as its arguments and nOut outputs (names
// resolve from `library`): the callee gets a frame and the program counter moves, so the caller saves it
// before and reloads it after. 47 for other values; 126, 127 output counts other than 1 and -1.
int MS_extractmat(ZIAContext* ctx, int64_t count, uint32_t colonMask, int64_t callFlag, int64_t library,
                  int64_t nOut);
// indexBrace (kind 0) and indexParenField (kind 1, field keyId) on a value or a reference. Scalar indices
// move a reference (growing the collection on an assignment chain); ranges, masks and colons read the
// selection as a value sequence. 29, 32, 34, 38, 47, 12; 1, 3, 5.
int MS_extractarrayel(ZIAContext* ctx, int64_t kind, int64_t count, uint32_t colonMask, int64_t keyId);
// indexParenDynField: [value, indices, name] -> field value(s).
int MS_extractarrayelind(ZIAContext* ctx, int64_t count, uint32_t colonMask);
// derefChain: a reference on top is replaced by a copy of the element it designates; any other value stays.
int MS_getvaluefromvarref(ZIAContext* ctx);
// derefChainIndex: [reference, indices] -> selection of the designated element, read in place (arrays) or
// from its elements (lists and cell arrays). nOut 0 drops the selection. A value instead of a reference is
// indexed as by MS_extractmat. A designated function value is copied out and called as by MS_extractmat.
int MS_getvaluesubsfromvarref(ZIAContext* ctx, int64_t library, int64_t count, uint32_t colonMask, int64_t nOut);

// Class of the object at depth (its kind word, class keys included), 0 for other values; through a
// reference, the kind word of the designated element when it is a collection.
int64_t ZIAGetObjectClass(ZIAContext* ctx, int64_t depth);
// Kind word of the value at depth; through a reference, the binary tag of the designated element (0 when
// it is no binary object).
int64_t ZIAGetBinaryTag(ZIAContext* ctx, int64_t depth);
