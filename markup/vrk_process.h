// The VRK markup parser: converts a text in the VRK lightweight markup (paragraphs, headings, lists, definition
// lists, indented sections, tables, preformatted blocks, rules, inline styles, links, images, plugin calls and
// math) into an output format of vrk_format.h. Everything happens inside one caller buffer: its first half
// receives a copy of the source, its second half the output; nothing is allocated. The host-side conversions at
// the end of this header allocate the buffer and retry with larger ones.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "markup/vrk_format.h"

// Option bits of VRKProcess.
enum : int32_t {
  VRKOptNoDocFrame = 0x1,
  VRKOptFirstLevelAsSecond = 0x4,
  VRKOptNumberLevel1 = 0x8,
  VRKOptNumberLevel2 = 0x10,
  VRKOptNoDefinitionList = 0x20,
  VRKOptNoIndent = 0x40,
  VRKOptLineIsParagraph = 0x80,
  VRKOptNoEscape = 0x100,
  VRKOptNoHorRule = 0x200,
  VRKOptNoLink = 0x400,
  VRKOptNoImage = 0x800,
  VRKOptNoTable = 0x1000,
  VRKOptNoUnderline = 0x2000,
  VRKOptNoMonospace = 0x4000,
  VRKOptNoSubSuperscript = 0x8000,
  VRKOptNoBold = 0x10000,
  VRKOptNoItalic = 0x20000,
  VRKOptNoPlugin = 0x40000,
  VRKOptVerbatimAsCode = 0x100000,
  VRKOptHeadingIds = 0x200000,
  VRKOptMath = 0x400000,
};

// Converts `srcLen` bytes of markup. The buffer's first bufSize/2 bytes receive the source (which may already
// lie there), the rest is the output area. eol is the line end written (one or two bytes; null means "\n"); a
// null format means VRKOutputFormatText, a font size below 1 the format's default. Answers 0 with the output
// NUL-terminated in the buffer and *output, *outLen (bytes) and *outUTF16Len stored (each may be null); 1 when
// the buffer is too small (retry with a larger one); any other value is the result of a hook, plugin, math hook
// or source rewriter that stopped the conversion. After a failure nothing is stored.
int32_t VRKProcess(const char* src, int32_t srcLen, char* buffer, int32_t bufSize, int32_t options, const char* eol,
                   const VRKOutputFormat* format, int32_t fontSize, char** output, int32_t* outLen,
                   int32_t* outUTF16Len);

// The format a host names by one character: 'd' debug, 'D' debug with lists nested in items, 'h' HTML,
// 'l' LaTeX, 'n' VRK, 'r' RTF, any other the plain text format.
const VRKOutputFormat* VRKFormatForChar(char format);

// Host conversions: markup bytes in, the output bytes in *data. The buffer starts at 2 x length + 1024 bytes and
// doubles while the output does not fit, up to 10 x length + 65,536 bytes. Answers false (and leaves *data
// empty) when even that is too small or memory runs out.
bool VRKDataWithVRK(const char* markup, int32_t length, int32_t fontSize, char format, std::vector<char>* data);
// The same in RTF.
bool VRKDataWithVRK(const char* markup, int32_t length, int32_t fontSize, std::vector<char>* data);
// The same over a UTF-8 string.
bool VRKDataWithVRKString(std::string_view text, int32_t fontSize, char format, std::vector<char>* data);
