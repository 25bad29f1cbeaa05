// Exact geometric predicates on double coordinates: the sign of an orientation determinant and of a lifted
// (in-sphere) determinant in any dimension, and the orientation determinant's value to a few units in its
// last place. A floating-point evaluation with a proven error bound answers
// when it can; otherwise the determinant is evaluated exactly in floating-point expansion arithmetic (sums of
// non-overlapping doubles). Exact unless a product underflows or overflows: callers keep coordinates in a
// moderate range (a power-of-two scaling changes no sign).
#pragma once
#include <cstdint>

// Work space of the exact evaluation, carved by the caller (no allocation): ZIAExactScratchBytes(d) bytes.
// `overflow` is set when an expansion outgrew the buffer; the sign returned then is the rounded one.
struct ZIAExactScratch {
  double* buf = nullptr;
  int64_t capDoubles = 0;
  int32_t* offset = nullptr;  // per subset of rows (bit mask), where its minor starts in buf
  int32_t* length = nullptr;  // and how many components it has
  int64_t maxRows = 0;
  bool overflow = false;
};

int64_t ZIAExactScratchBytes(int64_t d);
// Lays the scratch out over `bytes` bytes at p (8-byte aligned) for dimension d; false when they do not fit.
bool ZIAExactScratchInit(ZIAExactScratch* s, void* p, int64_t bytes, int64_t d);

// Sign (+1, 0, -1) of det [1 q_i] over the d + 1 points q[0..d] of dimension d: the sign of
// det [q_1 - q_0; ...; q_d - q_0].
int ZIAOrientSign(const double* const* q, int64_t d, ZIAExactScratch* s);

// Sign of det [1 q_i |q_i|^2; 1 p |p|^2]: for a simplex q of orientation sign o != 0, p lies strictly inside
// its circumsphere when this sign is -o, on it when 0, outside when o.
int ZIALiftSign(const double* const* q, int64_t d, const double* p, ZIAExactScratch* s);

// +1 when p lies strictly inside the circumsphere of the simplex q (orientation sign o != 0), 0 on it,
// -1 outside.
inline int ZIAInSphere(const double* const* q, int64_t d, const double* p, int o, ZIAExactScratch* s) {
  return -o * ZIALiftSign(q, d, p, s);
}

// The determinant whose sign ZIAOrientSign gives, det [q_1 - q_0; ...; q_d - q_0], as a double of the same
// sign (0 exactly when it vanishes) within max(tol, a few units in its last place) of it: a floating
// evaluation when its error bound allows, else the exact value rounded.
double ZIAOrientDet(const double* const* q, int64_t d, double tol, ZIAExactScratch* s);
