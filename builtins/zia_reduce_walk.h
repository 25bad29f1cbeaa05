// Shared by the reductions, extrema and running operations: the walk along a dimension, the size of a
// reduced result and the element data of an operand.
#pragma once
#include <cstring>
#include "builtins/zia_elementwise.h"
#include "engine/zia_along_dim.h"

// Arrays of more dimensions are refused (104).
constexpr int64_t kZIAMaxReduceDims = 16;

// The input's dimensions with dimension `dim` (0-based) set to 1; gives the element count of the result.
inline int64_t ZIAReducedDims(int64_t nDims, const int64_t* dims, int64_t dim, int64_t* outDims) {
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i) {
    outDims[i] = i == dim ? 1 : dims[i];
    count *= outDims[i];
  }
  return count;
}

// Real and imaginary element data of an operand read by ZIAReadOperand (im null when real).
struct ZIAOperandData {
  void* re;
  void* im;
};

inline ZIAOperandData ZIAOperandDataAt(ZIAContext* ctx, int64_t depth, const ZIAOperand& op) {
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t* desc = ZIADescAt(ctx, depth);
  auto* re = static_cast<unsigned char*>(ZIAObjIsPlainMatrix(desc) ? static_cast<void*>(payload) : ZIAArrData(payload));
  return {re, op.complex ? re + op.count * ZIAElementWidth(op.type) : nullptr};
}
