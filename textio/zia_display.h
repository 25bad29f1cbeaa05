// Value display: the text of any value in the current display format (digits, style letter, imaginary-unit
// letter, loose spacing), written on a file descriptor through ZIA_Write and ZIA_WriteEol. Every displayed
// value is one output burst (ZIA_IOControlBuffering 1 before, 0 after).
//
// Text is built in the free part of the data stack (ZIA_GetAllTemporaryStorage) and written out in pieces
// whenever the pending line comes within 30 bytes of its end, so rows of any length need no allocation.
// The first write error stops the display and is returned; so is ZIA_HALTED when the host's abort test fires
// after a row or a piece. Nothing here pushes onto the stacks.
#pragma once
#include "engine/zia_value.h"

// --- Entry points ---------------------------------------------------------------------------------------

// Displays the value on top on fd (1 and 2 follow their redirection). The fd is checked first with a
// zero-length write (its error, 302 when no row owns it, is returned before anything is written). With
// consume the value is removed after a successful display; on error it stays. A void value shows nothing.
int MS_display(ZIAContext* ctx, int64_t fd, bool consume);
// Statement result: "name =" (or "??? =") on fd 1, then the value. Without allowObject a class object fails
// with 47 after the name line.
int MS_displaywithvarname(ZIAContext* ctx, int64_t varIndex, bool allowObject, bool consume);
// Built-in disp: one positional argument, optional named argument fd (integer, default 1).
int MS_disp(ZIAContext* ctx, int64_t nIn);
// One number in style 'g' with the display digits, left-aligned, no end of line.
int ZIA_WriteReal(ZIAContext* ctx, int64_t fd, double value);
// Displays the top value on fd as disp does and removes it.
int ZIA_WriteObject(ZIAContext* ctx, int64_t fd);

// --- Writers shared by the display units ------------------------------------------------------------------

// The pending line: text at buf[0 .. pos) not yet written to fd. The buffer is scratch space above the data
// stack; it stays valid because the display pushes nothing.
struct ZIADisplayOut {
  ZIAContext* ctx;
  int64_t fd;
  char* buf;
  int64_t cap;  // bytes
  int64_t pos;  // pending bytes
};

constexpr int64_t ZIA_DISPLAY_FLUSH_MARGIN = 30;    // a pending line this close to the end is written out
constexpr int64_t ZIA_DISPLAY_MIN_COLLECTION = 100; // below this collections show only their kind word

// Writes the pending text (nothing when empty), then polls the abort test: 0, a write error or 501.
int ZIADisplayFlush(ZIADisplayOut* out);
// Writes the pending text and an end of line, then polls the abort test.
int ZIADisplayEndLine(ZIADisplayOut* out);
// Writes the pending text when it has come within the flush margin of the end of the buffer.
int ZIADisplayFlushIfFull(ZIADisplayOut* out);
// Makes room for nBytes more: flushes when they do not fit after the pending text; 3 when they cannot fit
// even in the empty buffer (the host grows the data stack and the display runs again).
int ZIADisplayReserve(ZIADisplayOut* out, int64_t nBytes);
void ZIADisplayPut(ZIADisplayOut* out, const char* text);
void ZIADisplayPutText(ZIADisplayOut* out, const char* text, int64_t length);
// The host's abort test, with the "+onabort" rows called when it says stop.
bool ZIADisplayAbortRequested(ZIAContext* ctx);

// Display digits as the formatters take them.
int ZIADisplayDigits(const ZIAContext* ctx);

// Rows of a plain double matrix (row-major, imaginary parts planar after the real parts or null) in the
// display style; full form: a space before each number, fields of digits + 5 (complex 2 * digits + 8),
// an end of line per row, " []" for an empty matrix.
int DisplayMatrix(ZIADisplayOut* out, int64_t rows, int64_t cols, const double* re, const double* im);
// Rows of a single-precision matrix. line: full form (as above); else the inline form of collection
// summaries (no space, no width, no end of line, "[]" when empty). typeSuffix appends "single" after a real
// and " (single)" after a complex number.
int DisplaySingleMatrix(ZIADisplayOut* out, int64_t rows, int64_t cols, const float* re, const float* im,
                        bool typeSuffix, bool line);
// Rows of an integer matrix of widthBytes 1, 2, 4 or 8. plus: one sign character per element. typeSuffix
// appends "int8", "uint16", ...
int DisplayIntMatrix(ZIADisplayOut* out, int64_t widthBytes, bool isUnsigned, int64_t rows, int64_t cols,
                     const void* data, bool typeSuffix, bool line, bool plus);

// Kinds of AppendArrayType: a positive integer width, 0 double, -1 single, -2 cell, -3 struct, -4 string.
constexpr int64_t ZIA_ARRTYPE_DOUBLE = 0;
constexpr int64_t ZIA_ARRTYPE_SINGLE = -1;
constexpr int64_t ZIA_ARRTYPE_CELL = -2;
constexpr int64_t ZIA_ARRTYPE_STRUCT = -3;
constexpr int64_t ZIA_ARRTYPE_STRING = -4;
// The size-and-type phrase ("2x3 int8 array", "1x3 struct array (2 fields)"); nFields -1 for none.
// Nothing when fewer than 20 bytes remain.
void AppendArrayType(char* buf, int64_t capacity, int64_t* pos, int64_t kind, bool isUnsigned, bool complex,
                     bool logical, bool isChar, int64_t nDims, const int64_t* dims, int64_t nFields);

// The collection on top (lists, structures, cell and structure arrays, value sequences, objects).
int ZIADisplayCollection(ZIADisplayOut* out, const int64_t* desc, const int64_t* payload);
// Appends the one-line summary of a collection element (header and payload words) to the pending line.
void ZIAAppendElementSummary(ZIADisplayOut* out, const int64_t* header);
// Appends the bytes of the character at units[0]: through the engine's multibyte encoder when one is set,
// else the unit's low byte. Gives the units consumed; 0 when the buffer has no room for it.
int64_t ZIADisplayAppendChar(ZIADisplayOut* out, const ZIAUnit* units, int64_t nUnits);
// Appends a char row as it appears in summaries and listings: quoted, control units as '?', units from 128 up
// as ZIADisplayAppendChar writes them, text cut 4 bytes before the end of the buffer.
void ZIAAppendQuotedChars(ZIADisplayOut* out, const ZIAUnit* units, int64_t nUnits);

// --- Rational text ------------------------------------------------------------------------------------------

constexpr int ZIA_RAT_TERMS = 21;         // rat
constexpr int ZIA_RAT_TERMS_DOUBLE = 9;   // display of doubles
constexpr int ZIA_RAT_TERMS_SINGLE = 7;   // display of singles

// Numerator and denominator of x by a continued fraction of at most maxTerms terms, stopping at the first
// convergent within tol of |x|; n carries the sign of x, 0 gives 0/1. Non-finite x gives x/1.
void ZIAContinuedFraction(double x, double tol, int maxTerms, double* outN, double* outD);
// Rational text of re + im * unit (tol < 0: 1e-6 * (|re| + |im|)); pad puts a space before a non-negative
// real numerator.
void ZIAAppendRational(char* buf, int64_t* pos, double re, double im, double tol, bool pad, char unitLetter,
                       int64_t capacity);
// The same for a single-precision element: the real part is always written, with a space when not negative.
void ZIAAppendRationalSingle(char* buf, int64_t* pos, double re, double im, double tol, char unitLetter,
                             int64_t capacity);
