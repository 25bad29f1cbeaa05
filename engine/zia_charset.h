// Byte encodings of text: a converter between seven encodings, the "charset=" declaration a source text may
// carry in a comment on one of its first two lines, and the Unicode category and case table of the 16-bit
// units. Nothing here allocates.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Encoding codes, the same on the source and the destination side. Any other code converts nothing.
enum ZIACharsetKind : int32_t {
  ZIA_CHARSET_NONE = 0,       // no declaration; never converted
  ZIA_CHARSET_ASCII = 2,      // decoding clears bit 7
  ZIA_CHARSET_UTF8 = 3,
  ZIA_CHARSET_UTF16BE_BOM = 4,  // as a destination the output starts with FE FF
  ZIA_CHARSET_UTF16BE = 5,
  ZIA_CHARSET_UTF16LE = 6,
  ZIA_CHARSET_UTF16LE_UNITS = 7,  // treated as 6; 16-bit units as they lie in memory
  ZIA_CHARSET_WINDOWS_1252 = 8,
  ZIA_CHARSET_MAC_ROMAN = 9,
};
// FindCharset's answer for a declared name it does not know (the code of "ZIA:charset"); above every kind.
constexpr int32_t ZIA_CHARSET_UNKNOWN = 308;

// Code points of bytes 0x80 + k. The five bytes Windows-1252 leaves unassigned map to U+F702.
extern const int32_t CharsetTable_Windows_1252[128];
extern const int32_t CharsetTable_MacOSRoman[128];

// Converts nSource bytes of kind sourceKind to destKind. A null dest only measures. source and dest may be
// the same buffer, which must then hold CharsetConvertMaxSize(n, source, dest, true) bytes. Characters the
// destination cannot hold become the replacement byte, or are dropped when it is 0. The output length in
// bytes (a byte-order mark included) is stored when outLength is given.
void CharsetConvert(const unsigned char* source, int64_t nSource, int32_t sourceKind, unsigned char* dest,
                    int64_t* outLength, int32_t destKind, unsigned char replacement);
int64_t CharsetConvertMaxSize(int64_t n, int32_t sourceKind, int32_t destKind, bool inPlace);

// True when a "charset=" declaration is found; the name (maybe empty) is then given as a pointer into text.
bool ZIAFindCharsetName(const char* text, int64_t length, const char** outName, int64_t* outNameLength);
// 0 without a declaration, else 3, 8, 9 or ZIA_CHARSET_UNKNOWN.
int32_t FindCharset(const char* text, int64_t length);
bool ZIAConversionRequired(const char* text, int64_t length);
int64_t ZIAConversionMaxSize(const char* text, int64_t length);
// Converts a declared text to UTF-8 in its buffer (capacity bytes). 308 for an unknown name, 3 when the
// buffer is too small; the text is then unchanged. ctx and param are not used: this is also the function of
// the "+convertcharset" hook row.
int ZIAConvertCharset(ZIAContext* ctx, char* buffer, int64_t capacity, int64_t* ioLength, void* param);

// Category code 0-29 of a unit, in the order of ZIAUnicodeCategoryName; never 29 ("Cn").
int ZIAUnicodeCategory(uint16_t unit);
// The two-letter name of a category code 0-29.
const char* ZIAUnicodeCategoryName(int category);
// Lu units lowered, or Ll units raised, by their simple case mapping; every other unit unchanged.
uint16_t ZIAUnicodeChangeCase(uint16_t unit, bool toUpper);

// Rows of the engine's table: exactly one input and one output each.
int XF_Utf8Encode(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Utf8Decode(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Utf32Encode(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Utf32Decode(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_UnicodeClass(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// param 'l' lowers, 'u' raises.
int XF_UnicodeChangeCase(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
