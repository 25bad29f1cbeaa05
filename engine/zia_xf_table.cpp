/*
 * Holds the engine's table of extension functions and the indirection that lets many of its rows
 * be implemented elsewhere. A table row names a function, a fixed parameter, a class id, a name
 * and argument counts; for many rows the function is a small forwarder that passes its arguments
 * on through one shared array of function pointers, indexed by ZIA_UR_ constants. That array
 * starts out filled with a function that reports an undefined function, and the two binding
 * functions replace its entries at run time. The table can therefore stay constant while
 * implementations are plugged in, but a row works only after its entry has been bound.
 */
#include "engine/zia_xf_table.h"
#include <array>
#include "engine/zia_charset.h"
#include "engine/zia_errors.h"
#include "engine/zia_options.h"
#include "engine/zia_stream.h"

namespace {

// Stands in for an entry that has no implementation. It touches neither the stacks nor the
// parameter, so the caller's arguments are still in place when the error comes back. Its address
// also serves as the mark of an unbound entry: UpperQuatDump compares against it, so entries must
// hold this function and not null.
int UnboundUpperRow(ZIAContext*, int64_t, int64_t, void*) { return ZIA_ERR_UNDEF_FUN; }

std::array<ZIAXFn, ZIA_UR_COUNT> sUpperRowFns = [] {
  // The elements have indeterminate values at this point, because std::array of pointers is not
  // cleared by default initialization. The fill has to come before anything reads them.
  std::array<ZIAXFn, ZIA_UR_COUNT> fns;
  // CallUpper calls whatever the entry holds without testing it, so no element may be left null or
  // unset.
  fns.fill(&UnboundUpperRow);
  return fns;
}();

// Common path of the forwarders that have the ordinary row signature. The row is used as an index
// without a range check, so pass only ZIA_UR_ constants below ZIA_UR_COUNT. The counts, the
// parameter and the returned code go through unchanged.
int CallUpper(ZIAUpperRow row, ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  // The entry is read at each call and not remembered, so a binding takes effect for table rows
  // that already exist. For intmin, the row's function is UpperIntMaxMin and its parameter
  // Selector('i'); this line then calls sUpperRowFns[ZIA_UR_INT_MAX_MIN] with the character code
  // of 'i' as param.
  return sUpperRowFns[row](ctx, nIn, nOut, param);
}

// Each entry needs a forwarder of its own because a table row can hold only a plain function
// address: ZIAXFn has no argument for the entry's index, and the row parameter is already taken by
// selectors. In the forwarders n is the number of inputs, m the number of outputs and p the row
// parameter. This one and the next serve places 3 and 4, inside the group closed to sandboxed
// code.
int UpperSandbox(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_SANDBOX, c, n, m, p); }
int UpperSandboxTrust(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_SANDBOX_TRUST, c, n, m, p);
}
// Its row takes exactly one input but an open number of outputs, so the bound function has to go
// by m to know how many results are wanted.
int UpperStr2Obj(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_STR2OBJ, c, n, m, p); }
// Three rows share this entry and differ only in the letter in p: 'i' for info, 'm' for inmem, 'M'
// for memory. The comparison has to respect case, or inmem and memory would be the same function.
int UpperInfo(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_INFO, c, n, m, p); }
// The answer is carried by the table and not worked out here: isunix passes 't', while ispc and
// ismac both pass 'f'. A build for another platform has to change those letters in the rows.
int UpperIsUnixOrPc(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_IS_UNIX_OR_PC, c, n, m, p);
}
int UpperIsGlobal(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_IS_GLOBAL, c, n, m, p); }
// The row takes exactly one input and has a null parameter, as do the isglobal and hasfeature rows
// beside it. All three stand before the "!ZIA" marker; moving one behind it would open it to
// sandboxed code.
int UpperWhich(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_WHICH, c, n, m, p); }
int UpperHasFeature(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_HAS_FEATURE, c, n, m, p);
}
// The row allows no input as well as one, so the bound function must look at n before it reads an
// argument from the stack.
int UpperIsKeyword(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_IS_KEYWORD, c, n, m, p); }
// Serves intmax with 'a' and intmin with 'i'. Both rows accept zero or one input, so n may be 0.
int UpperIntMaxMin(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_INT_MAX_MIN, c, n, m, p);
}
int UpperMap2Int(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_MAP2INT, c, n, m, p); }
// Six rows come through here. The letter gives the function and its case the reciprocal: 's' is
// sind and 'S' is cscd, 'c' is cosd and 'C' is secd, 't' is tand and 'T' is cotd.
int UpperTrigDeg(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_TRIG_DEG, c, n, m, p); }
// Uses the same six letters as UpperTrigDeg, so the letter alone does not identify the function:
// 'S' means cscd there and acscd here. A row that names the wrong forwarder would still compile
// and would give the inverse for the direct function or the reverse.
int UpperTrigInvDeg(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_TRIG_INV_DEG, c, n, m, p);
}
int UpperAtan2d(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ATAN2D, c, n, m, p); }
int UpperFindstr(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FINDSTR, c, n, m, p); }
// Takes two to four inputs and has no selector. Its implementation is entered again after the
// function it called returns, so it must be able to tell a first entry from a later one.
int UpperApply(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_APPLY, c, n, m, p); }
// The letter separates map ('m') from cellfun ('c'), and their output counts differ too: map may
// be called with no output or with many, cellfun with exactly one. Code shared by the two must not
// assume m is 1.
int UpperMap(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_MAP, c, n, m, p); }
int UpperInthist(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_INTHIST, c, n, m, p); }
int UpperBitGet(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_GET, c, n, m, p); }
int UpperBitSet(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_SET, c, n, m, p); }
int UpperBitAnd(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_AND, c, n, m, p); }
int UpperBitOr(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_OR, c, n, m, p); }
int UpperBitXor(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_XOR, c, n, m, p); }
int UpperBitCmp(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_CMP, c, n, m, p); }
int UpperBitShift(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BIT_SHIFT, c, n, m, p); }
// The selector is the operator that combines the elements, '&' for bitall and '|' for bitany. The
// rows take one or two inputs.
int UpperBitAllAny(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_BIT_ALL_ANY, c, n, m, p);
}
// Here 'g' is graycode and 'i' is igraycode, its inverse.
int UpperGrayCode(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_GRAY_CODE, c, n, m, p); }
// Only the direction is selected, 'f' for fft and 'i' for ifft; both rows take one to three
// inputs.
int UpperFft(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FFT, c, n, m, p); }
// Four rows share this entry: '2' is fft2, 'I' is ifft2, 'f' is fftn and 'i' is ifftn. The meaning
// of n depends on the letter, as the two-dimensional rows allow up to three inputs and the others
// up to two. The letters 'f' and 'i' also occur with UpperFft, where they mean fft and ifft.
int UpperFftn(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FFTN, c, n, m, p); }
int UpperLinprog(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_LINPROG, c, n, m, p); }
int UpperDumpVar(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DUMPVAR, c, n, m, p); }
// Lower case means Base64 and upper case Base32, with 'e' or 'E' to encode and 'd' or 'D' to
// decode. The four rows are not together: the Base64 pair has places 58 and 59, while the Base32
// rows fill places 80 and 83, on either side of care and dare, whose places are fixed.
int UpperBase64(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BASE64, c, n, m, p); }
// The letter is 'm' for md5, '1' for sha1 and '2' for sha2. These are the characters and not the
// numbers 1 and 2, unlike the selectors of the erf and gamma rows.
int UpperDigest(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DIGEST, c, n, m, p); }
// Has an entry separate from the digests and a null parameter, so which hash to use cannot come
// from the row. It has to come from the inputs, of which the row demands at least three.
int UpperHmac(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_HMAC, c, n, m, p); }
// From here to UpperSchur the forwarders serve rows at fixed places, and none of these rows uses a
// selector. The order of the forwarders does not matter; the order of the table rows does, and svd
// for example must stay at place 63.
int UpperSvd(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_SVD, c, n, m, p); }
int UpperRank(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_RANK, c, n, m, p); }
int UpperCond(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_COND, c, n, m, p); }
int UpperPinv(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_PINV, c, n, m, p); }
int UpperOrth(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ORTH, c, n, m, p); }
// The null row accepts a call with no input at all, while rank, pinv and orth, which also take
// named arguments, ask for at least one. The bound function must handle n equal to 0.
int UpperNull(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_NULL, c, n, m, p); }
int UpperNorm(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_NORM, c, n, m, p); }
int UpperChol(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_CHOL, c, n, m, p); }
int UpperLu(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_LU, c, n, m, p); }
int UpperHess(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_HESS, c, n, m, p); }
int UpperQr(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QR, c, n, m, p); }
int UpperSchur(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_SCHUR, c, n, m, p); }
// Serves sqrtm ('s'), logm ('l') and funm ('f') at places 75 to 77. Only funm takes a second
// input, so the letter has to be checked before the stack is read for one.
int UpperFunm(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FUNM, c, n, m, p); }
int UpperExpm(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_EXPM, c, n, m, p); }
int UpperEig(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_EIG, c, n, m, p); }
int UpperBalance(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BALANCE, c, n, m, p); }
// The letter 'c' is care and 'd' is dare. care allows up to five inputs and dare up to four; both
// can return up to three outputs.
int UpperAre(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ARE, c, n, m, p); }
// The selectors of this family are small numbers and not letters: 1 erf, 2 erfc, 3 erfcx, 11
// erfinv, 12 erfcinv. The implementation should compare p with those values and not with the
// digits '1' or '2'.
int UpperErf(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ERF, c, n, m, p); }
// Numbered like erf, but with meanings of its own: 1 gamma, 2 gammaln, 3 factorial. A selector is
// meaningful only together with its forwarder.
int UpperGamma(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_GAMMA, c, n, m, p); }
int UpperGammaInc(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_GAMMAINC, c, n, m, p); }
// Selector 1 is beta and 2 is betaln. betainc does not belong to this family: it takes three
// inputs and goes through UpperSpecFn3 with a null parameter.
int UpperBeta(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_BETA, c, n, m, p); }
int UpperSpecFn3(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_SPECFN3, c, n, m, p); }
int UpperHypot(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_HYPOT, c, n, m, p); }
int UpperNthroot(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_NTHROOT, c, n, m, p); }
// Case gives the direction and the letter the system: 'p' is cart2pol and 'P' pol2cart, 's' is
// cart2sph and 'S' sph2cart. The polar rows accept two or three inputs, the spherical ones exactly
// three, and all four allow up to three outputs.
int UpperCoord(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_COORD, c, n, m, p); }
int UpperInterp1(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_INTERP1, c, n, m, p); }
// The row accepts 3 to 34 inputs, far more than interp1 with its 2 to 5, so the arguments have to
// be located from n and not from fixed stack depths.
int UpperInterpN(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_INTERPN, c, n, m, p); }
int UpperUnwrap(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_UNWRAP, c, n, m, p); }
// The counts of this row and the next mirror each other: cal2julian takes one to six inputs and
// gives one output, julian2cal takes one input and gives up to six outputs.
int UpperCal2Julian(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_CAL2JULIAN, c, n, m, p); }
int UpperJulian2Cal(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_JULIAN2CAL, c, n, m, p); }
int UpperLyap(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_LYAP, c, n, m, p); }
int UpperDLyap(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DLYAP, c, n, m, p); }
int UpperPolyVal(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_POLYVAL, c, n, m, p); }
int UpperPolyDer(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_POLYDER, c, n, m, p); }
int UpperPolyInt(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_POLYINT, c, n, m, p); }
int UpperRoots(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ROOTS, c, n, m, p); }
int UpperPoly(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_POLY, c, n, m, p); }
// regexp passes 'r' and regexpi passes 'i'; the counts of the two rows are equal, so the letter is
// the sole difference the implementation sees.
int UpperRegexp(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_REGEXP, c, n, m, p); }
// The letter chooses the quantity, 'p' for pdf, 'c' for cdf and 'i' for icdf, while the family
// comes from the first argument. A new family therefore needs no new row.
int UpperDf(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DF, c, n, m, p); }
// Kept apart from UpperDf because its counts are different: random takes from 1 to 20 inputs,
// where the pdf, cdf and icdf rows take two to four.
int UpperRandom(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_RANDOM, c, n, m, p); }
int UpperNChooseK(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_NCHOOSEK, c, n, m, p); }
int UpperFactor(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FACTOR, c, n, m, p); }
int UpperIsPrime(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ISPRIME, c, n, m, p); }
// Here 'd' is gcd and 'm' is lcm; both take exactly two inputs.
int UpperGcd(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_GCD, c, n, m, p); }
int UpperDiln(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DILN, c, n, m, p); }
// Serves ellipam with 'a', which has one output, and ellipj with 'j', which has up to three. Code
// for 'a' must leave a single result whatever it computes on the way.
int UpperEllipj(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ELLIPJ, c, n, m, p); }
// The letter 'e' is ellipe and 'f' is ellipf, both with two inputs. ellipke has its own entry
// below, since it returns up to two outputs and takes one or two inputs.
int UpperEllipfe(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ELLIPFE, c, n, m, p); }
int UpperEllipke(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ELLIPKE, c, n, m, p); }
// Starts the rows that call a function argument and are entered again when it returns. arrayfun
// may be asked for no output or for many, so m has to be respected on each entry.
int UpperArrayFun(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ARRAYFUN, c, n, m, p); }
int UpperFEvalX(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FEVALX, c, n, m, p); }
int UpperFZero(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FZERO, c, n, m, p); }
int UpperFMin(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FMIN, c, n, m, p); }
int UpperQuad(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAD, c, n, m, p); }
int UpperIntegral(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_INTEGRAL, c, n, m, p); }
// Has the same counts as ode23: at least three inputs and from none to five outputs. ode23s is
// listed further down in the table and allows at most two outputs, so the three solvers cannot
// share code that fills a fixed number of results.
int UpperOde45(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ODE45, c, n, m, p); }
int UpperDelaunayn(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DELAUNAYN, c, n, m, p); }
int UpperDelaunay(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DELAUNAY, c, n, m, p); }
int UpperVoronoin(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_VORONOIN, c, n, m, p); }
int UpperVoronoi(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_VORONOI, c, n, m, p); }
int UpperTsearchn(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_TSEARCHN, c, n, m, p); }
// Two rows with different tasks share this entry: 't' is tsearch with exactly five inputs, 'g' is
// griddata with five or six. griddatan, despite its similar name, has an entry of its own.
int UpperTsearch(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_TSEARCH, c, n, m, p); }
int UpperGriddatan(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_GRIDDATAN, c, n, m, p); }
int UpperLatex2MathML(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_LATEX2MATHML, c, n, m, p);
}
int UpperMathML(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_MATHML, c, n, m, p); }
int UpperMathMLPoly(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_MATHMLPOLY, c, n, m, p); }
int UpperSs2Tf(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_SS2TF, c, n, m, p); }
int UpperTf2Ss(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_TF2SS, c, n, m, p); }
int UpperZp2Ss(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ZP2SS, c, n, m, p); }
// c2dm and d2cm have identical counts, three to six inputs and up to four outputs, and no
// selector. What tells the two directions apart is the entry, so binding them the wrong way round
// would raise no error.
int UpperC2dm(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_C2DM, c, n, m, p); }
int UpperD2cm(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_D2CM, c, n, m, p); }
int UpperMargin(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_MARGIN, c, n, m, p); }
int UpperDMargin(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_DMARGIN, c, n, m, p); }
// One entry serves the whole XML group, and no letter is used twice in it. Names do repeat across
// classes, so the letter also tells the class: disp is 'd' for class 2, 'a' for class 3 and 'D'
// for class 4, and subsref is 'S' for class 2 and 'x' for class 3. A new row needs a letter that
// is still free.
int UpperXML(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_XML, c, n, m, p); }
int UpperOde23(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ODE23, c, n, m, p); }
int UpperOde23s(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_ODE23S, c, n, m, p); }
// Five rows share one implementation: 'm' fminsearch, 's' fsolve, 'l' lsqnonlin, 'c' lsqcurvefit
// and 'o' fmincon. lsqcurvefit asks for at least four inputs and the others for two, so the
// position of an argument depends on the letter.
int UpperFMinSearch(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_FMINSEARCH, c, n, m, p); }
// The row carries class id -1, as constructors do, and accepts zero to four inputs, so a call
// without arguments reaches the bound function with n equal to 0.
int UpperQuaternion(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUATERNION, c, n, m, p); }
// Its row has class id -1 although it builds nothing, so the name is not tied to arguments of
// class 1. That fits a test which has to be callable on other values too.
int UpperQuatIsquaternion(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_QUAT_ISQUATERNION, c, n, m, p);
}
int UpperQuatDouble(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_DOUBLE, c, n, m, p); }
// The letter picks the number that is returned: 'd' ndims, 'e' numel, 'l' length. isempty and size
// have entries of their own.
int UpperQuatScalsize(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_QUAT_SCALSIZE, c, n, m, p);
}
int UpperQuatIsempty(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_QUAT_ISEMPTY, c, n, m, p);
}
int UpperQuatSize(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_SIZE, c, n, m, p); }
// Both q2str and disp come here with a null parameter, so p cannot tell them apart. Their output
// counts can: q2str has exactly one output and disp has none, which leaves m as the distinguishing
// argument.
int UpperQuatDisp(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_DISP, c, n, m, p); }
int UpperQuatSubsref(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_QUAT_SUBSREF, c, n, m, p);
}
int UpperQuatSubsasgn(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_QUAT_SUBSASGN, c, n, m, p);
}
// The letter is 'b' for beginning and 'e' for end; both rows take exactly three inputs.
int UpperQuatBegend(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_BEGEND, c, n, m, p); }
int UpperQuatPlus(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_PLUS, c, n, m, p); }
int UpperQuatMinus(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_MINUS, c, n, m, p); }
int UpperQuatUminus(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_UMINUS, c, n, m, p); }
int UpperQuatUplus(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_UPLUS, c, n, m, p); }
// The letter gives the operation and upper case its matrix form: 't' times and 'T' mtimes, 'r'
// rdivide and 'R' mrdivide, 'l' ldivide and 'L' mldivide.
int UpperQuatTimes(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_TIMES, c, n, m, p); }
// Does not follow the case rule of UpperQuatTimes: power is 'p' and mpower is 'm'.
int UpperQuatPower(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_POWER, c, n, m, p); }
int UpperQuatCompare(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_QUAT_COMPARE, c, n, m, p);
}
int UpperQuatRealfn(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_REALFN, c, n, m, p); }
// Case separates unrelated functions here: 'c' is conj but 'C' is cos, and 's' is sign but 'S' is
// sin. Folding the letter's case would silently give the wrong function.
int UpperQuatQfn(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_QFN, c, n, m, p); }
// Fifteen rows share this entry, and pairs that differ in case need care: 'r' is reshape and 'R'
// repmat, 'u' is sum and 'U' cumsum, 'f' is flipud and 'F' flipdim. The input counts vary from
// exactly one up to 17 for reshape, so n is to be read in the light of the letter.
int UpperQuatIndfn(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_INDFN, c, n, m, p); }
// The rows are horzcat ('h'), vertcat ('v') and cat ('c'). cat requires two inputs where the
// others require one, and none of them has a fixed upper limit.
int UpperQuatCat(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_CAT, c, n, m, p); }
// Listed with class id -1 while its counterpart q2rpy has class id 1: rpy2q starts from three
// ordinary arguments, and q2rpy from one object of the class.
int UpperQuatRpy2q(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_RPY2Q, c, n, m, p); }
int UpperQuatQ2rpy(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_Q2RPY, c, n, m, p); }
int UpperQuatQ2mat(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_Q2MAT, c, n, m, p); }
int UpperQuatQslerp(ZIAContext* c, int64_t n, int64_t m, void* p) { return CallUpper(ZIA_UR_QUAT_QSLERP, c, n, m, p); }
// The dump hook's own signature; an unbound row answers "undefined function".
using QuatDumpFn = int (*)(ZIAContext*, void*, int64_t, int64_t*, void*);
// Cannot use CallUpper, because this hook takes a buffer, a capacity and a length pointer where
// the other rows take counts. Its table row is "+dump", with all counts zero. When the entry is
// unbound, buffer and length are left untouched, so a caller must look at the code before it reads
// length.
int UpperQuatDump(ZIAContext* c, void* buffer, int64_t capacity, int64_t* length, void* p) {
  // The pointer is copied once so that the test and the call below work on the same value.
  const ZIAXFn fn = sUpperRowFns[ZIA_UR_QUAT_DUMP];
  if (fn == &UnboundUpperRow) return ZIA_ERR_UNDEF_FUN;
  // The array stores every function as ZIAXFn, and C++ allows a function pointer to be converted
  // to another type and back but called only as its real type. Whatever is bound to
  // ZIA_UR_QUAT_DUMP must therefore have exactly the QuatDumpFn signature, converted to ZIAXFn for
  // the binding; the compiler cannot check this.
  return reinterpret_cast<QuatDumpFn>(reinterpret_cast<ZIAGenericFn>(fn))(c, buffer, capacity, length, p);
}
// This forwarder and the next fill the fixed places 78 and 79. householder takes one input and
// gives up to two outputs, householderapply takes three or four and gives one.
int UpperHouseholder(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_HOUSEHOLDER, c, n, m, p);
}
int UpperHouseholderapply(ZIAContext* c, int64_t n, int64_t m, void* p) {
  return CallUpper(ZIA_UR_HOUSEHOLDERAPPLY, c, n, m, p);
}

// A row parameter that is a selector character rather than an address.
void* Selector(char c) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned char>(c))); }

// Used as the largest output count in the str2obj, map and arrayfun rows. It is typed uint8_t so
// that it can stand inside the braces of the count field like the plain numbers beside it.
constexpr uint8_t kAnyOut = ZIA_XF_ANY_OUTPUTS + 1;

// A row parameter that is an option table.
void* OptionTable(const ZIAOptionEntry* table) { return const_cast<ZIAOptionEntry*>(table); }

}  // namespace

// Installs, replaces or removes one implementation; the last binding of a row wins. A row outside
// 0 to ZIA_UR_COUNT - 1 is ignored without a report, so a wrong number shows up only later, as an
// undefined function. The array has no lock, so bind before other threads begin to make calls.
void ZIA_BindUpperRow(ZIAUpperRow row, ZIAXFn fn) {
  if (row >= 0 && row < ZIA_UR_COUNT) sUpperRowFns[row] = fn ? fn : &UnboundUpperRow;
}

// Binds a list in order, so if a row occurs twice the later element counts. An element with a row
// out of range is skipped and the rest are still bound. With nRows of zero or less the list is not
// read at all.
void ZIA_BindUpperRows(const ZIAUpperRowBinding* rows, int64_t nRows) {
  for (int64_t i = 0; i < nRows; ++i) ZIA_BindUpperRow(rows[i].row, rows[i].fn);
}

// Compiled code names extension rows by their global index, so a row's place is fixed once code calling it
// may have been saved (nothing is saved yet; saved states will pin the order). Fixed places (counting from 0):
//   60-63, 70-74  expm, eig, balance, svd, chol, lu, hess, qr, schur
//   64-69         rank, cond, pinv, orth, null, norm
//   75-79         sqrtm, logm, funm, householder, householderapply
//   81-82         care, dare
// and they lie after the "!ZIA" marker row (place 14), which opens the group sandboxed code may call. Rows of
// other built-ins of this table fill the places between them and after them; new rows are appended. The rows
// from place 2 to 13 form an ordinary group: sandboxed code may not call them.
// Rows whose inputs name descriptors (see ZIA_XF_FD_*).
constexpr uint8_t kFdFirst = ZIA_XF_FD_FIRST, kFdNamed = ZIA_XF_FD_NAMED;

// Fields in order: function, parameter, class id, name, counts {least inputs, most inputs, least
// outputs, most outputs}, descriptor rule. For bitset, {2, 3, 1, 1} means two or three inputs and
// one output. Rows with a null function are markers that divide the table. The closing empty row
// is the extra one in the array size and has null pointers and zero counts. When appending a row,
// raise ZIA_XF_ROW_COUNT as well: too many rows do not compile, but too high a count silently adds
// empty rows at the end.
const ZIAXFnStruct _xf[ZIA_XF_ROW_COUNT + 1] = {
    {ZIAErrorTableRowFn(standardZIAErrorMsg), nullptr, 0, "+errmsgtable", {0, 0, 0, 0}, {}},
    {XF_fionread, nullptr, 0, "fionread", {1, 1, 1, 1}, {0, kFdFirst}},
    {nullptr, nullptr, 0, "@ZIA", {0, 0, 0, 0}, {}},
    {UpperSandbox, nullptr, 0, "sandbox", {1, 2, 0, 1}, {}},
    {UpperSandboxTrust, nullptr, 0, "sandboxtrust", {1, 1, 0, 0}, {}},
    {UpperInfo, Selector('i'), 0, "info", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {0, kFdNamed}},
    {UpperInfo, Selector('m'), 0, "inmem", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {0, kFdNamed}},
    {UpperInfo, Selector('M'), 0, "memory", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {0, kFdNamed}},
    {UpperIsUnixOrPc, Selector('f'), 0, "ispc", {0, 0, 1, 1}, {}},
    {UpperIsUnixOrPc, Selector('t'), 0, "isunix", {0, 0, 1, 1}, {}},
    {UpperIsUnixOrPc, Selector('f'), 0, "ismac", {0, 0, 1, 1}, {}},  // this build runs on Linux
    {UpperIsGlobal, nullptr, 0, "isglobal", {1, 1, 1, 1}, {}},
    {UpperWhich, nullptr, 0, "which", {1, 1, 1, 1}, {}},
    {UpperHasFeature, nullptr, 0, "hasfeature", {1, 1, 1, 1}, {}},
    {nullptr, nullptr, 0, "!ZIA", {0, 0, 0, 0}, {}},
    {UpperStr2Obj, nullptr, 0, "str2obj", {1, 1, 1, kAnyOut}, {}},
    {XF_Split, nullptr, 0, "split", {2, 2, 1, 1}, {}},
    {UpperIsKeyword, nullptr, 0, "iskeyword", {0, 1, 1, 1}, {}},
    {UpperIntMaxMin, Selector('a'), 0, "intmax", {0, 1, 1, 1}, {}},
    {UpperIntMaxMin, Selector('i'), 0, "intmin", {0, 1, 1, 1}, {}},
    {UpperMap2Int, nullptr, 0, "map2int", {1, 4, 1, 1}, {}},
    // Degree trigonometry: the letter's case selects the reciprocal (upper case).
    {UpperTrigDeg, Selector('s'), 0, "sind", {1, 1, 1, 1}, {}},
    {UpperTrigDeg, Selector('c'), 0, "cosd", {1, 1, 1, 1}, {}},
    {UpperTrigDeg, Selector('t'), 0, "tand", {1, 1, 1, 1}, {}},
    {UpperTrigDeg, Selector('S'), 0, "cscd", {1, 1, 1, 1}, {}},
    {UpperTrigDeg, Selector('C'), 0, "secd", {1, 1, 1, 1}, {}},
    {UpperTrigDeg, Selector('T'), 0, "cotd", {1, 1, 1, 1}, {}},
    {UpperTrigInvDeg, Selector('s'), 0, "asind", {1, 1, 1, 1}, {}},
    {UpperTrigInvDeg, Selector('c'), 0, "acosd", {1, 1, 1, 1}, {}},
    {UpperTrigInvDeg, Selector('t'), 0, "atand", {1, 1, 1, 1}, {}},
    {UpperTrigInvDeg, Selector('S'), 0, "acscd", {1, 1, 1, 1}, {}},
    {UpperTrigInvDeg, Selector('C'), 0, "asecd", {1, 1, 1, 1}, {}},
    {UpperTrigInvDeg, Selector('T'), 0, "acotd", {1, 1, 1, 1}, {}},
    {UpperAtan2d, nullptr, 0, "atan2d", {2, 2, 1, 1}, {}},
    {UpperFindstr, nullptr, 0, "findstr", {2, 2, 1, 1}, {}},
    // Resumable rows: they set up a call of their function argument and are called again when it returns.
    {UpperApply, nullptr, 0, "apply", {2, 4, 1, 1}, {}},
    {UpperMap, Selector('m'), 0, "map", {2, ZIA_XF_ANY_INPUTS, 0, kAnyOut}, {}},
    {UpperMap, Selector('c'), 0, "cellfun", {2, ZIA_XF_ANY_INPUTS, 1, 1}, {}},
    {UpperInthist, nullptr, 0, "inthist", {2, 2, 1, 1}, {}},
    // Bit operations; bitall and bitany name the operation that folds the elements, the Gray rows the direction.
    {UpperBitGet, nullptr, 0, "bitget", {2, 2, 1, 1}, {}},
    {UpperBitSet, nullptr, 0, "bitset", {2, 3, 1, 1}, {}},
    {UpperBitAnd, nullptr, 0, "bitand", {2, 2, 1, 1}, {}},
    {UpperBitOr, nullptr, 0, "bitor", {2, 2, 1, 1}, {}},
    {UpperBitXor, nullptr, 0, "bitxor", {2, 2, 1, 1}, {}},
    {UpperBitCmp, nullptr, 0, "bitcmp", {1, 2, 1, 1}, {}},
    {UpperBitShift, nullptr, 0, "bitshift", {2, 3, 1, 1}, {}},
    {UpperBitAllAny, Selector('&'), 0, "bitall", {1, 2, 1, 1}, {}},
    {UpperBitAllAny, Selector('|'), 0, "bitany", {1, 2, 1, 1}, {}},
    {UpperGrayCode, Selector('g'), 0, "graycode", {1, 1, 1, 1}, {}},
    {UpperGrayCode, Selector('i'), 0, "igraycode", {1, 1, 1, 1}, {}},
    // Fourier transforms: the letter selects the direction (and for the second function fft2 or fftn).
    {UpperFft, Selector('f'), 0, "fft", {1, 3, 1, 1}, {}},
    {UpperFft, Selector('i'), 0, "ifft", {1, 3, 1, 1}, {}},
    {UpperFftn, Selector('2'), 0, "fft2", {1, 3, 1, 1}, {}},
    {UpperFftn, Selector('I'), 0, "ifft2", {1, 3, 1, 1}, {}},
    {UpperFftn, Selector('f'), 0, "fftn", {1, 2, 1, 1}, {}},
    {UpperFftn, Selector('i'), 0, "ifftn", {1, 2, 1, 1}, {}},
    {UpperLinprog, nullptr, 0, "linprog", {3, 5, 1, 1}, {}},
    {UpperDumpVar, nullptr, 0, "dumpvar", {1, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {0, kFdNamed}},
    // Base64 and Base32: the letter selects the codec, upper case for Base32.
    {UpperBase64, Selector('e'), 0, "base64encode", {1, 1, 1, 1}, {}},
    {UpperBase64, Selector('d'), 0, "base64decode", {1, 1, 1, 1}, {}},
    // Places 60 to 82 are fixed: linear algebra on the engine's own kernels, then the Riccati solvers. Rows
    // not built yet answer "undefined function" through their unbound upper row.
    {UpperExpm, nullptr, 0, "expm", {1, 1, 1, 1}, {}},
    {UpperEig, nullptr, 0, "eig", {1, 1, 1, 2}, {}},
    {UpperBalance, nullptr, 0, "balance", {1, 1, 1, 2}, {}},
    // rank, pinv, orth and null take the named argument tol.
    {UpperSvd, nullptr, 0, "svd", {1, 2, 1, 3}, {}},
    {UpperRank, nullptr, 0, "rank", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperCond, nullptr, 0, "cond", {1, 1, 1, 1}, {}},
    {UpperPinv, nullptr, 0, "pinv", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperOrth, nullptr, 0, "orth", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperNull, nullptr, 0, "null", {0, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperNorm, nullptr, 0, "norm", {1, 2, 1, 1}, {}},
    {UpperChol, nullptr, 0, "chol", {1, 1, 1, 1}, {}},
    {UpperLu, nullptr, 0, "lu", {1, 1, 1, 3}, {}},
    {UpperHess, nullptr, 0, "hess", {1, 1, 1, 2}, {}},
    {UpperQr, nullptr, 0, "qr", {1, 2, 1, 3}, {}},
    {UpperSchur, nullptr, 0, "schur", {1, 2, 1, 2}, {}},
    // Matrix functions: the letter selects the function of the Schur form's diagonal.
    {UpperFunm, Selector('s'), 0, "sqrtm", {1, 1, 1, 2}, {}},
    {UpperFunm, Selector('l'), 0, "logm", {1, 1, 1, 2}, {}},
    {UpperFunm, Selector('f'), 0, "funm", {2, 2, 1, 2}, {}},
    {UpperHouseholder, nullptr, 0, "householder", {1, 1, 1, 2}, {}},
    {UpperHouseholderapply, nullptr, 0, "householderapply", {3, 4, 1, 1}, {}},
    {UpperBase64, Selector('E'), 0, "base32encode", {1, 1, 1, 1}, {}},
    {UpperAre, Selector('c'), 0, "care", {3, 5, 1, 3}, {}},
    {UpperAre, Selector('d'), 0, "dare", {3, 4, 1, 3}, {}},
    {UpperBase64, Selector('D'), 0, "base32decode", {1, 1, 1, 1}, {}},
    // Message digests: the letter selects the hash family.
    {UpperDigest, Selector('m'), 0, "md5", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {0, kFdFirst}},
    {UpperDigest, Selector('1'), 0, "sha1", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {0, kFdFirst}},
    {UpperDigest, Selector('2'), 0, "sha2", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {0, kFdFirst}},
    {UpperHmac, nullptr, 0, "hmac", {3, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    // Unicode text: lower and upper here come before the array library's ASCII built-ins of the same names.
    {XF_Utf8Encode, nullptr, 0, "utf8encode", {1, 1, 1, 1}, {}},
    {XF_Utf8Decode, nullptr, 0, "utf8decode", {1, 1, 1, 1}, {}},
    {XF_Utf32Encode, nullptr, 0, "utf32encode", {1, 1, 1, 1}, {}},
    {XF_Utf32Decode, nullptr, 0, "utf32decode", {1, 1, 1, 1}, {}},
    {XF_UnicodeClass, nullptr, 0, "unicodeclass", {1, 1, 1, 1}, {}},
    {XF_UnicodeChangeCase, Selector('l'), 0, "lower", {1, 1, 1, 1}, {}},
    {XF_UnicodeChangeCase, Selector('u'), 0, "upper", {1, 1, 1, 1}, {}},
    // The source reader's charset hook: converts a text that declares its encoding to UTF-8 in place.
    {ZIAHookFn(&ZIAConvertCharset), nullptr, 0, "+convertcharset", {0, 0, 0, 0}, {}},
    // Special functions: the selector picks the member of a family.
    {UpperErf, Selector(1), 0, "erf", {1, 1, 1, 1}, {}},
    {UpperErf, Selector(2), 0, "erfc", {1, 1, 1, 1}, {}},
    {UpperErf, Selector(3), 0, "erfcx", {1, 1, 1, 1}, {}},
    {UpperErf, Selector(11), 0, "erfinv", {1, 1, 1, 1}, {}},
    {UpperErf, Selector(12), 0, "erfcinv", {1, 1, 1, 1}, {}},
    {UpperGamma, Selector(1), 0, "gamma", {1, 1, 1, 1}, {}},
    {UpperGamma, Selector(2), 0, "gammaln", {1, 1, 1, 1}, {}},
    {UpperGamma, Selector(3), 0, "factorial", {1, 1, 1, 1}, {}},
    {UpperGammaInc, Selector(1), 0, "gammainc", {2, 2, 1, 1}, {}},
    {UpperBeta, Selector(1), 0, "beta", {2, 2, 1, 1}, {}},
    {UpperBeta, Selector(2), 0, "betaln", {2, 2, 1, 1}, {}},
    {UpperSpecFn3, nullptr, 0, "betainc", {3, 3, 1, 1}, {}},
    {UpperHypot, nullptr, 0, "hypot", {2, 2, 1, 1}, {}},
    {UpperNthroot, nullptr, 0, "nthroot", {2, 2, 1, 1}, {}},
    {UpperCoord, Selector('p'), 0, "cart2pol", {2, 3, 1, 3}, {}},
    {UpperCoord, Selector('s'), 0, "cart2sph", {3, 3, 1, 3}, {}},
    {UpperCoord, Selector('P'), 0, "pol2cart", {2, 3, 1, 3}, {}},
    {UpperCoord, Selector('S'), 0, "sph2cart", {3, 3, 1, 3}, {}},
    // Interpolation, phase unwrapping and the calendar.
    {UpperInterp1, nullptr, 0, "interp1", {2, 5, 1, 1}, {}},
    {UpperInterpN, nullptr, 0, "interpn", {3, 34, 1, 1}, {}},
    {UpperUnwrap, nullptr, 0, "unwrap", {1, 3, 1, 1}, {}},
    {UpperCal2Julian, nullptr, 0, "cal2julian", {1, 6, 1, 1}, {}},
    {UpperJulian2Cal, nullptr, 0, "julian2cal", {1, 1, 1, 6}, {}},
    // Options structures of the solvers and the response plots.
    {XF_StructOptions, OptionTable(optimOptTable), 0, "optimset", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    {XF_StructOptions, OptionTable(odeOptTable), 0, "odeset", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    {XF_StructOptions, OptionTable(responseOptTable), 0, "responseset", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 1}, {}},
    // Sylvester and Lyapunov equations.
    {UpperLyap, nullptr, 0, "lyap", {2, 3, 1, 1}, {}},
    {UpperDLyap, nullptr, 0, "dlyap", {2, 2, 1, 1}, {}},
    // Polynomials.
    {UpperPolyVal, nullptr, 0, "polyval", {2, 2, 1, 1}, {}},
    {UpperPolyDer, nullptr, 0, "polyder", {1, 2, 1, 2}, {}},
    {UpperPolyInt, nullptr, 0, "polyint", {1, 2, 1, 1}, {}},
    {UpperRoots, nullptr, 0, "roots", {1, 2, 1, 1}, {}},
    {UpperPoly, nullptr, 0, "poly", {1, 1, 1, 1}, {}},
    // Regular expressions: the letter selects case-insensitive matching ('i').
    {UpperRegexp, Selector('r'), 0, "regexp", {2, 2, 1, 3}, {}},
    {UpperRegexp, Selector('i'), 0, "regexpi", {2, 2, 1, 3}, {}},
    // Probability distributions: the family is named by the first argument.
    {UpperDf, Selector('p'), 0, "pdf", {2, 4, 1, 1}, {}},
    {UpperDf, Selector('c'), 0, "cdf", {2, 4, 1, 1}, {}},
    {UpperDf, Selector('i'), 0, "icdf", {2, 4, 1, 1}, {}},
    {UpperRandom, nullptr, 0, "random", {1, 20, 1, 1}, {}},
    // Integer functions, the dilogarithm and the elliptic functions (parameter m = k^2).
    {UpperNChooseK, nullptr, 0, "nchoosek", {2, 2, 1, 1}, {}},
    {UpperFactor, nullptr, 0, "factor", {1, 1, 1, 1}, {}},
    {UpperIsPrime, nullptr, 0, "isprime", {1, 1, 1, 1}, {}},
    {UpperGcd, Selector('d'), 0, "gcd", {2, 2, 1, 1}, {}},
    {UpperGcd, Selector('m'), 0, "lcm", {2, 2, 1, 1}, {}},
    {UpperDiln, nullptr, 0, "diln", {1, 1, 1, 1}, {}},
    {UpperEllipj, Selector('a'), 0, "ellipam", {2, 3, 1, 1}, {}},
    {UpperEllipj, Selector('j'), 0, "ellipj", {2, 3, 1, 3}, {}},
    {UpperEllipfe, Selector('e'), 0, "ellipe", {2, 2, 1, 1}, {}},
    {UpperEllipfe, Selector('f'), 0, "ellipf", {2, 2, 1, 1}, {}},
    {UpperEllipke, nullptr, 0, "ellipke", {1, 2, 1, 2}, {}},
    // Resumable rows of the numerics: they call their function argument and are called again when it returns.
    {UpperArrayFun, nullptr, 0, "arrayfun", {2, ZIA_XF_ANY_INPUTS, 0, kAnyOut}, {}},
    {UpperFEvalX, nullptr, 0, "fevalx", {2, 6, 0, 5}, {}},
    {UpperFZero, nullptr, 0, "fzero", {2, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperFMin, nullptr, 0, "fminbnd", {2, ZIA_XF_ANY_INPUTS_NAMED, 1, 3}, {}},
    {UpperQuad, nullptr, 0, "quad", {3, ZIA_XF_ANY_INPUTS, 1, 1}, {}},
    {UpperIntegral, nullptr, 0, "integral", {3, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    // The simplex search family: one resumable row, the letter selecting the cost and the argument layout.
    {UpperFMinSearch, Selector('m'), 0, "fminsearch", {2, ZIA_XF_ANY_INPUTS_NAMED, 1, 3}, {}},
    {UpperFMinSearch, Selector('s'), 0, "fsolve", {2, ZIA_XF_ANY_INPUTS_NAMED, 1, 3}, {}},
    {UpperFMinSearch, Selector('l'), 0, "lsqnonlin", {2, ZIA_XF_ANY_INPUTS_NAMED, 1, 3}, {}},
    {UpperFMinSearch, Selector('c'), 0, "lsqcurvefit", {4, ZIA_XF_ANY_INPUTS_NAMED, 1, 3}, {}},
    {UpperFMinSearch, Selector('o'), 0, "fmincon", {2, ZIA_XF_ANY_INPUTS_NAMED, 1, 3}, {}},
    // Explicit Runge-Kutta solvers of ordinary differential equations (resumable).
    {UpperOde45, nullptr, 0, "ode45", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 5}, {}},
    {UpperOde23, nullptr, 0, "ode23", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 5}, {}},
    // Computational geometry: triangulation, Voronoi diagrams, point location, scattered interpolation.
    {UpperDelaunayn, nullptr, 0, "delaunayn", {1, 1, 1, 2}, {}},
    {UpperDelaunay, nullptr, 0, "delaunay", {2, 2, 1, 2}, {}},
    {UpperVoronoin, nullptr, 0, "voronoin", {1, 1, 1, 2}, {}},
    {UpperVoronoi, nullptr, 0, "voronoi", {2, 2, 1, 2}, {}},
    {UpperTsearchn, nullptr, 0, "tsearchn", {3, 3, 1, 2}, {}},
    {UpperTsearch, Selector('t'), 0, "tsearch", {5, 5, 1, 1}, {}},
    {UpperGriddatan, nullptr, 0, "griddatan", {3, 4, 1, 1}, {}},
    {UpperTsearch, Selector('g'), 0, "griddata", {5, 6, 1, 1}, {}},
    // The Rosenbrock solver for stiff systems, a stored function started in a frame of its own.
    {UpperOde23s, nullptr, 0, "ode23s", {3, ZIA_XF_ANY_INPUTS_NAMED, 0, 2}, {}},
    // MathML text: TeX math notation converted, numbers and matrices, polynomials.
    {UpperLatex2MathML, nullptr, 0, "latex2mathml", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperMathML, nullptr, 0, "mathml", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    {UpperMathMLPoly, nullptr, 0, "mathmlpoly", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {}},
    // Control design: model conversions, discretisation and stability margins.
    {UpperSs2Tf, nullptr, 0, "ss2tf", {4, 5, 1, 2}, {}},
    {UpperTf2Ss, nullptr, 0, "tf2ss", {2, 2, 1, 4}, {}},
    {UpperZp2Ss, nullptr, 0, "zp2ss", {3, 3, 1, 4}, {}},
    {UpperC2dm, nullptr, 0, "c2dm", {3, 6, 1, 4}, {}},
    {UpperD2cm, nullptr, 0, "d2cm", {3, 6, 1, 4}, {}},
    {UpperMargin, nullptr, 0, "margin", {2, 3, 1, 4}, {}},
    {UpperDMargin, nullptr, 0, "dmargin", {2, 4, 1, 4}, {}},
    // The quaternion class: class id 1 (methods, objects tagged by this table's class 1), constructors -1. Its
    // "!" group (rows sandboxed code may call) runs to the next marker row: rows added later go before it.
    {nullptr, nullptr, 0, "!quaternion", {0, 0, 0, 0}, {}},
    {UpperQuaternion, nullptr, -1, "quaternion", {0, 4, 1, 1}, {}},
    {UpperQuatIsquaternion, nullptr, -1, "isquaternion", {1, 1, 1, 1}, {}},
    {UpperQuatDouble, nullptr, 1, "double", {1, 1, 1, 1}, {}},
    {UpperQuatScalsize, Selector('d'), 1, "ndims", {1, 1, 1, 1}, {}},
    {UpperQuatScalsize, Selector('e'), 1, "numel", {1, 1, 1, 1}, {}},
    {UpperQuatScalsize, Selector('l'), 1, "length", {1, 1, 1, 1}, {}},
    {UpperQuatIsempty, nullptr, 1, "isempty", {1, 1, 1, 1}, {}},
    {UpperQuatSize, nullptr, 1, "size", {1, 2, 1, 2}, {}},
    {UpperQuatDisp, nullptr, 1, "q2str", {1, 1, 1, 1}, {}},
    {UpperQuatDisp, nullptr, 1, "disp", {1, 1, 0, 0}, {}},
    {UpperQuatSubsref, nullptr, 1, "subsref", {2, 2, 1, 1}, {}},
    {UpperQuatSubsasgn, nullptr, 1, "subsasgn", {3, 3, 1, 1}, {}},
    {UpperQuatBegend, Selector('b'), 1, "beginning", {3, 3, 1, 1}, {}},
    {UpperQuatBegend, Selector('e'), 1, "end", {3, 3, 1, 1}, {}},
    {ZIAHookFn(&UpperQuatDump), nullptr, 1, "+dump", {0, 0, 0, 0}, {}},
    {UpperQuatPlus, nullptr, 1, "plus", {2, 2, 1, 1}, {}},
    {UpperQuatMinus, nullptr, 1, "minus", {2, 2, 1, 1}, {}},
    {UpperQuatUminus, nullptr, 1, "uminus", {1, 1, 1, 1}, {}},
    {UpperQuatUplus, nullptr, 1, "uplus", {1, 1, 1, 1}, {}},
    {UpperQuatTimes, Selector('t'), 1, "times", {2, 2, 1, 1}, {}},
    {UpperQuatTimes, Selector('T'), 1, "mtimes", {2, 2, 1, 1}, {}},
    {UpperQuatTimes, Selector('r'), 1, "rdivide", {2, 2, 1, 1}, {}},
    {UpperQuatTimes, Selector('R'), 1, "mrdivide", {2, 2, 1, 1}, {}},
    {UpperQuatTimes, Selector('l'), 1, "ldivide", {2, 2, 1, 1}, {}},
    {UpperQuatTimes, Selector('L'), 1, "mldivide", {2, 2, 1, 1}, {}},
    {UpperQuatPower, Selector('p'), 1, "power", {2, 2, 1, 1}, {}},
    {UpperQuatPower, Selector('m'), 1, "mpower", {2, 2, 1, 1}, {}},
    {UpperQuatCompare, Selector('e'), 1, "eq", {2, 2, 1, 1}, {}},
    {UpperQuatCompare, Selector('n'), 1, "ne", {2, 2, 1, 1}, {}},
    {UpperQuatRealfn, Selector('a'), 1, "abs", {1, 1, 1, 1}, {}},
    {UpperQuatRealfn, Selector('n'), 1, "qnorm", {1, 1, 1, 1}, {}},
    {UpperQuatRealfn, Selector('r'), 1, "real", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('c'), 1, "conj", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('C'), 1, "cos", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('e'), 1, "exp", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('l'), 1, "log", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('i'), 1, "qimag", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('v'), 1, "qinv", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('s'), 1, "sign", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('S'), 1, "sin", {1, 1, 1, 1}, {}},
    {UpperQuatQfn, Selector('q'), 1, "sqrt", {1, 1, 1, 1}, {}},
    {UpperQuatRpy2q, nullptr, -1, "rpy2q", {3, 3, 1, 1}, {}},
    {UpperQuatQ2rpy, nullptr, 1, "q2rpy", {1, 1, 1, 3}, {}},
    {UpperQuatQ2mat, nullptr, 1, "q2mat", {1, 1, 1, 1}, {}},
    {UpperQuatQslerp, nullptr, 1, "qslerp", {3, 3, 1, 1}, {}},
    // Array functions: each part through the built-in the letter names.
    {UpperQuatIndfn, Selector('t'), 1, "transpose", {1, 1, 1, 1}, {}},
    {UpperQuatIndfn, Selector('T'), 1, "ctranspose", {1, 1, 1, 1}, {}},
    {UpperQuatIndfn, Selector('g'), 1, "fliplr", {1, 1, 1, 1}, {}},
    {UpperQuatIndfn, Selector('f'), 1, "flipud", {1, 1, 1, 1}, {}},
    {UpperQuatIndfn, Selector('F'), 1, "flipdim", {2, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('9'), 1, "rot90", {1, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('p'), 1, "permute", {2, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('P'), 1, "ipermute", {2, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('r'), 1, "reshape", {1, 17, 1, 1}, {}},
    {UpperQuatIndfn, Selector('s'), 1, "squeeze", {1, 1, 1, 1}, {}},
    {UpperQuatIndfn, Selector('R'), 1, "repmat", {2, 3, 1, 1}, {}},
    {UpperQuatIndfn, Selector('u'), 1, "sum", {1, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('m'), 1, "mean", {1, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('U'), 1, "cumsum", {1, 2, 1, 1}, {}},
    {UpperQuatIndfn, Selector('d'), 1, "diff", {1, 3, 1, 1}, {}},
    {UpperQuatCat, Selector('h'), 1, "horzcat", {1, ZIA_XF_ANY_INPUTS, 1, 1}, {}},
    {UpperQuatCat, Selector('v'), 1, "vertcat", {1, ZIA_XF_ANY_INPUTS, 1, 1}, {}},
    {UpperQuatCat, Selector('c'), 1, "cat", {2, ZIA_XF_ANY_INPUTS, 1, 1}, {}},
    // XML: import to lists, the document-object classes DOMNode (2) and DOMAttributes (3), the pull parser (4).
    {nullptr, nullptr, 0, "!xml", {0, 0, 0, 0}, {}},
    {nullptr, nullptr, 0, "=xml", {0, 0, 0, 0}, {}},
    {UpperXML, Selector('i'), 0, "xmlimport", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {0, kFdFirst}},
    {nullptr, nullptr, 2, "^DOMNode", {0, 0, 0, 0}, {}},
    {UpperXML, Selector('r'), -2, "xmlread", {1, 1, 1, 1}, {0, kFdFirst}},
    {UpperXML, Selector('s'), -2, "xmlreadstring", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('d'), 2, "disp", {1, 1, 0, 0}, {}},
    {UpperXML, Selector('f'), 2, "fieldnames", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('I'), 2, "getElementById", {2, 2, 1, 1}, {}},
    {UpperXML, Selector('T'), 2, "getElementsByTagName", {2, 2, 1, 1}, {}},
    {UpperXML, Selector('S'), 2, "subsref", {2, 2, 1, 1}, {}},
    {UpperXML, Selector('R'), 2, "xmlrelease", {1, 1, 0, 0}, {}},
    {nullptr, nullptr, 3, "^DOMAttributes", {0, 0, 0, 0}, {}},
    {UpperXML, Selector('a'), 3, "disp", {1, 1, 0, 0}, {}},
    {UpperXML, Selector('n'), 3, "fieldnames", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('l'), 3, "length", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('x'), 3, "subsref", {2, 2, 1, 1}, {}},
    {UpperXML, Selector('N'), -4, "saxnew", {1, ZIA_XF_ANY_INPUTS_NAMED, 1, 1}, {0, kFdFirst}},
    {UpperXML, Selector('D'), 4, "disp", {1, 1, 0, 0}, {}},
    {UpperXML, Selector('e'), 4, "saxnext", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('L'), 4, "saxcurrentline", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('P'), 4, "saxcurrentpos", {1, 1, 1, 1}, {}},
    {UpperXML, Selector('E'), 4, "saxrelease", {1, 1, 0, 0}, {}},
    {},
};
