// Assignment chains: storing into part of a variable through a variable reference.
//
// A chain pushes the value, then a reference to the variable (refVarForAssign), moves the reference down
// fields and elements, and ends with assignChain (replace the designated element) or assignChainIndex
// (assign to, or delete, the elements an index selects). The variable's value block is rewritten in place
// when sizes allow and reallocated once otherwise; every enclosing element's payload size follows.
#pragma once
#include "engine/zia_access.h"

// assignChain, stack [value, reference]: the designated element takes the value (its key kept).
// 44 a value sequence in the reference's place, 12 anything else; 5 no room to grow the variable.
int MS_setvaluetovarref(ZIAContext* ctx);

// assignChainIndex, stack [value, reference, indices]: assigns the value to the selected elements of the
// designated array, list or cell array, or deletes them when the value has no element.
int MS_setvaluesubsfromvarref(ZIAContext* ctx, int64_t count, uint32_t colonMask);

// Gives the element a reference designates a payload of nWords words, keeping the first min(old, new)
// payload words and the words after it; every enclosing element's size follows. Growth reallocates the
// block (5 when the heap is full, nothing changed) and updates the holder and ref->root; shrinking gives
// the freed tail of the block back as a free block. *outElement (may be null) gets the element's header.
int ZIAResizeStoredElement(ZIAContext* ctx, ZIAVarRef* ref, int64_t nWords, int64_t** outElement);

// --- Undo of abandoned chains -------------------------------------------------------------------------------
// The first change a chain makes to what the variable held before the statement (creating the variable,
// adding elements or a field, rewriting a container) is recorded after the reference's seven payload words,
// so that an error abandoning the statement puts the variable back exactly. Later steps change only what
// that first change made. A reference with a record is longer than ZIA_VARREF_WORDS; the record goes with it.
enum ZIAChainRecordWord : int {
  ZIA_CHAIN_RECORD_KIND = 0,      // ZIA_CHAIN_UNDO_*
  ZIA_CHAIN_RECORD_POSITION = 1,  // created variable: the holder's old word; element: its position
  ZIA_CHAIN_RECORD_SAVED = 2,     // element: payload words kept in the record (from the payload's start)
  ZIA_CHAIN_RECORD_HEADER = 3,    // element: its four header words, then the kept payload words
  ZIA_CHAIN_RECORD_WORDS = ZIA_CHAIN_RECORD_HEADER + ZIA_ELEMENT_HEADER_WORDS,
};
constexpr int64_t ZIA_CHAIN_UNDO_NONE = 0;      // undone already
constexpr int64_t ZIA_CHAIN_UNDO_CREATED = 1;   // the chain created the variable
constexpr int64_t ZIA_CHAIN_UNDO_ELEMENT = 2;   // the chain changed the element at a position

// True when the reference at depth carries a record (its chain changed the variable already).
bool ZIAChainRecorded(ZIAContext* ctx, int64_t depth);
// Records, before the chain changes it, the element at `position` of the variable of the reference at depth:
// its header and its first savedWords payload words (0 when the change only adds words at the payload's end;
// all of them when it rewrites the element). Nothing when the chain has a record. 3 no stack room (nothing
// changed).
int ZIARecordChainChange(ZIAContext* ctx, int64_t depth, int64_t position, int64_t savedWords);
// Puts back the variables of the chains an error abandons, before the error is offered to a handler: the
// chains in the frames the handler (or, without one, the end of the run) leaves, and those above the
// handler's kept values in its own frame. Shrinking only: never fails.
void ZIAUndoAbandonedChains(ZIAContext* ctx, bool securityViolation);
// Puts back the variables of the chains among the values above the frame at `position` (every value of the
// stacks when position is -1), before they are dropped unfinished. Shrinking only: never fails.
void ZIAUndoChainsAbove(ZIAContext* ctx, int64_t position);
