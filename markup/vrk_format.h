// The output side of the VRK markup engine: the conversion context, the output-format record (text templates,
// flags, encoders, word wrapping, hooks), the seven built-in formats, the template language with its integer
// expressions, the character encoders and word wrapping. Output is bytes written into one caller area;
// nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

// UTF-16 units that an output byte stands for: lead bytes count their character, continuation bytes nothing.
inline int32_t VRKUTF16Units(char c) {
  const auto b = uint8_t(c);
  if (b < 0x80) return 1;
  if (b >= 0xC0 && b <= 0xEF) return 1;
  if (b >= 0xF0 && b <= 0xF7) return 2;
  return 0;
}

struct VRKContext;
struct VRKOutputFormat;

// Writes the encoding of the character at *index, advances the index past what it consumed (at least one
// byte); answers 1, without advancing, when the output is full.
using VRKEncodeCharFn = int32_t (*)(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx,
                                    const void* data);
// Writes a whole link target; answers non-zero when the output is full.
using VRKEncodeURLFn = int32_t (*)(const char* target, int32_t length, VRKContext* ctx, const void* data);
// May the line break at out[index]? 0 no, 1 replacing the byte, 2 after the byte.
using VRKWrapCheckFn = int32_t (*)(const char* out, int32_t outLen, int32_t index, VRKContext* ctx,
                                   const void* data);
using VRKCharHookFn = int32_t (*)(int32_t position, VRKContext* ctx, void* data);
// (level, item, entering 1 or leaving 0, markup, position in the caller's text, line, context, hookData).
using VRKStructureHookFn = int32_t (*)(int32_t level, int32_t item, int32_t entering, const char* markup,
                                       int32_t position, int32_t line, VRKContext* ctx, void* hookData);
using VRKVariableFn = int32_t (*)(char letter, void* data);
using VRKMathFn = int32_t (*)(const char* math, int32_t length, int32_t display, VRKContext* ctx, void* data);
using VRKPluginFn = int32_t (*)(const char* name, int32_t nameLength, const char* data, int32_t dataLength,
                                VRKContext* ctx, void* userData);
using VRKSourceRewriterFn = int32_t (*)(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx,
                                        void* data);

// List levels in `listStack`: these codes, or a numbered list's current item number (1 or more).
enum : int32_t {
  kVRKBulleted = -100,
  kVRKDefinitionTerm = -99,
  kVRKDefinition = -98,
  kVRKIndent = -97,
  kVRKTableCell = -96,
  kVRKTableHeadCell = -95,
};

// The state of one conversion; p, o, l, i, s and x are the template variables.
struct VRKContext {
  char* out;
  int32_t outLen;       // bytes written (p)
  int32_t outUTF16Len;  // the output's length in UTF-16 units
  const char* src;
  int32_t srcPos;         // next source byte (o is srcPos + srcOffset)
  int32_t srcOffset;      // turns srcPos into a position in the caller's text
  int32_t srcLen;         // bytes
  int32_t lineNum;        // line of source index lineCountedTo, from 1
  int32_t lineCountedTo;  // line ends are counted lazily up to here
  int32_t outSize;        // bytes
  int32_t state;          // the parser's
  int32_t wrapIndent;     // spaces after every line end written
  int32_t column;         // word-wrap column
  int32_t listStack[8];   // open list levels, outermost first
  int32_t listDepth;
  int32_t headingLevel;
  const VRKOutputFormat* format;
  const char* eol;  // one or two bytes, NUL-terminated
  char templateChar;
  int32_t options;
  int32_t fontSize;  // s
  int32_t level;     // l
  int32_t item;      // i
  int32_t linkStart;
  int32_t linkLength;
  int32_t headingIds;   // x
  char listNesting[9];  // the answer of VRKCurrentListNesting, kept here so that conversions are independent
};
static_assert(offsetof(VRKContext, src) == 16 && offsetof(VRKContext, outSize) == 44);
static_assert(offsetof(VRKContext, listStack) == 60 && offsetof(VRKContext, listDepth) == 92);
static_assert(offsetof(VRKContext, format) == 104 && offsetof(VRKContext, templateChar) == 120);
static_assert(offsetof(VRKContext, options) == 124 && offsetof(VRKContext, headingIds) == 148);
static_assert(offsetof(VRKContext, listNesting) == 152 && sizeof(VRKContext) == 168);






// A dictionary of character replacements (templates), ended by a null replacement.
struct VRKCharDictEntry {
  char c;
  const char* replacement;
};
// Link-target rewriting: a target starting with `prefix` has it replaced by `replacement` (a template).
struct VRKLinkPrefix {
  const char* prefix;
  const char* replacement;
};
// Plugin flags: 1 prefix match, 2 output parsed again, 4 block, 8 three angle brackets, 16 taken in place.
struct VRKPluginEntry {
  const char* name;
  int32_t flags;
  VRKPluginFn fn;
  void* userData;
};
struct VRKSourceRewriter {
  VRKSourceRewriterFn fn;
  void* data;
};

// One output format. Strings are templates; a null one writes nothing, and only dtEmpty, linkMiddle and
// imageMiddle mean something else when null (no term mark; no link or image markup, only the text).
struct VRKOutputFormat {
  const char* spaceText = "";
  int32_t listIndent = 0;
  int32_t defaultFontSize = 0;
  char templateChar = '%';
  const char* docBegin = "";
  const char* docEnd = "";
  int32_t headingLevelMax = 4;
  const char* headingBegin = "";
  const char* headingEnd = "";
  const char* parBegin = "";
  const char* parEnd = "";
  const char* lineBreak = "";
  const char* preBegin = "";
  const char* preEnd = "";
  const char* preLineBegin = "";
  const char* preLineEnd = "";
  int32_t nestListsInItems = 0;
  const char* ulBegin = "";
  const char* ulEnd = "";
  const char* ulItemBegin = "";
  const char* ulItemEnd = "";
  const char* olBegin = "";
  const char* olEnd = "";
  const char* olItemBegin = "";
  const char* olItemEnd = "";
  const char* dlBegin = "";
  const char* dlEnd = "";
  const char* dtBegin = "";
  const char* dtEnd = "";
  const char* dtEmpty = nullptr;
  const char* ddBegin = "";
  const char* ddEnd = "";
  const char* indentBegin = "";
  const char* indentEnd = "";
  const char* indentParBegin = "";
  const char* indentParEnd = "";
  const char* tableBegin = "";
  const char* tableEnd = "";
  const char* rowBegin = "";
  const char* rowEnd = "";
  const char* headCellBegin = "";
  const char* headCellEnd = "";
  const char* cellBegin = "";
  const char* cellEnd = "";
  const char* horRule = "";
  const char* boldBegin = "";
  const char* boldEnd = "";
  const char* italicBegin = "";
  const char* italicEnd = "";
  const char* underlineBegin = "";
  const char* underlineEnd = "";
  const char* superscriptBegin = "";
  const char* superscriptEnd = "";
  const char* subscriptBegin = "";
  const char* subscriptEnd = "";
  const char* codeBegin = "";
  const char* codeEnd = "";
  const char* linkBegin = "";
  const char* linkEnd = "";
  const char* linkMiddle = nullptr;
  int32_t linkTargetLast = 0;
  const char* imageBegin = "";
  const char* imageEnd = "";
  const char* imageMiddle = nullptr;
  int32_t imageSourceLast = 0;
  int32_t plainImageText = 0;
  const VRKLinkPrefix* linkPrefixes = nullptr;
  VRKEncodeURLFn encodeURLFun = nullptr;
  const void* encodeURLData = nullptr;
  VRKEncodeCharFn encodeCharFun = nullptr;
  const void* encodeCharData = nullptr;
  VRKEncodeCharFn encodePreCharFun = nullptr;
  const void* encodePreCharData = nullptr;
  int32_t wrapWidth = 70;
  VRKWrapCheckFn wrapCheckFun = nullptr;
  const void* wrapCheckData = nullptr;
  VRKCharHookFn charHookFun = nullptr;
  void* charHookData = nullptr;
  VRKStructureHookFn containerHookFun = nullptr;
  VRKStructureHookFn blockHookFun = nullptr;
  VRKStructureHookFn inlineHookFun = nullptr;
  void* hookData = nullptr;
  const VRKPluginEntry* pluginTable = nullptr;
  VRKMathFn mathFun = nullptr;
  void* mathData = nullptr;
  const VRKSourceRewriter* sourceRewriters = nullptr;
  VRKVariableFn variableFun = nullptr;
  void* variableData = nullptr;
};
static_assert(offsetof(VRKOutputFormat, docBegin) == 24 && offsetof(VRKOutputFormat, headingLevelMax) == 40);
static_assert(offsetof(VRKOutputFormat, nestListsInItems) == 120 && offsetof(VRKOutputFormat, dtEmpty) == 224);
static_assert(offsetof(VRKOutputFormat, linkTargetLast) == 472 && offsetof(VRKOutputFormat, plainImageText) == 508);
static_assert(offsetof(VRKOutputFormat, wrapWidth) == 568 && sizeof(VRKOutputFormat) == 688);





// The seven built-in formats (read-only; Text is the default).
extern const VRKOutputFormat VRKOutputFormatText;
extern const VRKOutputFormat VRKOutputFormatTextCompact;
extern const VRKOutputFormat VRKOutputFormatDebug;
extern const VRKOutputFormat VRKOutputFormatVRK;
extern const VRKOutputFormat VRKOutputFormatHTML;
extern const VRKOutputFormat VRKOutputFormatRTF;
extern const VRKOutputFormat VRKOutputFormatLaTeX;

extern const VRKCharDictEntry VRKXMLCharDict[5];
extern const VRKCharDictEntry latexCharDict[12];
// What a LaTeX link target cannot hold as it is: '%' and '#' escaped, backslash and braces as URL escapes.
extern const VRKCharDictEntry latexURLDict[6];
// The operators of template expressions, in the order of their priorities (lowest first).
extern const char opList[13];

// Appends a string (length < 0: NUL-terminated), expanding the directives introduced by templateChar (0:
// none). Answers 1 when all was written (also when a malformed directive ended the expansion), 0 when the
// output is full; what was written stays.
int32_t VRKAddString(const char* s, int32_t length, char templateChar, VRKContext* ctx);
// An integer expression of the template language: 0, 4 (syntax error, division by zero) or 5 (too deep);
// *value is 1 on any error. A null context makes every variable a syntax error.
int32_t VRKEvalExpression(const char* expr, int32_t length, VRKContext* ctx, int32_t* value);
// Applies one operator to the top values and shortens the stack: 0, or 4 (too few values, division by zero).
int32_t execOperator(int32_t* values, int32_t* count, char op);
// The line of srcPos, counting line ends lazily from lineCountedTo.
int32_t VRKLineNumber(VRKContext* ctx);

// Encoders: a dictionary of VRKCharDictEntry as data; the VRK markup escapes; RTF escapes and \uN? units.
int32_t VRKEncodeCharFunDict(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx, const void* dict);
int32_t encodeCharFunVRK(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx, const void* data);
int32_t encodeCharRTFFun(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx, const void* data);
// Link targets in RTF: the RTF encoder, and '"' as "%22" so that a target cannot end the field instruction.
int32_t encodeURLFunRTF(const char* target, int32_t length, VRKContext* ctx, const void* data);
// Link targets through a dictionary of VRKCharDictEntry: VRKXMLCharDict in HTML attributes, latexURLDict in
// \href.
int32_t VRKEncodeURLFunDict(const char* target, int32_t length, VRKContext* ctx, const void* dict);

int32_t wordwrapCheckVRKFun(const char* out, int32_t outLen, int32_t index, VRKContext* ctx, const void* data);
int32_t wordwrapCheckRTFFun(const char* out, int32_t outLen, int32_t index, VRKContext* ctx, const void* data);
// Breaks the current output line at its last permitted blank once the column has reached the format's
// wrapWidth: 0, or 1 when the output is full.
int32_t checkWordwrap(VRKContext* ctx, const VRKOutputFormat* format);

// The markers of the open list levels, outermost first ("*", ";", ":", "|" or "#" each), in ctx->listNesting.
const char* VRKCurrentListNesting(VRKContext* ctx);
