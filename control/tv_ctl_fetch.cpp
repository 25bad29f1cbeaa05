/*
 * Decodes the arguments of the model and grid plotting commands and hands the result to the
 * drawing code. TVXF_FetchTFOrSS works down the argument stack in stages: it takes out the id,
 * tells the two model forms apart, counts the optional arguments it recognises, and refuses the
 * call if the count left on the stack differs. It then stores each system in the display list and
 * calls the command's producer, which appends curves after that element or pushes arrays. The
 * smaller helpers share a scratch area whose next and room fields must move together.
 * TVXF_GenericGrid is separate: it writes its line elements straight into the target's list,
 * without scratch or a producer.
 */
#include "control/tv_ctl_fetch.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_options.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

namespace {

constexpr int kMultipleInputs = 49;  // "ZIA:invalidMultiIn"
// Below this many bytes of free temporary storage the decoder has no scratch to work in.
constexpr int64_t kMinScratchBytes = 512;
// Scratch room is counted in doubles, so the size of a style record is expressed in the same unit.
constexpr int64_t kStyleDoubles = int64_t(sizeof(TVStyle_struct) / sizeof(double));

// The results of a command that ends before any producer: empty arrays, or the void value of a statement.
int PushNoResults(ZIAContext* ctx, int64_t nOut) {
  // A negative nOut marks a statement, which still leaves one void value; nOut of 0 pushes nothing
  // at all.
  if (nOut < 0) return ZIA_PushVoid(ctx);
  for (int64_t k = 0; k < nOut; ++k)
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
  return 0;
}

}  // namespace

int TVStartCtlScratch(ZIAContext* ctx, TVCtlScratch* s, double** list, int64_t* capacity, int64_t** position,
                      int64_t* ownPosition) {
  int64_t freeBytes = 0;
  void* freeStart = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &freeStart);
  if (freeBytes < kMinScratchBytes) return ZIA_ERR_DATA_OVERFLOW;
  // The pointer steps in doubles, so freeBytes / 16 doubles is half of the bytes. With 4096 bytes
  // free, the scratch starts 256 doubles in and room is 512 - 256 = 256 doubles.
  s->next = static_cast<double*>(freeStart) + freeBytes / 16;
  s->room = freeBytes / 8 - freeBytes / 16;
  // Carving the list moves next and room past it, so styles placed later cannot overlap the list.
  // In the 4096-byte example the list gets 128 doubles and 128 remain as scratch. A caller that
  // brings its own list keeps its list, capacity and position unchanged.
  if (!*list) {
    *list = s->next;
    *capacity = freeBytes / 32;
    *position = ownPosition;
    s->next += *capacity;
    s->room -= *capacity;
  }
  assert(s->room >= 0 && *capacity >= 0);
  return ZIA_OK;
}

int TVCtlScratchCode(ZIAContext* ctx, int code, bool ownList) {
  // An overflow of the caller's own list passes through unchanged, because more temporary storage
  // would not make that list any larger.
  if (!ownList || code != TV_ERR_PLOT_OVERFLOW) return code;
  int64_t freeBytes = 0;
  void* freeStart = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &freeStart);
  // The lower bound keeps the request above zero even when almost nothing is free.
  ctx->shortfallBytes = std::max<int64_t>(freeBytes, kMinScratchBytes);
  return ZIA_ERR_DATA_OVERFLOW;
}

int TVPlaceStyles(TVCtlScratch* s, const TVStyle_struct* decoded, int64_t decodedCount,
                  const TVStyle_struct* fallback, int64_t count, TVStyle_struct** out) {
  // The room is checked before anything is written, so on failure neither the scratch nor *out has
  // changed.
  if (TVRoomMul(count, kStyleDoubles) > s->room) return TV_ERR_PLOT_OVERFLOW;
  assert(count >= 0);
  TVStyle_struct* styles = reinterpret_cast<TVStyle_struct*>(s->next);
  // Decoded styles repeat cyclically: two of them over five curves are used as 0, 1, 0, 1, 0. The
  // fallback is read only when nothing was decoded, which also keeps the modulo away from zero.
  for (int64_t k = 0; k < count; ++k) styles[k] = decodedCount > 0 ? decoded[k % decodedCount] : *fallback;
  s->next += count * kStyleDoubles;
  s->room -= count * kStyleDoubles;
  *out = styles;
  return ZIA_OK;
}

TVStyle_struct TVStyleOrInitial(const TVStyle_struct* defaultStyle) {
  TVStyle_struct style;
  if (defaultStyle) {
    style = *defaultStyle;
  } else {
    TVInitStyle(&style);
  }
  return style;
}

// For {0, 0, 3} the result is 2, and for {0, 0, 0} it is 2 as well. A caller therefore has to look
// at row[result] to recognise an all-zero row, as the denominator checks do. The row must hold at
// least one coefficient, since callers read the element at the returned index.
int64_t TVFirstNonZero(const double* row, int64_t count) {
  int64_t k = 0;
  while (k < count - 1 && row[k] == 0) ++k;
  return k;
}

int TVPopPositionalId(ZIAContext* ctx, int64_t* n, int64_t from, double* id) {
  // Depth 0 is the last argument, so the search runs from the end of the list back to position
  // from and never reaches the model arguments before it.
  for (int64_t depth = 0; depth <= TVArgDepth(*n, from); ++depth) {
    if (!ZIA_IsMatrix(ctx, depth)) continue;
    // A matrix directly above a key on the stack is the value of a named argument and must stay
    // with its key.
    if (depth + 1 < *n && ZIA_IsKey(ctx, depth + 1)) continue;
    if (int code = ZIA_GetReal(ctx, depth, id)) return code;
    ZIA_RemoveObjects(ctx, depth, 1);
    --*n;
    return 0;
  }
  // Finding no id is not an error; *id keeps the value the caller put there.
  return 0;
}

int TVPlotCollectResponseOptFromNamedArgs(ZIAContext* ctx, int64_t* nIn) {
  return ZIACollectOptFromNamedArgs(ctx, nIn, -4, false, responseOptTable);
}

// Works on the structure without removing it, so one set of options can be read again for every
// system of a command. The outputs are cleared before the depth test, which gives callers defined
// values even when there is no structure.
int GetOptions(ZIAContext* ctx, int64_t optDepth, bool discrete, double* delay, double* offset, uint8_t* negFreq,
               uint8_t* tOnly, double* range) {
  if (delay) *delay = 0;
  if (offset) *offset = 0;
  if (negFreq) *negFreq = 0;
  if (tOnly) *tOnly = 0;
  if (range) range[0] = range[1] = 0;
  if (optDepth < 0) return 0;
  if (delay) {
    if (int code = ZIAGetRealOpt(ctx, optDepth, "Delay", responseOptTable, delay, 0)) return code;
    if (discrete && *delay != 0) {
      if (int code = ZIA_Write(ctx, 2, "Delay option is ignored for discrete-time responses.", -1)) return code;
      if (int code = ZIA_WriteEol(ctx, 2)) return code;
    }
  }
  if (offset)
    if (int code = ZIAGetRealOpt(ctx, optDepth, "Offset", responseOptTable, offset, 0)) return code;
  if (negFreq)
    if (int code = ZIAGetBooleanOpt(ctx, optDepth, "NegFreq", responseOptTable, 0, negFreq)) return code;
  if (range) {
    // The picked value lies on top of the stack at depth 0, which shifts the options structure one
    // deeper until the value is removed.
    if (int code = ZIAPickStructOpt(ctx, optDepth, "Range", responseOptTable)) return code;
    uint8_t changed = 0;
    // Errors are collected in code instead of returned at once, so that the picked value is
    // removed on failure too. Without that removal, optDepth would point at the wrong object when
    // tOnly is read below.
    int code = ZIA_NumToFloat(ctx, 0, false, &changed);
    int64_t count = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (code == 0) code = ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, &im);
    // An empty Range is accepted and leaves [0, 0], the same result as no Range.
    if (code == 0 && count != 0 && count != 2) code = ZIA_ERR_BAD_SIZE;
    if (code == 0 && count == 2) {
      range[0] = re[0];
      range[1] = re[1];
    }
    ZIA_RemoveObjects(ctx, 0, 1);
    if (code) return code;
  }
  if (tOnly)
    if (int code = ZIAGetBooleanOpt(ctx, optDepth, "tOnly", responseOptTable, 0, tOnly)) return code;
  return 0;
}

int TVXF_FetchTFOrSS(ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target,
                     const TVCtlCommand& command) {
  // Where the producer writes: the command's list, or the scratch list carved off it.
  TVCommandTarget out = *target;
  const TVStyle_struct* const defaultStyle = TVCtlDefaultStyle(target, TV_STYLE_DRAW);
  int64_t n = nIn;
  double id = -1;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  bool namedId = false;
  if (int code = TVPopIdArgument(ctx, &n, &id, &namedId)) return code;

  // The model's form: C and D (or what stands where they would) are matrices.
  const int64_t tfArgs = 2 + (command.hasPeriod ? 1 : 0);
  const int64_t ssArgs = 4 + (command.hasPeriod ? 1 : 0);
  // Without a period the arguments at positions 2 and 3 are tested, which are C and D. With a
  // period they are those at positions 3 and 4, which are D and the period, so at least five
  // arguments are needed.
  const bool isSS =
      n >= ssArgs && ZIA_IsMatrix(ctx, TVArgDepth(n, tfArgs)) && ZIA_IsMatrix(ctx, TVArgDepth(n, tfArgs + 1));
  const int64_t modelArgs = isSS ? ssArgs : tfArgs;
  // b counts the positional arguments accounted for so far, while n is what really stands on the
  // stack. Each accepted optional argument raises b, and the two must agree at the end.
  int64_t b = modelArgs;

  bool vectorGiven = false;
  int64_t optDepth = -1;
  TVStyle_struct* decoded = nullptr;
  int64_t decodedCount = 0;
  TVStyle_struct fallback = TVStyleOrInitial(defaultStyle);
  if (n > b) {
    if (command.hasVector && ZIA_IsMatrix(ctx, TVArgDepth(n, b))) {
      vectorGiven = true;
      ++b;
    }
    // A positional id is removed from the stack and lowers n, so b is not raised for it.
    if (n > b && !namedId)
      if (int code = TVPopPositionalId(ctx, &n, b, &id)) return code;
    if (n > b) {
      if (command.hasOptions) {
        if (int code = TVPlotCollectResponseOptFromNamedArgs(ctx, &n)) return code;
        // The options structure has just been collected and is on top; optDepth is corrected below
        // if a style turns out to lie above it.
        optDepth = 0;
      }
      if (int code = TVCollectPlotSetFromNamedArgs(ctx, &n)) return code;
      // Only the style nearest the top is counted. A second one would leave n larger than b and be
      // refused. For example, num, den, a vector, a style and options give b = 2 + 1 + 1 + 1 = 5.
      for (int64_t depth = 0; depth <= TVArgDepth(n, b); ++depth) {
        if (!TVIsStyleArg(ctx, depth)) continue;
        if (int code = TVDecodeStyleArg(ctx, depth, &fallback, &decoded, &decodedCount)) return code;
        ++b;
        if (depth == 0 && command.hasOptions) optDepth = 1;
        break;
      }
      if (command.hasOptions) ++b;
    }
  }
  // The known names have been merged away by now, so a name still present belongs to no option of
  // this command.
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;

  TVCtlScratch scratch;
  int64_t scratchPosition = 0;
  if (int code = TVStartCtlScratch(ctx, &scratch, &out.list, &out.capacity, &out.position, &scratchPosition))
    return code;

  if (n != b) return ZIA_ERR_BAD_ARG;
  // A negative kind means that the command does not take the model in this form.
  if (isSS ? command.ssKind < 0 : command.tfKind < 0) return ZIA_ERR_BAD_ARG;

  const double* vector = nullptr;
  int64_t vectorLength = 0;
  if (vectorGiven) {
    double* re = nullptr;
    double* im = nullptr;
    if (int code = ZIA_GetDoubleArray(ctx, TVArgDepth(n, modelArgs), nullptr, nullptr, &vectorLength, &re, &im))
      return code;
    vector = re;
  }
  double T = 1;
  if (command.hasPeriod)
    if (int code = ZIA_GetReal(ctx, TVArgDepth(n, modelArgs - 1), &T)) return code;

  const bool drawing = nOut <= 0;
  // Taken before the list is started, so that putting this position back also drops the opening
  // elements.
  const int64_t start = *out.position;
  if (drawing)
    if (int code = TVStartListIfEmpty(out.list, out.capacity, out.position, out.scale)) return code;
  const int64_t periodWords = command.hasPeriod ? 1 : 0;
  TVCtlRow row;
  row.T = T;
  row.id = id;
  row.discrete = command.discrete;
  row.optDepth = optDepth;
  row.vector = vector;
  row.vectorLength = vectorLength;
  int code = 0;

  if (!isSS) {
    TVMatrixArg num, den;
    if ((code = TVGetMatrixArg(ctx, TVArgDepth(n, 0), &num)) ||
        (code = TVGetMatrixArg(ctx, TVArgDepth(n, 1), &den)))
      return code;
    if (num.rows != den.rows) return *out.position = start, ZIA_ERR_INCOMP_SIZE;
    // With outputs requested only one system can be answered, since each producer call pushes its
    // own set of results.
    if (!drawing && num.rows != 1) return *out.position = start, ZIA_ERR_BAD_SIZE;
    if (num.cols == 0 || den.cols == 0 || num.rows == 0) {
      if ((code = ZIA_RemoveObjects(ctx, 0, n))) return code;
      return PushNoResults(ctx, nOut);
    }
    if (command.properness >= TV_PROPER && num.cols > den.cols) return *out.position = start, ZIA_ERR_INCOMP_SIZE;
    if (command.properness == TV_PROPER_STRICT && num.cols >= den.cols)
      return *out.position = start, ZIA_ERR_INCOMP_SIZE;
    for (int64_t r = 0; r < num.rows && code == 0; ++r) {
      const double* numRow = num.re + r * num.cols;
      const double* denRow = den.re + r * den.cols;
      const int64_t kn = TVFirstNonZero(numRow, num.cols);
      const int64_t kd = TVFirstNonZero(denRow, den.cols);
      // TVFirstNonZero stops at the last coefficient at the latest, so a zero here means that the
      // whole row is zero.
      if (denRow[kd] == 0) {  // an all-zero denominator
        code = ZIA_ERR_BAD_ARG;
        break;
      }
      TVSystem_struct sys{};
      sys.kind = TV_SYSTEM_TF;
      // The degrees follow from the coefficients left after the leading zeros. A numerator {0, 0,
      // 3} has kn = 2 and dn = 3 - 1 - 2 = 0; a denominator {1, 2, 3} has kd = 0 and dd = 2.
      sys.tf = {numRow + kn, denRow + kd, num.cols - 1 - kn, den.cols - 1 - kd};
      if (drawing) {
        // The optional period, the two degrees, then both coefficient rows. With dn = 0, dd = 2
        // and no period this is 0 + 2 + 1 + 3 = 6 doubles.
        const int64_t payload = periodWords + 2 + (sys.tf.dn + 1) + (sys.tf.dd + 1);
        if (!TVPlotRoom(*out.position, out.capacity, TV_EL_HEADER_DOUBLES + payload)) {
          code = TV_ERR_PLOT_OVERFLOW;
          break;
        }
        const int64_t at = *out.position;
        TVPutElementHeader(out.list, at, command.tfKind, TVElementId(id), r + 1, payload);
        double* p = out.list + at + TV_EL_HEADER_DOUBLES;
        if (command.hasPeriod) *p++ = T;
        *p++ = double(sys.tf.dn);
        *p++ = double(sys.tf.dd);
        std::memcpy(p, sys.tf.num, size_t(sys.tf.dn + 1) * sizeof(double));
        std::memcpy(p + sys.tf.dn + 1, sys.tf.den, size_t(sys.tf.dd + 1) * sizeof(double));
        *out.position = at + TV_EL_HEADER_DOUBLES + payload;
      }
      // The style and sys are locals of this loop pass, so the pointers in row hold only while the
      // producer runs.
      const TVStyle_struct style = decodedCount > 0 ? decoded[r % decodedCount] : fallback;
      row.sys = &sys;
      row.nb = double(r + 1);
      row.styles = &style;
      code = command.producer(ctx, nOut, &out, row);
    }
  } else {
    TVMatrixArg a, bm, c, d;
    if ((code = TVGetMatrixArg(ctx, TVArgDepth(n, 3), &d)) || (code = TVGetMatrixArg(ctx, TVArgDepth(n, 2), &c)) ||
        (code = TVGetMatrixArg(ctx, TVArgDepth(n, 1), &bm)) || (code = TVGetMatrixArg(ctx, TVArgDepth(n, 0), &a)))
      return *out.position = start, code;
    if (command.singleInput && d.cols != 1) return *out.position = start, kMultipleInputs;
    // The dimensions come from C and D alone; A and B are then checked against them.
    const int64_t ni = d.cols, no = d.rows, ns = c.cols;
    // A model without states is a pure gain D. Its C may then have any number of rows and its B
    // may have no columns, because neither contributes any values.
    bool sizesFit = (ns == 0 || c.rows == no) && bm.rows == ns && (bm.cols == ni || (ns == 0 && bm.cols == 0)) &&
                    a.rows == ns && a.cols == ns;
    if (!sizesFit) return *out.position = start, ZIA_ERR_INCOMP_SIZE;
    // A strictly proper state-space model has no direct term. The negated comparison also refuses
    // a NaN in D.
    if (command.properness == TV_PROPER_STRICT)
      for (int64_t k = 0; k < no * ni; ++k)
        if (!(d.re[k] == 0)) return *out.position = start, ZIA_ERR_BAD_ARG;
    TVSystem_struct sys{};
    sys.kind = TV_SYSTEM_SS;
    // The casts let a producer alter the matrices in place. The list element below is filled
    // before the producer runs, so it keeps the values as they were given.
    sys.ss = {const_cast<double*>(a.re), const_cast<double*>(bm.re), const_cast<double*>(c.re),
              const_cast<double*>(d.re), ns, ni, no};
    if (drawing) {
      const int64_t sizes = TVRoomAdd(TVRoomAdd(TVRoomMul(ns, ns), TVRoomMul(ns, bm.cols)),
                                      TVRoomAdd(TVRoomMul(no, ns), TVRoomMul(no, ni)));
      // The sizes n and no are stored, and ni only when it can differ from 1. A single-input model
      // with two states, one output and no period takes 2 + 4 + 2 + 2 + 1 = 11 doubles.
      const int64_t payload = TVRoomAdd(periodWords + (command.singleInput ? 2 : 3), sizes);
      if (!TVPlotRoom(*out.position, out.capacity, TVRoomAdd(TV_EL_HEADER_DOUBLES, payload)))
        return *out.position = start, TV_ERR_PLOT_OVERFLOW;
      const int64_t at = *out.position;
      TVPutElementHeader(out.list, at, command.ssKind, TVElementId(id), 1, payload);
      double* p = out.list + at + TV_EL_HEADER_DOUBLES;
      if (command.hasPeriod) *p++ = T;
      *p++ = double(ns);
      *p++ = double(no);
      if (!command.singleInput) *p++ = double(ni);
      const TVMatrixArg* parts[4] = {&a, &bm, &c, &d};
      for (const TVMatrixArg* m : parts) {
        std::memcpy(p, m->re, size_t(m->rows * m->cols) * sizeof(double));
        p += m->rows * m->cols;
      }
      *out.position = at + TV_EL_HEADER_DOUBLES + payload;
    }
    // One style per curve, in the scratch.
    const int64_t styleCount = command.singleInput ? no : ni;
    TVStyle_struct* styles = nullptr;
    if ((code = TVPlaceStyles(&scratch, decoded, decodedCount, &fallback, styleCount, &styles)))
      return *out.position = start, code;
    row.sys = &sys;
    row.nb = 1;
    row.styles = styles;
    code = command.producer(ctx, nOut, &out, row);
  }
  if (code) {
    // Going back to start drops the model elements and curves of earlier rows as well, so a
    // command that fails at its third row leaves none of the first two.
    if (drawing) *out.position = start;
    // The test uses target->list because out.list is no longer null once a scratch list has been
    // carved off.
    return TVCtlScratchCode(ctx, code, !target->list);
  }
  // The producer's nOut results lie above the arguments, so the removal starts below them. This
  // relies on the producer having pushed exactly nOut values.
  if ((code = ZIA_RemoveObjects(ctx, nOut > 0 ? nOut : 0, n))) return code;
  return nOut < 0 ? ZIA_PushVoid(ctx) : 0;
}

// Needs a target with a real list, position and scale, since all three are used directly. The
// style is taken off first, so whatever remains on the stack counts as value arguments.
int TVXF_GenericGrid(ZIAContext* ctx, int64_t defaultKind, int64_t firstKind, int64_t secondKind, int64_t nIn,
                     const TVCommandTarget* target) {
  double* const list = target->list;
  const int64_t capacity = target->capacity;
  int64_t* const position = target->position;
  TVScale* const scale = target->scale;
  const TVStyle_struct* const defaultStyle = TVCtlDefaultStyle(target, TV_STYLE_GRID);
  int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  if (int code = TVCollectPlotSetFromNamedArgs(ctx, &n)) return code;
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  TVStyle_struct style;
  if (defaultStyle) {
    style = *defaultStyle;
  } else {
    TVInitStyle(&style);
    style.lineColor = TVColorWord(192, 192, 192);
  }
  if (n > 0 && (ZIA_IsCharArray(ctx, 0) || ZIA_IsStruct(ctx, 0))) {
    TVStyle_struct* records = nullptr;
    int64_t count = 0;
    if (int code = TVDecodeStyleArg(ctx, 0, &style, &records, &count)) return code;
    // A grid has one style for all its lines, so only the first decoded record is used.
    if (count > 0) style = records[0];
    ZIA_RemoveObjects(ctx, 0, 1);
    --n;
  }
  // Two negative kinds give 0 accepted arguments, a negative secondKind alone gives 1, and
  // otherwise 2 are accepted.
  const int64_t accepted = firstKind < 0 ? 0 : secondKind < 0 ? 1 : 2;
  if (n > accepted) return ZIA_ERR_TOO_MANY_INPUTS;

  const int64_t start = *position;
  if (int code = TVStartListIfEmpty(list, capacity, position, scale)) return code;
  // Default limits are set only while the scale has none, so a grid added to an existing plot does
  // not widen it.
  if (!scale->valid) {
    double x[2] = {-1.1, 1.1}, y[2] = {-1.1, 1.1};
    if (defaultKind == TV_EL_SGRID) x[0] = y[0] = -0.001, x[1] = y[1] = 0.001;
    if (defaultKind == TV_EL_NGRID) x[0] = -2 * 3.14159265358979323846, x[1] = 0, y[0] = 0.1, y[1] = 2;
    TVExpandLimits(scale, x, y, nullptr, 2);
  }
  if (n == 0) {
    // The strict comparison requires at least one double to stay free after the element.
    if (!(TVRoomAdd(*position, TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES) < capacity))
      return *position = start, TV_ERR_PLOT_OVERFLOW;
    TVPutElementHeader(list, *position, defaultKind, -1, -1, TV_SHORT_STYLE_DOUBLES);
    TVSetStyleInPlotData(list, *position, &style, true);
    *position += TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES;
  }
  // Value arguments from the last to the first.
  for (int64_t k = n - 1; k >= 0; --k) {
    // The last argument is on top of the stack, so each pop yields argument k and the kind has to
    // be chosen from k.
    const int64_t kind = k == 0 ? firstKind : secondKind;
    int64_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (int code = ZIA_PopMatrix(ctx, &rows, &cols, &re, &im)) return *position = start, code;
    const int64_t count = rows * cols;
    const int64_t each = TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES + 1;
    // Room for the whole argument is checked before its first element is written. On failure the
    // position returns to start, which also drops the elements of an argument handled earlier.
    if (!(TVRoomAdd(*position, TVRoomMul(each, count)) < capacity)) return *position = start, TV_ERR_PLOT_OVERFLOW;
    // An empty matrix adds no lines, and because n was not 0 the default grid is not drawn in its
    // place either.
    for (int64_t j = 0; j < count; ++j) {
      TVPutElementHeader(list, *position, kind, -1, -1, TV_SHORT_STYLE_DOUBLES + 1);
      TVSetStyleInPlotData(list, *position, &style, true);
      // The line's value takes the one double reserved after the short style, which is why each
      // element is one longer than the default grid's.
      list[*position + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES] = re[j];
      *position += each;
    }
  }
  TVInitGridOptions(scale, 0x70000, 0x20000);
  return 0;
}
