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
