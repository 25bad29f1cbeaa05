// Inline markup of the VRK parser: styles on the style stack, links and images with their targets, plugin calls,
// math, and turning output back into source (source rewriters, re-parsed plugin output). The parser
// (vrk_process.cpp) recognises the tokens and calls these routines on its parse state.
#pragma once
#include <cstdint>

#include "markup/vrk_format.h"

// Inline kinds on the style stack; each can be open once.
enum : uint8_t {
  kVRKBold = 0,
  kVRKItalic = 1,
  kVRKUnderline = 2,
  kVRKSuperscript = 3,
  kVRKSubscript = 4,
  kVRKMonospace = 5,
  kVRKVerbatim = 6,
  kVRKLink = 7,
  kVRKImage = 8,
  // Added to a link or image whose target is refused as a link ("javascript:"): it was written as text and its
  // end writes nothing.
  kVRKRefusedTarget = 16,
};

// Everything one conversion keeps besides the output: the context, the two halves of the caller's buffer (the
// source is read from one and output written to the other; re-parsing exchanges them), the style stack and the
// section and heading bookkeeping.
struct VRKParseState {
  VRKContext ctx;
  const VRKOutputFormat* format;
  char* srcArea;          // the area ctx.src points into
  uint8_t styleStack[9];  // open inline kinds, innermost last
  int32_t styleCount;
  int32_t headingCount[2];  // running numbers of level-1 and level-2 headings
  int32_t sectionDepth;     // level of the last heading
  uint32_t openSections;    // bit L set while the section of heading level L (1 to 4) is open
  int32_t copiedLength;     // output bytes present in both areas
  int32_t rewriteEnd;       // no source rewriting before the parser has passed this index
  int32_t stopRequested;    // a hook answered 3: parsing ends as if the source ended here
};

// The kind of a style-stack entry.
inline int32_t VRKStyleKind(uint8_t entry) { return entry & 15; }
// Index of the open kind on the style stack, or -1.
int32_t VRKFindStyle(const VRKParseState* st, int32_t kind);

// Calls a structure hook (if any) at the current position; answer 3 is turned into a stop request and 0.
int32_t VRKCallHook(VRKParseState* st, VRKStructureHookFn hook, int32_t level, int32_t item, int32_t entering,
                    const char* markup);

// Each of these answers 0, 1 when the output area is full, or the non-zero result of a hook or plugin.
// Opens the inline kind, or closes it (and the kinds above it, reopening those but links and images) when open.
int32_t processStyleTag(VRKParseState* st, int32_t kind);
// Closes every open kind, innermost first.
int32_t flushStyleTags(VRKParseState* st);
// Reads a link or image target at srcPos (after "[[" or "{{") and writes the opening markup.
int32_t addLinkBegin(VRKParseState* st, bool image);
// Writes the current target (ctx.linkStart, ctx.linkLength) with the format's prefixes and URL encoder.
int32_t addLink(VRKContext* ctx, const VRKOutputFormat* format);
// The plugin entry a call at `index` (just after its opening mark) names, or -1.
int32_t findPlugin(const char* src, int32_t srcLen, int32_t index, bool triple, const VRKOutputFormat* format);
// Reads a plugin call at srcPos (just after its opening mark) and calls the plugin; *reparse is set when its
// output is to be parsed as markup.
int32_t addPlugin(VRKParseState* st, bool block, bool triple, bool* reparse);
// Reads math at srcPos (after "$$") up to the closing "$$" and hands it to the format's math hook.
int32_t addMath(VRKParseState* st, bool display);
// Turns the output written since `outputPosition` into source: parsing goes on there, before the unread rest,
// and writing goes on at that position with the word-wrap column it had then.
int32_t swapBuffers(VRKParseState* st, int32_t outputPosition, int32_t columnAtPosition);
// Runs the format's source rewriters at srcPos; after a rewrite parsing goes on in the replacement.
int32_t VRKRewriteSource(VRKParseState* st);

// A math hook for formats that take MathML (HTML): converts the TeX math to a MathML element. data points to a
// VRKMathWork; math the converter refuses is written as text.
struct VRKMathWork {
  uint32_t* words;  // 8-byte aligned work area of the converter
  int32_t count;    // words
};
int32_t VRKMathFunMathML(const char* math, int32_t length, int32_t display, VRKContext* ctx, void* data);
