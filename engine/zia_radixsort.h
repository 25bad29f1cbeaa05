// Stable radix sorts on the keys' bit patterns: doubles, singles and integers, split by their leading
// varying bits (up to 11 a level, each part in turn while it is in the cache) with the input positions
// carried, so equal keys keep their input order. The results are those of the Shell-sort kernels' stable
// forms (ShellSort2 with ascending positions as companion, ShellSortFn): NaN after every number in both
// directions and equal to any other NaN, -0 equal to +0. The caller hands over the scratch; nothing here
// allocates. Below ZIA_RADIX_MIN elements the Shell sorts are quicker.
#pragma once
#include <cstdint>

constexpr int64_t ZIA_RADIX_MIN = 256;

// Words of scratch a radix sort of n elements takes; -1 when n is beyond the 32-bit positions it carries.
int64_t ZIARadixScratchWords(int64_t n);

// Sorts the n doubles at values (stride elements apart) ascending or descending. positions (may be null)
// receives, at the same offsets, the 1-based input position of each element. false (nothing changed) when
// the scratch is too small.
bool ZIARadixSortDoubles(double* values, double* positions, int64_t n, int64_t stride, bool descending,
                         void* scratch, int64_t scratchWords);

// The order of the n elements of type elementType (single or an integer type of the engine, real) at data,
// stride elements apart: index[k] = the 0-based position of the k-th element, equal elements in ascending
// position. false (index not written) when the type has no key or the scratch is too small.
bool ZIARadixOrder(const void* data, int64_t elementType, int64_t n, int64_t stride, bool descending,
                   int64_t* index, void* scratch, int64_t scratchWords);
