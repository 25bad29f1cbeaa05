// Shell-sort kernels shared by the array built-ins, the engine's index code and the linear algebra: in-place
// sorts of strided vectors and an index sort through typed comparators. Every kernel uses the gap sequence
// 1, 4, 13, 40, ... (h = 3h + 1), starting from the largest term below the count and dividing by three.
//
// Strides count elements and may be negative (element k lies at base + k * stride) except for
// ShellSortCplx, which does nothing unless the stride is positive. A companion array is addressed with the
// same offsets as the values and moves with them. Nothing here allocates.
#pragma once
#include <cstddef>
#include <cstdint>

// NaN after every number in both directions; ties in no promised order.
void ShellSort1(double* values, int64_t n, int64_t stride, bool descending);
// As ShellSort1; equal values, and NaNs among themselves, ordered by ascending companion, so with the
// input positions as companion the sort is stable in both directions.
void ShellSort2(double* values, double* companion, int64_t n, int64_t stride, bool descending);
// Complex values by modulus (compared without overflow or underflow), then |real part|, then imaginary
// part. A comparison with a NaN key is false, so such an element stays where it is and nothing moves past it. The
// companion (may be null) is carried as an integer; values equal in all three keys are ordered by ascending companion.
void ShellSortCplx(double* re, double* im, double* companion, int64_t n, int64_t stride, bool descending);

// Comparison of elements i and j: negative when i orders first, 0 when equal, positive otherwise.
using ZIACompareFn = int64_t (*)(int64_t i, int64_t j, void* userData);
// Fills index with 0 .. n-1 and sorts it by the comparison (negated when descending); equal elements keep
// ascending index order.
void ShellSortFn(int64_t n, ZIACompareFn compare, int64_t* index, void* userData, bool descending);

// Ascending signed integers; ShellSortInt2 carries a companion (ties in no promised order).
void ShellSortInt1(int64_t* values, int64_t n);
void ShellSortInt2(int64_t* keys, int64_t* companion, int64_t n);
// Ascending by ordered comparison with an integer companion; a NaN never moves and nothing moves past it.
void ShellSort2i(double* values, int64_t* companion, int64_t n, int64_t stride);

// User data of the typed comparators: element i is read at data + i * stride (in elements).
struct CompareFnData {
  const void* data;     // elements, or the real parts of complex single data
  const void* imag;     // imaginary parts, or null
  uint8_t ascending;    // 1 ascending, 0 descending: where CompareSingleFn puts NaN
  int64_t stride;
};
static_assert(sizeof(CompareFnData) == 32);
static_assert(offsetof(CompareFnData, imag) == 8 && offsetof(CompareFnData, ascending) == 16 &&
              offsetof(CompareFnData, stride) == 24);

int64_t CompareUInt8Fn(int64_t i, int64_t j, void* userData);  // logical arrays too
int64_t CompareInt8Fn(int64_t i, int64_t j, void* userData);
int64_t CompareUInt16Fn(int64_t i, int64_t j, void* userData);  // char arrays too
int64_t CompareInt16Fn(int64_t i, int64_t j, void* userData);
int64_t CompareUInt32Fn(int64_t i, int64_t j, void* userData);
int64_t CompareInt32Fn(int64_t i, int64_t j, void* userData);
int64_t CompareUInt64Fn(int64_t i, int64_t j, void* userData);
int64_t CompareInt64Fn(int64_t i, int64_t j, void* userData);
// Single precision, real or complex (by modulus, compared without overflow or underflow, |real part|,
// imaginary part). A NaN element (either part NaN) equals another NaN and is larger than any number when
// ascending, smaller when descending, so that ShellSortFn puts it last both ways.
int64_t CompareSingleFn(int64_t i, int64_t j, void* userData);
// The char arrays at stack depths i + 1 and j + 1 (userData is the engine context), by unsigned code
// units, a proper prefix first, but with the sign reversed: +1 when string i orders first.
int64_t CompareStrFn(int64_t i, int64_t j, void* userData);

// The comparator for an integer element type of the engine (char: uint16, logical: uint8).
ZIACompareFn ZIAIntegerCompareFn(int64_t elementType);
