// Classes and objects: class names of values, the class built-ins, the search of embedded parents and the
// resolution of a called name to a method of the dominant object argument.
//
// An object is a collection whose kind word, read unsigned, is above 4: a class key (negative) or a class
// code. Its payload is laid out like a structure's; embedded parents come first, each an element that is an
// object whose element key equals its own kind word.
#pragma once
#include "engine/zia_base.h"
#include "engine/zia_object.h"

struct ZIAContext;

// Class name of the value at depth: points at the key pool or at a static name; null (length 0) when the
// value has none. A reference, void, a key or a private value is "binary".
void ZIAGetClass(ZIAContext* ctx, int64_t depth, const char** outName, int64_t* outLength);

// Method `name` of the dominant object among the nIn inputs on top of the stack (the first object, deepest
// first), or of one of its parents, visible from `library`. Gives the function index (-1 when none) and the
// class key the method runs as.
int64_t ZIAFindMethodForArgs(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library, int64_t nIn,
                             int64_t* outClassKey);

// Built-ins; they take their inputs from the top of the stack and leave their result there.
int MS_class(ZIAContext* ctx, int64_t nIn);
int MS_isobject(ZIAContext* ctx);
int MS_isnull(ZIAContext* ctx);
int MS_isa(ZIAContext* ctx);
int MS_superclasses(ZIAContext* ctx);
int MS_methods(ZIAContext* ctx, int64_t nOut);
// inferiorto (superior false) and superiorto: inside a method, records that its class yields to (or beats) the
// nIn named classes when objects meet in a call; 134 outside methods, 47 for object arguments, 207, 6.
int MS_inferiorto(ZIAContext* ctx, bool superior, int64_t nIn);

// Binds the class built-ins to their opcodes.
void ZIAInstallClasses();
