// Method fallback of failing instructions: when an instruction refuses a value with a type error, the
// interpreter carries it out another way before raising the error: by calling the method of that name of the
// class object among its operands (operators, display, indexing, field access, end values), or, for
// integer, character and logical arrays, by running it again on the inputs converted to double.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// Codes that start the fallback: 35, 37, 38, 39, 42 and 47.
inline bool ZIAIsFallbackCode(int code) {
  return code == 35 || code == 37 || code == 38 || code == 39 || code == 42 || code == 47;
}

// Tries the fallback for the instruction at instr, which failed with `code` and whose operands are on the
// stack as it expects them, or, with nExpanded >= 0, the nExpanded values its value sequences became (those
// are never run again as doubles: the instruction's count no longer says them). The program counter must
// already point past the instruction. 0: carried out (continue at the program counter: a method's frame, or
// past the instruction); *outRetry then asks to run the instruction again from its opcode. Otherwise the
// error to raise (the instruction's code when nothing applies; a method's failure with the symbol
// "class::method"; 121 for a missing method).
int ZIAMethodFallback(ZIAContext* ctx, const ZIAUnit* instr, int code, int64_t nExpanded, bool* outRetry);

// Extension opcode (360 + global row) of the method `name` of the extension object a call with the nIn top
// values as inputs is dispatched on, as the fallback finds it: the first binary value among the inputs, deepest
// first, when it is an extension object and no class object is among them; the class's first row of that name
// accepting the counts (nOut < 0: zero or one). -1 when there is none, *countRefusal then 193 (194) when the
// class has rows of the name but none takes that many inputs (outputs), else 0. Calls by name (feval, function
// references, a call whose input is a field or cell element) find a class's rows through it.
int64_t ZIAFindExtensionMethod(ZIAContext* ctx, const char* name, int64_t nIn, int64_t nOut, int* countRefusal);

// The arguments of overloaded indexing built from a failing instruction's operands.
// [object or reference, field name or indices] -> [object, s]; 42 for other instructions.
int MakeSubsrefArgs(ZIAContext* ctx, const ZIAUnit* instr);
// [value, reference, field name or indices] -> [object, s, value].
int MakeSubsasgnArgs(ZIAContext* ctx, const ZIAUnit* instr);
// For the end-value instructions [depth, position, count]: pushes [copy of the indexed value, position, count].
int MakeBegEndArgs(ZIAContext* ctx, const ZIAUnit* instr);
