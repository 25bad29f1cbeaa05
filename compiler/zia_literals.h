// Literal constants of expressions: numbers, strings and inline data, decoded to their final values.
//
// The decoders read normalised expression text (bytes) at a position, leave the position just after the
// literal and describe its value; the expression compiler turns that into one push instruction. String and
// inline-data decoders write their units or bytes straight into a buffer the caller provides (it may be the
// code buffer itself), so nothing is scanned twice.
#pragma once
#include "engine/zia_base.h"
#include "engine/zia_string.h"  // ZIAMultibyteDecodeFn, the context's decoder

// --- Numbers ------------------------------------------------------------------------------------------------

// Class of a number literal. Not stored anywhere.
enum class ZIANumClass : uint8_t { Double, Single, Int8, Int16, Int32, Int64, Uint8, Uint16, Uint32, Uint64 };

struct ZIANumberLiteral {
  double value;          // Double and Single: the value (the imaginary part when `imaginary`)
  uint64_t intValue;     // integer classes: the digits' value modulo 2^64, not range-checked
  ZIANumClass numClass;
  bool imaginary;        // followed by 'i' or 'j'
  bool fractional;       // written with a decimal point or a negative exponent
};

// Reads the number at `*pos` (a digit, or '.' followed by a digit). Errors: 179 (typed integer size other
// than 8, 16, 32, 64) and 180 (anything but "int"/"uint" after a typed integer's digits, or trailing
// characters after its size); on those `*pos` is left on the offending character for the message.
int ZIAScanNumber(const char* text, int64_t end, int64_t* pos, ZIANumberLiteral* out);

// The push instruction a number literal compiles to, and its operand.
enum class ZIAPushForm : uint8_t {
  Zero, One, ImagUnit, SmallInt, SmallImag,
  Double, ImagDouble, Single, ImagSingle,  // 8-byte double operand, aligned to 8 bytes in the code
  Int8, Int16, Int32, Int32Wide, Int64, Int64Wide,
  Uint8, Uint16, Uint32, Uint32Wide, Uint64, Uint64Wide,
};

struct ZIANumberPush {
  ZIAPushForm form;
  int32_t nOperandUnits;  // 16-bit operand units after the opcode (0, 1, 2 or 4; 4 for a double operand)
  ZIAUnit operand[4];     // integer operands, least significant unit first
  double value;           // the double operand of the Double/Single forms
};

ZIANumberPush ZIANumberPushFor(const ZIANumberLiteral& lit);

// --- Strings ------------------------------------------------------------------------------------------------

struct ZIAStringLiteral {
  int64_t nUnits;
  ZIAUnit maxUnit;  // above 255: only the 16-bit string form can hold the text
};

// Decodes the string literal whose opening quote (' or ") is at `*pos` into `outUnits` (room for capUnits).
// A doubled quote of the literal's own kind stands for one; backslash escapes are resolved; bytes of 0x80 or
// more go through `decoder` when it is not null, else each is one unit. Errors: 6 (out of room), 170 (text
// ends inside the literal), 171 (unknown escape, or \U above 0x10FFFF; `*pos` is left on the backslash).
int ZIAScanString(const char* text, int64_t end, int64_t* pos, ZIAMultibyteDecodeFn decoder, ZIAUnit* outUnits,
                  int64_t capUnits, ZIAStringLiteral* out);

// Packs units that are all below 256 into bytes, two per unit, low byte first, in place; a zero byte pads an
// odd count. Returns the number of units the bytes take.
int64_t ZIAPackUnitsToBytes(ZIAUnit* units, int64_t nUnits);

// --- Inline data --------------------------------------------------------------------------------------------

// Decodes the inline data at `*pos` ("@/", blanks, "base64", Base64 text) into `outBytes` (room for capBytes).
// Errors: 6 (out of room), 162 (not "base64" after "@/"), 163 (malformed Base64).
int ZIAScanInlineData(const char* text, int64_t end, int64_t* pos, unsigned char* outBytes, int64_t capBytes,
                      int64_t* nBytes);
