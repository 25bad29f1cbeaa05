// Tests that compare with LAPACK run it on one OpenBLAS thread: more threads only slow down small problems.
#pragma once

extern "C" void openblas_set_num_threads(int n) __attribute__((weak));  // present in the threaded OpenBLAS

inline const bool kOneBlasThread = [] {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  return true;
}();
