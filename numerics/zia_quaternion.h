// The quaternion class: arrays of w + x i + y j + z k as extension objects of the engine table, with their
// constructor, sizes, display, dump, indexing, operators, element and array functions and rotations.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// Payload of a quaternion array, in 64-bit words: n (dimensions, at least 2), N (elements), the offset of the
// data (n + 3), the n dimensions, then the planes w, x, y, z of N doubles each, each laid out like a double
// array of the quaternion's dimensions.
constexpr int64_t ZIA_QUAT_HEADER_WORDS = 3;
constexpr int64_t ZIAQuatPayloadBytes(int64_t nDims, int64_t count) { return 24 + 8 * nDims + 32 * count; }
static_assert(ZIAQuatPayloadBytes(2, 1) == 24 + 16 + 32);

// A quaternion array read from the stack; pointers are valid until the next push.
struct ZIAQuat {
  int64_t nDims;
  const int64_t* dims;
  int64_t count;
  double* part[4];  // w, x, y, z
};

// Pushes a quaternion array of the calling row's class (1-by-1 when nDims is 0); trailing singleton
// dimensions are dropped (never below two). The planes are not initialised.
int PushQuat(ZIAContext* ctx, int64_t nDims, const int64_t* dims, ZIAQuat* out);
// The quaternion at depth; 46 when it is none.
int GetQuat(ZIAContext* ctx, int64_t depth, ZIAQuat* out);
// Replaces the top value, a quaternion or a double array, by four double arrays of its size: w, x, y, z
// (z on top). A double contributes its real part and zero x, y, z.
int explodeParts(ZIAContext* ctx);

int XF_Quaternion(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Dump(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void* param);

void ZIABindQuaternionRows();
