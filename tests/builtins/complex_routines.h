// The element-wise complex functions as routines RunOp can call: the radian families by letter and reciprocal
// flag, the elementary functions by selector, the degree rows by letter.
#pragma once
#include <cstdint>
#include <functional>
#include "builtins/zia_elemfun.h"
#include "builtins/zia_trig.h"

namespace zia_test {

using Routine = std::function<int(ZIAContext*)>;

inline Routine TrigRoutine(int letter, int reciprocal = 0) {
  return [=](ZIAContext* ctx) { return MS_trigfn(ctx, letter, reciprocal); };
}
inline Routine HypRoutine(int letter, int reciprocal = 0) {
  return [=](ZIAContext* ctx) { return MS_hypfn(ctx, letter, reciprocal); };
}
inline Routine MathRoutine(int selector) {
  return [=](ZIAContext* ctx) { return MS_mathfn(ctx, selector); };
}
inline Routine DegRoutine(char letter, bool inverse) {
  return [=](ZIAContext* ctx) {
    void* param = reinterpret_cast<void*>(uintptr_t(static_cast<unsigned char>(letter)));
    return inverse ? XF_TrigInvDeg(ctx, 1, 1, param) : XF_TrigDeg(ctx, 1, 1, param);
  };
}

}  // namespace zia_test
