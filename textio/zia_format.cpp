// The format and rat built-ins, and the binding of the formatted-output routines.
#include "textio/zia_format.h"
#include <cmath>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_convert.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "textio/zia_display.h"
#include "textio/zia_printf.h"

namespace {

// Changes the display settings from words and replaces numbers by rational approximations, both on
// the context's value stack, where depth 0 is the top and the last argument lies there. MS_format
// loads the current settings into locals, lets ParseFormatWords alter them and stores them in one
// call once the words are accepted. MS_rat checks its arguments and the room first, then strips
// the stack down to the real part of x and overwrites that array in place. ZIABindFormatRoutines
// makes both callable by opcode, together with sprintf and fprintf, through small adapters.
constexpr int64_t kShortDigits = 4;
constexpr int64_t kLongDigits = 15;
constexpr int64_t kBankDigits = 2;

// The loop stops at whichever text ends first, and the last test demands that both end together:
// against "short", neither "sho" nor "shorts" matches.
bool WordIs(const ZIAUnit* units, int64_t length, const char* word) {
  int64_t k = 0;
  for (; k < length && word[k] != 0; ++k)
    if (units[k] != static_cast<unsigned char>(word[k])) return false;
  return k == length && word[k] == 0;
}

// The style a second word selects: 'e', 'g' or 'n' (eng); 0 for any other word.
char SecondStyle(const ZIAUnit* units, int64_t length) {
  if (WordIs(units, length, "e")) return 'e';
  if (WordIs(units, length, "g")) return 'g';
  if (WordIs(units, length, "eng")) return 'n';
  return 0;
}

// The display settings the words ask for; false for a form format does not know.
bool ParseFormatWords(const ZIAUnit* first, int64_t firstLength, const ZIAUnit* second, int64_t secondLength,
                      bool hasSecond, char* letter, int64_t* digits, char* imag, bool* loose) {
  // These four words are accepted only on their own. With a second word they match none of the
  // later branches either, so the result is false.
  if (!hasSecond) {
    if (WordIs(first, firstLength, "compact") || WordIs(first, firstLength, "loose")) {
      *loose = first[0] == 'l';
      return true;
    }
    if (WordIs(first, firstLength, "i") || WordIs(first, firstLength, "j")) {
      *imag = char(first[0]);
      return true;
    }
  }
  if (WordIs(first, firstLength, "int")) {
    if (!hasSecond) {
      *digits = 0;
      *letter = 'd';
      return true;
    }
    // A second word that is not exactly one unit long becomes 0, which is none of the accepted
    // letters, so an empty word is refused without reading second[0].
    const ZIAUnit base = secondLength == 1 ? second[0] : 0;
    if (base != 'b' && base != 'd' && base != 'o' && base != 'u' && base != 'x') return false;
    *digits = 0;
    *letter = char(second[0]);
    return true;
  }
  // Past the next check, style 0 can only mean that no second word was given. So "long" gives 15
  // digits and 'f', "long eng" 15 and 'n', "bank eng" 2 and 'e'; "rat" and "+" keep their own
  // letter whatever the style.
  const char style = hasSecond ? SecondStyle(second, secondLength) : 0;
  if (hasSecond && style == 0) return false;
  if (WordIs(first, firstLength, "short") || WordIs(first, firstLength, "long")) {
    *digits = first[0] == 's' ? kShortDigits : kLongDigits;
    *letter = style ? style : 'f';
  } else if (WordIs(first, firstLength, "bank")) {
    *digits = kBankDigits;
    *letter = style == 0 ? 'F' : style == 'n' ? 'e' : style;  // the first letter of the second word
  } else if (WordIs(first, firstLength, "rat")) {
    *digits = kShortDigits;
    *letter = '/';
  } else if (WordIs(first, firstLength, "+")) {
    *digits = kShortDigits;
    *letter = '+';
  } else {
    return false;
  }
  return true;
}

}  // namespace

int MS_format(ZIAContext* ctx, int64_t nIn) {
  if (nIn > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  // Each value occupies ZIA_DESC_WORDS descriptor words, so this refuses a count larger than the
  // number of values on the stack.
  if (nIn < 0 || ZIA_DESC_WORDS * nIn > ctx->descUsed) return ZIA_ERR_BAD_ARG;
  ZIAUnit* words[2] = {nullptr, nullptr};
  int64_t lengths[2] = {0, 0};
  // The first word lies deepest: with two arguments words[0] comes from depth 1 and words[1] from
  // depth 0.
  for (int64_t k = 0; k < nIn; ++k)
    if (ZIA_GetWString(ctx, nIn - 1 - k, &words[k], &lengths[k])) return ZIA_ERR_WRONG_TYPE;
  char letter = 0, imag = 0;
  int64_t digits = 0, extra = 0;
  bool loose = false, extraFlag = false;
  // Loaded before parsing because the words overwrite only what they name; extra and extraFlag are
  // handed back unchanged.
  ZIA_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &extra, &extraFlag);
  // Without words only digits and letter are reset; the loose flag and the imaginary-unit letter
  // stay as they were.
  if (nIn == 0) {
    digits = kShortDigits;
    letter = 'f';
  } else if (!ParseFormatWords(words[0], lengths[0], words[1], lengths[1], nIn == 2, &letter, &digits, &imag,
                               &loose)) {
    return ZIA_ERR_UNKNOWN_OPT;
  }
  ZIA_SetDispFormat(ctx, letter, digits, imag, loose, extra, extraFlag);
  return ZIA_RemoveObjects(ctx, 0, nIn);
}

int MS_rat(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (nIn < 0 || ZIA_DESC_WORDS * nIn > ctx->descUsed) return ZIA_ERR_BAD_ARG;
  const int64_t keys[1] = {ctx->predefinedKeys[ZIA_KEY_TOL]};
  int64_t tolDepth[1], positional[2], nPositional = 0;
  if (int code = ZIAScanNamedArgs(ctx, nIn, keys, 1, tolDepth, positional, 2, &nPositional)) return code;
  if (nPositional > 2) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nPositional == 0) return ZIA_ERR_TOO_FEW_INPUTS;
  // The negative start value means "not given", so an absent tolerance and an explicit negative
  // one reach the same default below.
  double tol = -1;
  if (tolDepth[0] >= 0)
    if (int code = ZIA_GetReal(ctx, tolDepth[0], &tol)) return code;
  if (nPositional == 2)  // the positional tolerance wins
    if (int code = ZIA_GetReal(ctx, positional[1], &tol)) return code;

  const int64_t xDepth = positional[0];
  const int64_t* desc = ZIADescAt(ctx, xDepth);
  if (!ZIAObjIsPlainMatrix(desc) && !ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t nDims = 0, count = 0;
  ZIA_GetArraySize(ctx, xDepth, &nDims, nullptr, &count);
  // Room for the conversion to double and for the numerators' copy, before anything changes.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 2 * (ZIA_ARRAY_HEADER_WORDS + nDims + count)))
    return code;
  if (int code = ZIA_NumToFloat(ctx, xDepth, false, nullptr)) return code;
  // Only x stays; only its real parts are approximated.
  ZIA_RemoveObjects(ctx, 0, xDepth);
  // The call above has brought x to depth 0, so what was below it now starts at depth 1. For
  // rat(x, tol) xDepth is 1: one value goes from above x and none from below.
  ZIA_RemoveObjects(ctx, 1, nIn - 1 - xDepth);
  ZIA_RealPart(ctx);

  // The pointer goes straight into the array on the stack, so it is fetched only after the
  // removals and the conversion are done.
  double* x = nullptr;
  ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &x, nullptr);
  // The default depends on the whole array, so it must be summed before any element is
  // overwritten: [1 -2 3] gives 1e-6 * 6 = 6e-6.
  if (tol < 0) {
    double sum = 0;
    for (int64_t k = 0; k < count; ++k) sum += std::fabs(ZIALoadDouble(x + k));
    tol = 1e-6 * sum;
  }
  double n = 0, d = 1;
  if (nOut < 2) {
    for (int64_t k = 0; k < count; ++k) {
      ZIAContinuedFraction(ZIALoadDouble(x + k), tol, ZIA_RAT_TERMS, &n, &d);
      ZIAStoreDouble(x + k, n / d);
    }
    return ZIA_OK;
  }
  // Two outputs: the denominators replace x, the numerators go into a copy on top.
  ZIA_PickObjects(ctx, 0, 1);  // room checked above
  // Both pointers are fetched after the copy is pushed: depth 0 is the new copy, depth 1 the
  // original x.
  double* numerators = nullptr;
  double* denominators = nullptr;
  ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, nullptr, &numerators, nullptr);
  ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &denominators, nullptr);
  for (int64_t k = 0; k < count; ++k) {
    // The array named denominators still holds x here; each element is read before its own slot is
    // overwritten two lines further on.
    ZIAContinuedFraction(ZIALoadDouble(denominators + k), tol, ZIA_RAT_TERMS, &n, &d);
    ZIAStoreDouble(numerators + k, n);
    ZIAStoreDouble(denominators + k, d);
  }
  return ZIA_OK;
}

// --- Binding ----------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
// The adapters give every routine the one signature the binding table needs; a[0] is the input
// count, and for rat a[1] is the output count.
int ZIARtSprintf(ZIAContext* c, Args a) { return MS_sprintf(c, a[0]); }
int ZIARtFprintf(ZIAContext* c, Args a) { return MS_fprintf(c, a[0], a[1]); }
int ZIARtFormat(ZIAContext* c, Args a) { return MS_format(c, a[0]); }
int ZIARtRat(ZIAContext* c, Args a) { return MS_rat(c, a[0], a[1]); }
}  // namespace

// A further routine needs both an adapter above and a row here that pairs it with its opcode.
void ZIABindFormatRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_sprintf, ZIARtSprintf},
      {ZIA_RT_MS_fprintf, ZIARtFprintf},
      {ZIA_RT_MS_format, ZIARtFormat},
      {ZIA_RT_MS_rat, ZIARtRat},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
