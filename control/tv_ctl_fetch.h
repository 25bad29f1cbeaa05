// The front end of the control-design plots: the decoded linear model handed to a producer, the producer type,
// the decoder of the commands that take one model, the response options and the chart grids.
//
// A model command's arguments are (num, den) or (A, B, C, D), then an optional sampling period, an optional
// frequency or time vector, an id, a style and response options. The decoder checks them, writes one
// invisible model element per system into the display list, and calls the producer once per system. With
// outputs requested the producer pushes its arrays instead of writing curves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"

// A decoded model. The pointers point into the argument values on the engine stack and stay valid while the
// producer runs; a producer may change the state-space copies in place (balancing).
enum : int64_t { TV_SYSTEM_TF = 0, TV_SYSTEM_SS = 1 };
struct TVSystem_struct {
  int64_t kind;  // TV_SYSTEM_TF or TV_SYSTEM_SS
  union {
    struct {
      const double* num;  // from its first non-zero coefficient
      const double* den;
      int64_t dn;  // numerator degree
      int64_t dd;  // denominator degree
    } tf;
    struct {
      double* a;  // n x n, row by row
      double* b;  // n x ni
      double* c;  // no x n
      double* d;  // no x ni
      int64_t n, ni, no;
    } ss;
  };
};
static_assert(sizeof(TVSystem_struct) == 64);
static_assert(offsetof(TVSystem_struct, tf.num) == 8 && offsetof(TVSystem_struct, tf.dd) == 32);
static_assert(offsetof(TVSystem_struct, ss.d) == 32 && offsetof(TVSystem_struct, ss.no) == 56);

// One system of a model command, as the decoder hands it to a producer.
struct TVCtlRow {
  const TVSystem_struct* sys = nullptr;
  double T = 1;   // sampling period; 1 for commands without one
  double id = -1;  // the element's id
  double nb = 1;   // the element's number: the 1-based transfer-function row, 1 for a state-space model
  bool discrete = false;
  int64_t optDepth = -1;            // depth of the response-options structure on the stack, -1 without one
  const double* vector = nullptr;   // the frequency or time vector, null when absent
  int64_t vectorLength = 0;
  // The row's style for a transfer function; for a state-space model one style per output (single-input
  // commands) or per input.
  const TVStyle_struct* styles = nullptr;
};

// A producer: computes one system's response and either appends its curves at *target->position (nOut <= 0)
// or pushes its results (nOut > 0). It reads the target's list, capacity, position and scale (null when no
// subplot is current); the curve styles come with the row.
using TVPlotAddFn = int (*)(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);

// The style of the target's table at that index: the default style of a command; null without a table (the
// initial record is then the default).
inline const TVStyle_struct* TVCtlDefaultStyle(const TVCommandTarget* target, TVStyleIndex index) {
  return target->styles ? &target->styles->styles[index] : nullptr;
}

// Properness a command demands of its model.
enum : int64_t { TV_PROPER_ANY = 0, TV_PROPER = 1, TV_PROPER_STRICT = 2 };

// What a model command is: the flags its decoder works by.
struct TVCtlCommand {
  int64_t tfKind, ssKind;  // the model-element kinds, -1 when the command refuses that form (108)
  TVPlotAddFn producer;
  int64_t properness;      // TV_PROPER_*
  bool singleInput, discrete, hasPeriod, hasVector, hasOptions;
};

// The decoder of the fifteen model commands. The target's list, position and scale are null (capacity 0) when
// there is no current subplot and outputs are requested: the producer then works in a scratch list in the
// engine's free temporary storage. The default style is the table's draw style (the initial record without a
// table). Leaves only the producer's results on the stack (one void value for a negative nOut). On failure
// the list is as it was.
int TVXF_FetchTFOrSS(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target,
                     const TVCtlCommand& command);

// The pieces the command decoders share.
//
// A command's scratch: the upper half of the free temporary storage (what is pushed meanwhile lands in the
// lower half). Without a list (*list null) a scratch display list of a quarter of it is carved off first, its
// write position *ownPosition. 110 when less than 512 bytes are free.
struct TVCtlScratch {
  double* next = nullptr;  // first free double
  int64_t room = 0;        // doubles left
};
int TVStartCtlScratch(ZIAContext* ctx, TVCtlScratch* s, double** list, int64_t* capacity, int64_t** position,
                      int64_t* ownPosition);
// The code a command answers for a failure: with a scratch list of its own (ownList), a list too small is the
// free temporary storage running short, so a plot overflow becomes a data-stack overflow whose shortfall asks
// for at least as much again (each retry grows the free storage several times over).
int TVCtlScratchCode(ZIAContext* ctx, int code, bool ownList);
// count styles taken from the scratch: the decoded style k modulo decodedCount, else *fallback. 10001 when
// they do not fit.
int TVPlaceStyles(TVCtlScratch* s, const TVStyle_struct* decoded, int64_t decodedCount,
                  const TVStyle_struct* fallback, int64_t count, TVStyle_struct** out);
// *defaultStyle, else the initial record.
TVStyle_struct TVStyleOrInitial(const TVStyle_struct* defaultStyle);
// Index of the first non-zero coefficient of a row of count coefficients, keeping at least the last one.
int64_t TVFirstNonZero(const double* row, int64_t count);
// A positional id among the arguments after position `from` (of *n): the last real matrix that is no named
// argument's value; it is removed.
int TVPopPositionalId(ZIAContext* ctx, int64_t* n, int64_t from, double* id);

// Makes exactly one response-options structure stand among the *nIn arguments, merging named response
// options into it; *nIn counts it.
int TVPlotCollectResponseOptFromNamedArgs(ZIAContext* ctx, int64_t* nIn);

// Reads the response options at optDepth (none when negative) into the outputs that are not null, each
// cleared first: Delay, Offset, NegFreq, tOnly, Range ([0, 0] when not given; 21 unless 0 or 2 elements). For
// a discrete response a non-zero Delay writes a warning line on fd 2 and is still returned.
int GetOptions(ZIAContext* ctx, int64_t optDepth, bool discrete, double* delay, double* offset, uint8_t* negFreq,
               uint8_t* tOnly, double* range);

// zgrid, sgrid, hgrid, ngrid: the default grid (defaultKind) without value arguments, else one line element
// per value (firstKind for the first argument, secondKind for the second; -1 when not accepted: 124). A last
// string or structure argument is the style; the default is the table's grid style (without a table the
// initial record in grey 192).
int TVXF_GenericGrid(ZIAContext* ctx, int64_t defaultKind, int64_t firstKind, int64_t secondKind, int64_t nIn,
                     const TVCommandTarget* target);

// Model-element kinds of the commands (the transfer-function ones 21, 22, 25, 26 and 47 are in the element
// catalogue).
enum : int64_t {
  TV_EL_TF_NYQUIST = 23,
  TV_EL_TF_NICHOLS = 24,
  TV_EL_DTF_NYQUIST = 27,
  TV_EL_DTF_NICHOLS = 28,
  TV_EL_SS_MAG = 29,
  TV_EL_SS_PHASE = 30,
  TV_EL_DSS_MAG = 31,
  TV_EL_DSS_PHASE = 32,
  TV_EL_SS_SIGMA = 33,
  TV_EL_DSS_SIGMA = 34,
  TV_EL_TF_IMPULSE = 35,
  TV_EL_TF_STEP = 36,
  TV_EL_DTF_IMPULSE = 37,
  TV_EL_DTF_STEP = 38,
  TV_EL_SS_IMPULSE = 39,
  TV_EL_SS_STEP = 40,
  TV_EL_DSS_IMPULSE = 41,
  TV_EL_DSS_STEP = 42,
  TV_EL_POLY_REAL = 45,
  TV_EL_POLY_COMPLEX = 46,
};
