// Named options: a static table per family of functions lists the option names it knows, with a type and a
// default each; options reach a function as an options structure, name/value pairs or named arguments
// (Name=value). The routines build and read them against a table. They sit in the engine so that every
// library (numerics, control design, figures) and every plug-in (API slots 111-116) reaches them.
#pragma once
#include <cstddef>
#include "engine/zia_context.h"

// Type codes of a row: what its default is when pushed.
enum ZIAOptionType : int64_t {
  ZIA_OPT_REAL = 0,          // value[0]
  ZIA_OPT_REAL2 = 1,         // 1-by-2 row value[0..1]
  ZIA_OPT_REAL3 = 2,         // 1-by-3 row
  ZIA_OPT_REAL4 = 3,         // 1-by-4 row
  ZIA_OPT_BOOLEAN = 4,       // logical: low 8 bits of value[0] truncated to an integer
  ZIA_OPT_EMPTY = 5,         // [] (reads as not set; value words unused by these routines)
  ZIA_OPT_EMPTY_LIST = 6,    // {}
  ZIA_OPT_EMPTY_STRING = 7,  // ''
  ZIA_OPT_STRING1 = 8,       // 8..11: a string of 1..4 characters, character k the low 8 bits of value[k]
  ZIA_OPT_STRING4 = 11,
  ZIA_OPT_NULL = 12,
  ZIA_OPT_END = 13,          // ends a table (with an empty name)
};

// One row of an option table. Plug-ins compiled separately share this layout.
struct ZIAOptionEntry {
  const char* name;  // NUL-terminated, compared exactly
  int64_t type;      // ZIAOptionType
  bool hidden;       // accepted, but not put into the default structure
  double value[4];
};
static_assert(sizeof(ZIAOptionEntry) == 56);
static_assert(offsetof(ZIAOptionEntry, type) == 8 && offsetof(ZIAOptionEntry, hidden) == 16 &&
              offsetof(ZIAOptionEntry, value) == 24);

// The tables of the solvers and of the response plots.
extern const ZIAOptionEntry optimOptTable[];
extern const ZIAOptionEntry odeOptTable[];
extern const ZIAOptionEntry integralOptTable[];
extern const ZIAOptionEntry responseOptTable[];

// The first row named name (length bytes) before the end row; null when none (or when table is null).
const ZIAOptionEntry* ZIAFindOption(const ZIAOptionEntry* table, const char* name, int64_t length);

// Consumes the top n objects and leaves one options structure on top. n even: the table's visible defaults
// followed by n/2 name/value pairs; n odd: the deepest argument ([] or a structure) is the base. Names are
// strings (109 when unknown, 46 when not text) or named-argument keys (130 when unknown). On failure the
// arguments are left as they were.
int ZIAStructOptions(ZIAContext* ctx, int64_t n, const ZIAOptionEntry* table);
// Makes exactly one options structure stand at the options place among the *n arguments of an extension
// function, merging trailing named arguments that are options into it; *n follows. position: a depth, or -1
// (named arguments only), -2 (a structure before them), -3 (a structure or [] before them), -4 (search for a
// structure of options). With keepAbsent nothing is added when no options were given.
int ZIACollectOptFromNamedArgs(ZIAContext* ctx, int64_t* n, int64_t position, bool keepAbsent,
                               const ZIAOptionEntry* table);
// Pushes option name read from the options structure (or []) at depth, or the table default.
int ZIAPickStructOpt(ZIAContext* ctx, int64_t depth, const char* name, const ZIAOptionEntry* table);
// Pops the top value as a real scalar option: [] gives fallback, 21 for other sizes.
int ZIAPopRealOpt(ZIAContext* ctx, double* outValue, double fallback);
// ZIAPickStructOpt then ZIAPopRealOpt; real and boolean rows supply their default as the fallback. The
// stack is unchanged afterwards, also on failure.
int ZIAGetRealOpt(ZIAContext* ctx, int64_t depth, const char* name, const ZIAOptionEntry* table, double* outValue,
                  double fallback);
// ZIAGetRealOpt read as a truth value (NaN is true).
int ZIAGetBooleanOpt(ZIAContext* ctx, int64_t depth, const char* name, const ZIAOptionEntry* table, int fallback,
                     uint8_t* outTruth);

// Rows "optimset", "odeset", "responseset" of the engine's table: ZIAStructOptions over the row's table.
int XF_StructOptions(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* table);
