// Structures and the collection tests: struct, isstruct, islist, iscell, isfield, getfield, setfield and fieldnames.
// Each takes its arguments from the top of the stack (first argument deepest) and leaves its result in their place; a
// capacity failure (1, 3) leaves the stacks as they were.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// n arguments: none gives a structure without fields; one object loses its class; otherwise name, value
// pairs (a name is a char array or the key of name=value) in argument order.
int MS_Struct(ZIAContext* ctx, int64_t nIn);
// (name, values, ...): a structure array of the values' dimensions (a list counts as a row), element e
// holding element e of each values argument under its name. Values are lists or cell arrays of one number of
// dimensions (21) and one size (20); no argument gives a structure without fields, an odd count 125.
int MS_StructArray(ZIAContext* ctx, int64_t nIn);
// Selector 0: true for a list only; 1: for a list or a cell array.
int MS_IsList(ZIAContext* ctx, int selector);
// True for a structure or a structure array, not for objects.
int MS_IsStruct(ZIAContext* ctx);
// (structure, name): true when a field's name equals the name's low bytes.
int MS_IsField(ZIAContext* ctx);
// (structure, name): a copy of the first field of that name; 39 when there is none. An object's fields are
// those of the part of the running method's class (the current frame's): its own in a method of its class,
// an embedded parent's in a method of that parent's class; 42 anywhere else.
int MS_GetField(ZIAContext* ctx);
// (structure, name, value): the structure with the first field of that name replaced by the value, in its
// place, or the value appended as a new last field. Objects follow the rule of MS_GetField: a method of the
// object's class replaces or appends among all its elements (the object keeps its class); a method of a
// parent's class replaces inside that parent's part (the enclosing sizes follow) and gets 39 for a field the
// part lacks. Rebuilt where it lies: 3 only when it outgrows the three arguments and the free data stack;
// 213, 214 for a bad name. A failure leaves the arguments as they were.
int MS_SetField(ZIAContext* ctx);
// The field names (of the first element of a structure array) as a list of char arrays.
int MS_FieldNames(ZIAContext* ctx);

// (structure or structure array, names): every field of each name (a char array, or a list or cell array of
// them) cut out in place; names of no field are passed over.
int MS_RmField(ZIAContext* ctx);
// (structure[, order]): the fields reordered by name (signed bytes, a prefix first, ties kept), by the field
// order of another structure, by a list of names or by a permutation vector; the second output is the column
// of positions in the argument of the result's fields. Every field must occur exactly once (108).
int MS_OrderFields(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// Lists from arrays (builtins/zia_lists.cpp). The elements of a double, single, integer, char or logical
// array (else 47) become scalars of its class (a complex double element with a zero imaginary part a real
// scalar); an array without elements gives an empty list.
// (A[, d]): the list of element scalars, or of the slices along dimension d (34 below 1; beyond the last
// dimension one slice, A itself).
int MS_Num2List(ZIAContext* ctx, int64_t nIn);
// (A[, D]): a cell array of A's size holding its element scalars; with a list D of dimensions (doubles of at
// least 1, 34 otherwise; those beyond A's ignored) the cells run over the other dimensions and each holds the
// slice of A over the listed ones, in A's class.
int MS_Num2Cell(ZIAContext* ctx, int64_t nIn);
// (collection): its elements concatenated horizontally; no element gives []; 46 for a value that is no
// collection.
int MS_List2Num(ZIAContext* ctx);
// (list, n): the elements repeated n times, laid in place after the list.
int MS_RepList(ZIAContext* ctx);
// (lists or cell arrays...): one list of all their elements, merged in place.
int MS_join(ZIAContext* ctx, int64_t nIn);
// n values with a list on top (n - 1 values below it): one list of those values, the deepest first, followed
// by the list's elements. Nothing changes on failure.
int MS_PrependToList(ZIAContext* ctx, int64_t n);

// Structure arrays and cell arrays (builtins/zia_structcell.cpp).
// Relabels the top structure array of dimensions [d1, d2, d3, ...] and nf fields as the cell array
// [d2, nf, d1, d3, ...] holding the same elements, or the other way round (a 2-D cell array read as
// [e1, e2, 1]; with a zero dimension it becomes a structure without fields). 46 for other values.
int ZIAConvertStructCellArray(ZIAContext* ctx);
// (structure or structure array): the nf-by-1 cell array of a structure's values, or for dimensions
// [d1, ..., dn] the cell array [nf, d1, ..., dn] of every element's values.
int MS_struct2cell(ZIAContext* ctx);
// (cells, names[, dim]): the structure array whose fields run along dimension dim (default 1) of the cells,
// named in order (20 when the counts differ); its dimensions are the cells' without dim.
int MS_cell2struct(ZIAContext* ctx, int64_t nIn);

// Binds the routines above to their built-in opcodes.
void ZIABindStructRoutines();
