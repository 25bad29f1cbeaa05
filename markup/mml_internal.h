// Routines shared by the two passes of the MathML engine and its symbol outlines; not for callers of the engine.
#pragma once
#include <cstdint>

#include "markup/mml_engine.h"

// Operator classes and shape kinds of one-character mo elements (mml_tables.cpp).
bool MMLIsSign(uint16_t c);
int32_t MMLOperatorClass(uint16_t c, bool firstChild);
// MML_LARGE_OP, MML_VFENCE or MML_HACCENT (with its half-height in ems), else 0.
uint32_t MMLShapeKind(uint16_t c, int32_t stretchy, double* accentHalfHeight);
// The glyph a large operator is measured from and the factors applied to it.
struct MMLLargeOpProxy {
  char glyph;
  double heightFactor;
  double widthFactor;
  double skewFactor;
};
MMLLargeOpProxy MMLLargeOperatorProxy(uint16_t c);

// A text run as the callbacks take it: the 16-bit units themselves, or a UTF-8 copy owned by the run.
struct MMLRun {
  const void* text;
  int32_t length;  // bytes or units
  void* copy;      // the UTF-8 copy to release, or null
};
// Makes the run of `count` units; false when the UTF-8 copy cannot be allocated.
bool MMLMakeRun(MMLLayout* layout, const uint16_t* units, int32_t count, MMLRun* run);
void MMLFreeRun(MMLLayout* layout, MMLRun* run);
// The run of a token element's text: a one-unit mo has '-' shown as the minus sign and '\'' as the prime. *single
// receives the lone unit as shown (0 for longer runs) and holds the run's text then, so it must outlive the run.
// False, with the layout's failure set to 30, when the UTF-8 copy cannot be allocated.
bool MMLMakeTokenRun(MMLLayout* layout, const MMLNode* n, const uint16_t* text, int32_t nUnits, uint16_t* single,
                     MMLRun* run);
// The UTF-8 copy of count units through allocCB (no terminator), with its byte count; null on failure.
// Writes the UTF-8 bytes of code point c (1 to 4) at out; answers their count.
int32_t MMLEncodeUTF8(uint32_t c, uint8_t* out);
uint8_t* utf16ToUtf8(MMLLayout* layout, const uint16_t* units, int32_t count, int32_t* nBytes);

// Measures one ASCII glyph (upright, not bold) or a run into the box's descent, ascent and width; without a
// measure callback the extents are 0.
void MMLMeasureGlyph(MMLContext* ctx, char glyph, int32_t scriptLevel, MMLBox* box);
void MMLMeasureRun(MMLContext* ctx, const MMLRun& run, int32_t scriptLevel, uint8_t italic, uint8_t bold,
                   MMLBox* box);

// Drops TAB, LF, CR and SPACE (and with invisibleOperators the invisible comma, times and function
// application, which are never drawn) from both ends of a run.
void MMLTrimRun(const uint16_t** text, int32_t* nUnits, bool invisibleOperators);

// Italic and bold of a token element's run of `count` units, from its mathvariant.
void MMLTextStyle(const MMLNode* n, int32_t count, uint8_t* italic, uint8_t* bold);
// The colour handed to the drawing callbacks for a node: its own when set, else null.
inline const uint8_t* MMLNodeColour(const MMLNode* n) {
  return (n->flags & MML_COLOUR_SET) ? n->colour : nullptr;
}
inline double MMLNodeEm(const MMLContext* ctx, const MMLNode* n) { return MMLEm(ctx, n->scriptLevel); }

// Stroke thickness of a symbol of extent s (height, or width of a horizontal accent).
double MMLStrokeThickness(double s, double em);

// Symbol outlines (mml_symbols.cpp). Each answers false when a drawing callback refused.
bool drawBigSymbol(MMLContext* ctx, int32_t level, int32_t stretchy, const uint8_t* colour, uint16_t character,
                   double x, double y, double descent, double ascent, double em);
bool drawBigParenthesis(MMLContext* ctx, bool vertical, int32_t level, const uint8_t* colour, double bulge,
                        double tips, double end1, double end2, double em);
bool drawBigBrace(MMLContext* ctx, bool vertical, int32_t level, const uint8_t* colour, double cusp, double tips,
                  double end1, double end2, double em);
bool drawCurve(MMLContext* ctx, const double* xs, const double* ys, int32_t n, int32_t level,
               const uint8_t* colour, uint8_t fill);
bool drawLargeInt(MMLContext* ctx, int32_t level, const uint8_t* colour, int32_t signs, bool circle, double X,
                  double W, double y, double descent, double ascent, double T);
// The radical of an msqrt or mroot node whose children have absolute positions.
bool MMLDrawRadical(MMLContext* ctx, const MMLLayout* layout, const MMLNode* n);
// A one-character mo with the large-operator or the horizontal-accent flag.
bool MMLDrawLargeOperator(MMLContext* ctx, const MMLNode* n, uint16_t character);
bool MMLDrawAccent(MMLContext* ctx, const MMLNode* n, uint16_t character);

// Flattens n = 1 + 3k curve points: the start point, then 15 points per cubic segment, at most 7 segments
// (kMMLMaxFlatPoints points); fewer than 4 points give the start point alone. Answers the points written.
constexpr int32_t kMMLMaxFlatPoints = 106;
int32_t MMLFlattenCurve(const double* xs, const double* ys, int32_t n, double* outX, double* outY);
