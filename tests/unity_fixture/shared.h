/*
 * Supplies test_a.cpp and test_b.cpp with an inline Helper returning 1.
 */
#pragma once
#include <string>

inline int Helper() { return 1; }
