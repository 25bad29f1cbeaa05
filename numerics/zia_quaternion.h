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

// Rows of the engine table (class id 1, methods, except the constructors quaternion, isquaternion and
// rpy2q); the parameter is the selector letter the table gives.
int XF_Quaternion(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Isquaternion(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Double(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_ScalSize(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // 'd' ndims 'e' numel 'l' length
int XF_Quaternion_Isempty(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Size(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Disp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // disp (no output), q2str
int XF_Quaternion_subsref(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_subsasgn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_begend(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // 'b' beginning 'e' end
int XF_Quaternion_Plus(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Minus(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_UMinus(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_UPlus(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// 't' times 'T' mtimes 'r' rdivide 'R' mrdivide 'l' ldivide 'L' mldivide
int XF_Quaternion_Times(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Power(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // 'p' power 'm' mpower
int XF_Quaternion_Compare(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // 'e' eq 'n' ne
int XF_Quaternion_RealFn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);   // 'a' abs 'n' qnorm 'r' real
// 'c' conj 'C' cos 'e' exp 'l' log 'i' qimag 'v' qinv 's' sign 'S' sin 'q' sqrt
int XF_Quaternion_QFn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Array functions: the letter names the built-in applied to each part (see kIndFns).
int XF_Quaternion_IndFn(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Cat(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);  // 'h' horzcat 'v' vertcat 'c' cat
int XF_Quaternion_rpy2q(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_q2rpy(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_q2mat(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Quaternion_Qslerp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The value dumper's "+dump" hook: source text that rebuilds the quaternion on top (left on the stack).
int XF_Quaternion_Dump(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void* param);

void ZIABindQuaternionRows();
