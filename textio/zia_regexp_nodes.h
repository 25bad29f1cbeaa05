// Small helpers shared by the regular-expression compiler, optimiser and matcher.
#pragma once
#include "textio/zia_regexp.h"

inline uint16_t RELowerAscii(uint16_t u) { return u >= 'A' && u <= 'Z' ? uint16_t(u + 32) : u; }
inline uint16_t REUpperAscii(uint16_t u) { return u >= 'a' && u <= 'z' ? uint16_t(u - 32) : u; }
// Nodes that match exactly one code unit: characters, classes, ranges and bracket expressions.
inline bool REIsSingleUnit(int32_t type) { return type >= RE_CHAR && type <= RE_NOT_BRACKET; }
