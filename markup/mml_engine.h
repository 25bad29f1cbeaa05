// The MathML engine: typesets a subset of MathML presentation markup (or one plain run) and draws it through
// its caller's callbacks. It knows no fonts and no memory manager: text is measured and drawn, lines drawn and
// memory allocated through callbacks. Two passes over the same text, each driven by the SAX parser: the first
// builds a tree of boxes, each positioned relative to its parent; the caller then positions the root box; the
// second re-reads the text, makes positions absolute as elements open and draws.
//
// Coordinates are the caller's drawing units with y up. A box has its origin on its baseline at its left edge;
// the baseline is the math axis, which the measure callback realises by reporting extents relative to it.
// Large symbols (stretchy fences, large operators, integrals, horizontal accents, radicals) are outlines
// computed by the engine (mml_symbols.cpp), never scaled glyphs.
//
// Calling order: MMLInit, MMLSetParsingMode, MMLSetCB, MMLSetMemCB, optional direct settings (rootMargin,
// debugBoxes, debugOrigins), MMLParse1; on success optionally move the root box and call MMLParse2; MMLRelease
// in every case.
#pragma once
#include <cstddef>
#include <cstdint>

#include "markup/xml_sax.h"

// The box of a node. x and y are relative to the parent's origin after the first pass and absolute once the
// second pass has opened the element; descent is 0 or negative.
struct MMLBox {
  double x;
  double y;
  double descent;
  double ascent;
  double width;
};
static_assert(sizeof(MMLBox) == 40);

// Callbacks. `text` is UTF-8 (length in bytes) when the context reads UTF-8, else 16-bit units (length in
// units). `colour` is three bytes red, green, blue, or null for the caller's default. The drawing callbacks
// answer 0 to stop the second pass. thickness is the script level of what is drawn (the caller draws lines of
// level 0 thicker), or kMMLThinLine for a one-pixel line.
using MMLMeasureTextFn = void (*)(const void* text, int32_t length, int32_t scriptLevel, uint8_t italic,
                                  uint8_t bold, MMLBox* box, void* cbClient);
using MMLDrawTextFn = int32_t (*)(const void* text, int32_t length, int32_t scriptLevel, uint8_t italic,
                                  uint8_t bold, const uint8_t* colour, double x, double y, void* cbClient);
// A polyline of n points (n = 1 is a dot); fill closes and fills it.
using MMLDrawLineFn = int32_t (*)(const double* xs, const double* ys, int32_t n, int32_t thickness,
                                  const uint8_t* colour, uint8_t fill, void* cbClient);
// n = 1 + 3k points: k cubic segments (start, two control points, end; each end starts the next one).
using MMLDrawCurveFn = MMLDrawLineFn;
using MMLAllocFn = void* (*)(int64_t nBytes, void* memClient);
using MMLFreeFn = void (*)(void* block, void* memClient);

constexpr int32_t kMMLThinLine = 1000;

// Element codes (the element name without its namespace prefix); -1 for an element not in the table.
enum : int32_t {
  MML_MATH = 0,
  MML_MERROR,
  MML_MFENCED,
  MML_MFRAC,
  MML_MI,
  MML_MN,
  MML_MO,
  MML_MOVER,
  MML_MPADDED,
  MML_MPHANTOM,
  MML_MROOT,
  MML_MROW,
  MML_MS,
  MML_MSPACE,
  MML_MSQRT,
  MML_MSUB,
  MML_MSUBSUP,
  MML_MSUP,
  MML_MTABLE,
  MML_MTD,
  MML_MTEXT,
  MML_MTR,
  MML_MUNDER,
  MML_MUNDEROVER,
  MML_ELEMENT_COUNT,
  MML_UNKNOWN = -1,
};

// Node flags. Phantom and colour-set are inherited.
enum : uint32_t {
  MML_PHANTOM = 1,
  MML_COLOUR_SET = 2,
  MML_HACCENT = 4,    // horizontal stretchy accent
  MML_VFENCE = 8,     // vertical stretchy fence
  MML_LARGE_OP = 0x10,
};

// Operator classes of a one-character mo.
enum : int32_t {
  MML_OP_ORDINARY = 0,
  MML_OP_PRIME = 1,
  MML_OP_COMMA = 2,
  MML_OP_RELATION = 3,
  MML_OP_SIGN = 4,
  MML_OP_BINARY = 5,
  MML_OP_INVISIBLE_COMMA = 6,
  MML_OP_INVISIBLE_TIMES = 7,
  MML_OP_DOT = 10,
  MML_OP_APPLY = 11,
};

// One node per element, in document order; node 0 is the root.
struct MMLNode {
  int32_t type;
  int32_t opClass;
  int32_t scriptLevel;
  uint32_t flags;
  double lspace;
  double rspace;
  double padHeight;  // added above the box
  double padDepth;   // added below the box
  double skew;       // horizontal offset of scripts of slanted large operators; a row takes its last child's
  uint32_t alignLeft;   // mtable: bit j set when column j is left aligned
  uint32_t alignRight;  // mtable: bit j set when column j is right aligned
  int32_t variant;      // mathvariant: 0 none, 1 normal, 2 bold, 3 italic, 4 bold-italic
  uint8_t colour[3];    // red, green, blue
  uint16_t open;        // mfenced fence characters, 0 for none
  uint16_t close;
  int32_t stretchy;  // 0 not given, 1 "false", 2 "true"
  MMLBox box;
  int32_t firstChild;   // -1 for none
  int32_t nextSibling;  // -1 for none
  int32_t childCount;
  int32_t siblingIndex;
  // mpadded: width, height and depth given without a sign, applied when the element closes (0: natural size).
  double padAbsolute[3];
};
static_assert(offsetof(MMLNode, lspace) == 16 && offsetof(MMLNode, skew) == 48);
static_assert(offsetof(MMLNode, alignLeft) == 56 && offsetof(MMLNode, variant) == 64);
static_assert(offsetof(MMLNode, colour) == 68 && offsetof(MMLNode, open) == 72);
static_assert(offsetof(MMLNode, stretchy) == 76 && offsetof(MMLNode, box) == 80);
static_assert(offsetof(MMLNode, firstChild) == 120 && offsetof(MMLNode, siblingIndex) == 132);
static_assert(offsetof(MMLNode, padAbsolute) == 136 && sizeof(MMLNode) == 160);

struct MMLContext;

// The tree of the first pass, allocated through allocCB. Both arrays start with 16 entries and grow by 16.
struct MMLLayout {
  MMLContext* ctx;
  int32_t* stack;  // node indices of the open elements
  int32_t stackCapacity;
  int32_t stackDepth;
  MMLNode* nodes;
  int32_t nodeCapacity;
  int32_t nodeCount;
  int32_t failure;  // a code that replaces the parser's when a callback refused for it (30), else 0
};
static_assert(offsetof(MMLLayout, stack) == 8 && offsetof(MMLLayout, nodes) == 24);
static_assert(offsetof(MMLLayout, nodeCount) == 36 && sizeof(MMLLayout) == 48);

struct MMLContext {
  XMLSAXParser sax;
  uint8_t utf8Input;  // 1: the text and the runs handed to the callbacks are UTF-8; 0: 16-bit units
  uint8_t plainMode;  // 1: the whole text is one plain run
  const void* readText;
  int32_t readLength;    // bytes or units
  int32_t readPosition;  // next byte or unit to read
  MMLMeasureTextFn measureTextCB;
  MMLDrawTextFn drawTextCB;
  MMLDrawLineFn drawLineCB;
  MMLDrawCurveFn drawCurveCB;  // may be null: the engine flattens curves itself
  void* cbClient;
  MMLAllocFn allocCB;
  MMLFreeFn freeCB;
  void* memClient;
  double pointScale;     // drawing units per typographic point
  double pixelScale;     // drawing units per pixel
  double emWidth;        // width of "M" at script level 0
  double emWidthScript;  // width of "M" at script level 1
  double rootMargin;     // extra height and depth of the root box
  uint8_t debugBoxes;    // the second pass outlines every element box
  uint8_t debugOrigins;  // the second pass marks the origin of every text run
  MMLLayout* layout;
};
static_assert(offsetof(MMLContext, utf8Input) == 152 && offsetof(MMLContext, readText) == 160);
static_assert(offsetof(MMLContext, readLength) == 168 && offsetof(MMLContext, measureTextCB) == 176);
static_assert(offsetof(MMLContext, cbClient) == 208 && offsetof(MMLContext, memClient) == 232);
static_assert(offsetof(MMLContext, pointScale) == 240 && offsetof(MMLContext, rootMargin) == 272);
static_assert(offsetof(MMLContext, debugBoxes) == 280 && offsetof(MMLContext, layout) == 288);
static_assert(sizeof(MMLContext) == 296);

// Rows of the MathML entity table (153 and a null row) and of the mathcolor names (16). The figures' colour
// table already holds the plain name colorDict.
struct MMLColourName {
  const char* name;
  uint8_t red, green, blue;
};
extern const XMLSAXEntity MMLEntityTable[154];
extern const MMLColourName MMLColorDict[16];

// Set-up: clears the context, installs the entity table and the reader for UTF-8 or 16-bit text; pointScale 1,
// pixelScale 0.72.
void MMLInit(MMLContext* ctx, bool utf8Input);
void MMLSetParsingMode(MMLContext* ctx, bool plainMode);
void MMLSetCB(MMLContext* ctx, MMLMeasureTextFn measureTextCB, MMLDrawTextFn drawTextCB, MMLDrawLineFn drawLineCB,
              MMLDrawCurveFn drawCurveCB, void* cbClient);
void MMLSetMemCB(MMLContext* ctx, MMLAllocFn allocCB, MMLFreeFn freeCB, void* memClient);

// First pass: lays the text out; on 0, *root (set to null first) is the root box, which the caller may move.
// Codes: 30 memory, 4 an element could not be recorded, 5 an element closed that does not fit, 6 text where
// none is allowed, 25 no element, else the parser's own.
int32_t MMLParse1(MMLContext* ctx, const void* text, int32_t length, MMLBox** root);
// Second pass over the text of the first (text and length serve plain mode only): draws, then releases what
// the first pass allocated. A drawing callback answering 0 stops it with the code of the refusing event.
int32_t MMLParse2(MMLContext* ctx, const void* text, int32_t length);
// Releases whatever the context still holds; harmless when nothing is.
void MMLRelease(MMLContext* ctx);

// Element name (without prefix) to code, -1 when not in the table.
int32_t MMLElementType(const uint16_t* name, int32_t length);
// A length value ("2em", "-3.5 px", ...) at a script level; *isUnsigned (when given) is 1 without a sign.
double MMLDecodeLength(MMLContext* ctx, const uint16_t* value, int32_t scriptLevel, int32_t* isUnsigned);
// The em of a script level.
inline double MMLEm(const MMLContext* ctx, int32_t scriptLevel) {
  return scriptLevel == 0 ? ctx->emWidth : ctx->emWidthScript;
}
