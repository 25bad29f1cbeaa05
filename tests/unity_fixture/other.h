/*
 * Defines an inline Helper returning 2, which cannot share a translation unit with the one in
 * shared.h.
 */
#pragma once

inline int Helper() { return 2; }
