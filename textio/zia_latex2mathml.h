// The built-in latex2mathml: TeX math notation to MathML text through the TeX converter.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// latex2mathml(tex, p1, ..., p9, displaymath = true): every positional argument a character array; "#1" to
// "#9" in tex insert the text of p1 to p9. Errors "tex:convert", "tex:output" and "tex:param" carry the
// converter's message.
int XF_latex2mathml(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
