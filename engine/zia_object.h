// Objects: collections whose kind word, read unsigned, is above 4 (a class key or a class code). Their payload
// is laid out like a structure's; embedded parents come first, each an element that is an object whose
// element key equals its own kind word (keyless elements never count as parents).
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// Finds the part of class classKey in an object (its own class: the whole payload, offset 0; otherwise an
// embedded parent at any depth, searched depth first). Offsets and sizes are in words within the payload.
// 0 found; 39 not found; 46 for an object of class 0; 3 when the parent tree is deeper than the search holds.
int ZIAFindObjectParent(ZIAContext* ctx, const int64_t* payload, int64_t nWords, int64_t objectClass,
                        int64_t classKey, int64_t* outWordOffset, int64_t* outWords);

// True for an element header that is an embedded parent.
bool ZIAIsParentElement(const int64_t* element);
