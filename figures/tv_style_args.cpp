/*
 * Converts colours, styles, fonts and margins between values on the engine stack and plain
 * records, in both directions. Decoding goes through small field readers that push a structure
 * field, read it at depth 0 and pop it again, so the caller's depths hold from one field to the
 * next. Style records are built in a binary object above the argument, which takes the argument's
 * place only after the last record is decoded. Pushing adds values one by one to a structure on
 * top and drops it when an addition fails. What an absent field means on decoding decides which
 * fields pushing may leave out.
 */
#include "figures/tv_style_args.h"

#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_plot_options.h"

namespace {

// Size of the buffer for a colour name or hex string; text that ZIA_GetString cannot deliver into
// it is reported as an unknown colour name.
constexpr int64_t kColorTextMax = 64;

// Element count of the object at depth, or -1 when it has no array size. Callers must keep the two
// apart: 0 is an empty value and mostly means "not given", while -1 is an object of another kind.
int64_t CountOf(ZIAContext* ctx, int64_t depth) {
  int64_t dims[ZIA_MAX_DIMS];
  int64_t nDims = 0, count = 0;
  if (ZIA_GetArraySize(ctx, depth, &nDims, dims, &count)) return -1;
  return count;
}

// One component is spread to three as a grey, three leave the fourth byte at 255, and four set it
// too. A count of 0 would come out as opaque black, so callers return on empty values before they
// get here.
int ColorFromComponents(const double* values, int64_t count, uint32_t* color) {
  if (count == 2 || count > 4) return ZIA_ERR_BAD_SIZE;
  uint32_t c[4] = {0, 0, 0, 255};
  for (int64_t k = 0; k < count; ++k) c[k] = TVColorComponentByte(values[k]);
  if (count == 1) c[1] = c[2] = c[0];
  *color = TVColorWord(c[0], c[1], c[2], c[3]);
  return 0;
}

// The colour value at depth 0 without popping it.
int ReadColor(ZIAContext* ctx, uint32_t* color, bool* given) {
  *given = false;
  if (ZIA_IsCharArray(ctx, 0)) {
    char text[kColorTextMax];
    int64_t length = 0;
    int code = ZIA_GetString(ctx, 0, text, kColorTextMax, &length);
    // An empty string is a valid way to give no colour, so it succeeds with given still false.
    if (code == 0 && length == 0) return 0;
    if (code == 0 && TVDecodeColor(text, length, color)) {
      *given = true;
      return 0;
    }
    // Reached both when the text could not be read and when TVDecodeColor does not know it.
    return ZIA_ThrowError(ctx, "tv:colorname", -1, "Unknown color name", -1);
  }
  int64_t nDims, count;
  int64_t dims[ZIA_MAX_DIMS];
  double* re = nullptr;
  double* im = nullptr;
  if (ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &re, &im) == 0) {
    // A complex array is refused before the empty test, whatever its count.
    if (im) return ZIA_ERR_WRONG_TYPE;
    if (count == 0) return 0;
    double values[4];
    // At most four values are copied, but the true count is passed on: five components fill the
    // buffer without overrunning it and are then refused by ColorFromComponents before it reads
    // them.
    for (int64_t k = 0; k < count && k < 4; ++k) values[k] = ZIALoadDouble(re + k);
    if (int code = ColorFromComponents(values, count, color)) return code;
    *given = true;
    return 0;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (ZIA_GetSingleArray(ctx, 0, &nDims, dims, &count, &fre, &fim) == 0) {
    if (fim) return ZIA_ERR_WRONG_TYPE;
    if (count == 0) return 0;
    double values[4];
    for (int64_t k = 0; k < count && k < 4; ++k) {
      float f;
      // Copied bytewise, so the element needs no particular alignment, then widened to double to
      // share the component conversion.
      std::memcpy(&f, fre + k, 4);
      values[k] = f;
    }
    if (int code = ColorFromComponents(values, count, color)) return code;
    *given = true;
    return 0;
  }
  int64_t width;
  bool isUnsigned;
  void* data;
  // Logical arrays are turned away before the integer reader is asked. Signed integers and widths
  // above 2 bytes also fall through to the wrong type error.
  if (!ZIA_IsLogicalArray(ctx, 0) &&
      ZIA_GetIntArray(ctx, 0, &nDims, dims, &count, &width, &isUnsigned, &data) == 0 && isUnsigned &&
      (width == 1 || width == 2)) {
    if (count == 0) return 0;
    // The count has to be checked before the loop, since c has only four slots and the loop writes
    // count of them.
    if (count == 2 || count > 4) return ZIA_ERR_BAD_SIZE;
    uint32_t c[4] = {0, 0, 0, 255};
    for (int64_t k = 0; k < count; ++k) {
      if (width == 1) {
        c[k] = static_cast<const uint8_t*>(data)[k];
      } else {
        uint16_t u;
        std::memcpy(&u, static_cast<const char*>(data) + 2 * k, 2);
        // The high byte is kept: 65535 becomes 255, 32768 becomes 128, and anything below 256
        // becomes 0.
        c[k] = u >> 8;
      }
    }
    if (count == 1) c[1] = c[2] = c[0];
    *color = TVColorWord(c[0], c[1], c[2], c[3]);
    *given = true;
    return 0;
  }
  return ZIA_ERR_WRONG_TYPE;
}

// Pushes field name of element i (from 1) of the structure (array) at depth; present false, nothing
// pushed, when the structure lacks it.
int PushField(ZIAContext* ctx, int64_t depth, int64_t i, const char* name, bool* present) {
  *present = false;
  // The name is looked up as a key first; a key of 0 is treated as a field the structure does not
  // have, not as an error.
  int64_t key = ZIA_FindKey(ctx, name, -1);
  if (key == 0) return 0;
  int code = ZIA_PushFieldFromStructArray(ctx, depth, i, key);
  // A missing field is an ordinary outcome, told to the caller through present; other codes are
  // passed on as failures.
  if (code == ZIA_ERR_UNDEF_FIELD) return 0;
  if (code) return code;
  *present = true;
  return 0;
}

void Pop(ZIAContext* ctx) { ZIA_RemoveObjects(ctx, 0, 1); }

// A number field: absent or empty gives the fallback, more than one element is 109.
int NumberField(ZIAContext* ctx, int64_t depth, int64_t i, const char* name, double fallback, double* value,
                bool* given = nullptr) {
  bool present;
  if (int code = PushField(ctx, depth, i, name, &present)) return code;
  *value = fallback;
  if (given) *given = false;
  if (!present) return 0;
  int64_t count = CountOf(ctx, 0);
  int code = 0;
  if (count < 0) {
    code = ZIA_ERR_WRONG_TYPE;
  } else if (count > 1) {
    code = ZIA_ERR_UNKNOWN_OPT;
  } else if (count == 1) {
    // given is set only when the number was really read, so a caller can tell a value equal to the
    // fallback from no value at all.
    code = ZIA_GetReal(ctx, 0, value);
    if (code == 0 && given) *given = true;
  }
  // Everything after a successful push leads here, errors included, so the field value never stays
  // on the stack.
  Pop(ctx);
  return code;
}

// A truth field: absent or empty gives false.
int TruthField(ZIAContext* ctx, int64_t depth, int64_t i, const char* name, bool* truth) {
  bool present;
  if (int code = PushField(ctx, depth, i, name, &present)) return code;
  *truth = false;
  if (!present) return 0;
  int code = 0;
  // Only a count of 0 is skipped. An object without an array size (-1) still goes to
  // ZIA_GetBoolean, which then decides whether it is acceptable.
  if (CountOf(ctx, 0) != 0) {
    uint8_t t = 0;
    code = ZIA_GetBoolean(ctx, 0, &t);
    *truth = t != 0;
  }
  Pop(ctx);
  return code;
}

// A colour field; given false when absent or empty.
int ColorField(ZIAContext* ctx, int64_t depth, int64_t i, const char* name, uint32_t* color, bool* given) {
  bool present;
  if (int code = PushField(ctx, depth, i, name, &present)) return code;
  *given = false;
  if (!present) return 0;
  // ReadColor leaves the value on the stack in every case, so it is popped here before its code is
  // returned.
  int code = ReadColor(ctx, color, given);
  Pop(ctx);
  return code;
}

// A Marker or LineStyle field through its dictionary; given when present and not empty.
int CharField(ZIAContext* ctx, int64_t depth, int64_t i, const char* name, const TVStyleChar* dict,
              int64_t dictRows, char* c, bool* given) {
  bool present;
  if (int code = PushField(ctx, depth, i, name, &present)) return code;
  *given = false;
  if (!present) return 0;
  int code = 0;
  if (ZIA_IsCharArray(ctx, 0)) {
    char text[8];
    int64_t length = 0;
    if (ZIA_GetString(ctx, 0, text, sizeof text, &length) != 0) {
      code = ZIA_ERR_UNKNOWN_OPT;
    } else if (length > 0) {
      // Starts as a failure that only a dictionary match clears. Length and bytes must both match,
      // so a longer string that merely begins with a dictionary entry is refused.
      code = ZIA_ERR_UNKNOWN_OPT;
      for (int64_t k = 0; k < dictRows; ++k) {
        if (int64_t(std::strlen(dict[k].value)) == length && std::memcmp(dict[k].value, text, size_t(length)) == 0) {
          *c = dict[k].c;
          *given = true;
          code = 0;
          break;
        }
      }
    }
  } else if (CountOf(ctx, 0) != 0 || ZIA_IsListOrCellArray(ctx, 0) || ZIA_IsStruct(ctx, 0)) {
    code = ZIA_ERR_WRONG_TYPE;  // only an empty numeric array stands for ''
  }
  Pop(ctx);
  return code;
}

// Widths and sizes are kept as whole millionths: 1.5 becomes 1500000, and a finer remainder is cut
// toward zero. The negated range test also catches NaN, for which both comparisons are false; NaN
// and values too large for int64_t give 0 instead of an undefined conversion.
int64_t Micro(double value) {
  double scaled = value * 1e6;
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return 0;
  return int64_t(scaled);
}

// One element of a style structure (array) onto a record that holds the defaults.
int DecodeStructElement(ZIAContext* ctx, int64_t depth, int64_t i, TVStyle_struct* r) {
  char c;
  bool given;
  // The order of the fields matters from here on, because later ones react to what earlier ones
  // left in the record. A marker clears the line taken from the defaults, so a marker alone draws
  // no line unless a field below brings one back.
  if (int code = CharField(ctx, depth, i, "Marker", markerDict, 14, &c, &given)) return code;
  if (given) {
    r->marker = c;
    r->lineStyle = 0;
  }
  double value;
  if (int code = NumberField(ctx, depth, i, "LineWidth", 0, &value)) return code;
  // An absent LineWidth writes 0, so the width of the defaults is not carried over.
  r->lineWidth = Micro(value);
  // A positive width asks for a line: Marker 'o' with LineWidth 2 ends with lineStyle '_' and
  // lineWidth 2000000. LineStyle is read afterwards and can still replace the '_'.
  if (value > 0 && (r->lineStyle == 0 || r->lineStyle == ' ')) r->lineStyle = '_';
  if (int code = CharField(ctx, depth, i, "LineStyle", lineStyleDict, 6, &c, &given)) return code;
  if (given) r->lineStyle = c;
  bool truth;
  if (int code = TruthField(ctx, depth, i, "Stairs", &truth)) return code;
  // Stairs and Fill are cleared when their field is absent or false. Stems and the two arrow
  // fields can only set their flags, so those survive from the defaults.
  r->flags = truth ? r->flags | TV_STYLE_STAIRS : r->flags & ~TV_STYLE_STAIRS;
  if (int code = TruthField(ctx, depth, i, "Fill", &truth)) return code;
  r->flags = truth ? r->flags | TV_STYLE_FILL : r->flags & ~TV_STYLE_FILL;
  if (int code = TruthField(ctx, depth, i, "Stems", &truth)) return code;
  // Stems need a marker and a line to be drawn with, so missing ones are filled in, even where
  // LineStyle was given as a blank.
  if (truth) {
    r->flags |= TV_STYLE_STEMS;
    if (r->marker == 0) r->marker = 'o';
    if (r->lineStyle == 0 || r->lineStyle == ' ') r->lineStyle = '_';
  }
  if (int code = TruthField(ctx, depth, i, "ArrowEnd", &truth)) return code;
  if (truth) r->flags |= TV_STYLE_ARROW_END;
  if (int code = TruthField(ctx, depth, i, "ArrowStart", &truth)) return code;
  if (truth) r->flags |= TV_STYLE_ARROW_START;
  if (int code = NumberField(ctx, depth, i, "Size", 0, &value)) return code;
  r->markerSize = Micro(value);
  uint32_t color;
  if (int code = ColorField(ctx, depth, i, "FillColor", &color, &given)) return code;
  // A fill colour switches filling on by itself, without the Fill field, and takes the record off
  // the default colour.
  if (given) {
    r->fillColor = color;
    r->flags = uint8_t((r->flags & ~TV_STYLE_DEFAULT_COLOR) | TV_STYLE_FILL);
  }
  if (int code = ColorField(ctx, depth, i, "Color", &color, &given)) return code;
  if (given) {
    r->lineColor = color;
    // Without a Color field a filled style takes its fill colour for the line and gets the line
    // style '_'. This must follow FillColor, which sets both the flag and the colour used here.
    r->flags &= uint8_t(~TV_STYLE_DEFAULT_COLOR);
  } else if (r->flags & TV_STYLE_FILL) {
    r->lineColor = r->fillColor;
    r->lineStyle = '_';
    r->flags &= uint8_t(~TV_STYLE_THICK);
  }
  if (int code = ColorField(ctx, depth, i, "MarkerEdgeColor", &color, &given)) return code;
  if (given) {
    r->markerColor = color;
    r->flags &= uint8_t(~TV_STYLE_DEFAULT_COLOR);
  } else {
    // The marker edge follows the line colour, so it has to be settled after Color: with Color red
    // and no marker colours, the edge is red and the face white.
    r->markerColor = r->lineColor;
  }
  if (int code = ColorField(ctx, depth, i, "MarkerFaceColor", &color, &given)) return code;
  if (given) {
    r->markerFillColor = color;
    r->flags &= uint8_t(~TV_STYLE_DEFAULT_COLOR);
  } else {
    r->markerFillColor = kTVColorWhite;
    // Records that no face colour was given; TVPushStyleStruct turns this flag back into an empty
    // MarkerFaceColor.
    r->flags |= TV_STYLE_OPEN_ARROWS;
  }
  return 0;
}

// The style string at depth as 8-bit text in the free data space above the top (units past 255 become a
// character that no element accepts); valid until the next push.
int StyleText(ZIAContext* ctx, int64_t depth, const char** text, int64_t* length) {
  ZIAUnit* units;
  int64_t n;
  if (int code = ZIA_GetWString(ctx, depth, &units, &n)) return code;
  int64_t room;
  void* scratch;
  ZIA_GetAllTemporaryStorage(ctx, &room, &scratch);
  // The text is written above the top without being pushed, so the free room is checked first.
  if (room < n) return ZIA_ERR_DATA_OVERFLOW;
  char* out = static_cast<char*>(scratch);
  for (int64_t k = 0; k < n; ++k) {
    ZIAUnit u;
    std::memcpy(&u, units + k, 2);
    out[k] = u < 256 ? char(u) : '\x01';
  }
  *text = out;
  *length = n;
  return 0;
}

bool IsPlotOptionName(const char* chars, int64_t length) { return ZIAFindOption(plotOptTable, chars, length); }

// Moves the object on top down to depth (counted before the move), swapping it with the argument there,
// and removes the argument.
void ReplaceArgument(ZIAContext* ctx, int64_t depth) {
  // Stack: ... arg (depth + 1) ... top. Roll the top below the arg's upper neighbours, then drop the arg.
  ZIA_RollObjectsN(ctx, depth + 1, depth);  // the top object goes under the depth objects above the arg
  // With depth 1 the stack X, A, B (B on top) becomes X, B, A by the roll and B, A by the removal.
  // B now stands where X stood and the number of objects is what it was before B was pushed, so
  // the caller's other depths stay right.
  ZIA_RemoveObjects(ctx, depth + 1, 1);
}

}  // namespace

int TVPopColor(ZIAContext* ctx, uint32_t* color, bool* given) {
  // Reads into a copy, so the caller's colour changes only when one was really given. An empty
  // value is popped like any other; an error leaves it on the stack.
  uint32_t value = *color;
  if (int code = ReadColor(ctx, &value, given)) return code;
  if (*given) *color = value;
  Pop(ctx);
  return 0;
}

// Tells a style argument from data without decoding it; for a list or cell array only the first
// element is looked at, so unsuitable later elements come to light only in TVDecodeStyleArg.
bool TVIsStyleArg(ZIAContext* ctx, int64_t depth) {
  if (ZIA_IsCharArray(ctx, depth)) return true;
  if (ZIA_IsStruct(ctx, depth)) {
    int64_t i = 1;
    for (;; ++i) {
      const char* chars;
      int64_t length;
      // The first index without a name ends the fields. With one valid field i stops at 2 and the
      // answer is true; a structure without fields stops at 1 and is no style argument.
      if (ZIA_GetFieldName(ctx, depth, i, &chars, &length) != 0) break;
      if (!chars || !IsPlotOptionName(chars, length)) return false;
    }
    return i > 1;
  }
  if (ZIA_IsListOrCellArray(ctx, depth)) {
    // An empty list has no first element, the push fails, and it does not count as a style.
    if (ZIA_PushElFromList(ctx, depth, 1) != 0) return false;
    bool is = TVIsStyleArg(ctx, 0);
    Pop(ctx);
    return is;
  }
  return false;
}

// Strings are counted first and then decoded element by element; structures give one record per
// array element. Both ways fill a binary object on top and then let it take the argument's place,
// so until that swap a failure only has to drop what was pushed.
int TVDecodeStyleArg(ZIAContext* ctx, int64_t depth, const TVStyle_struct* defaults, TVStyle_struct** records,
                     int64_t* count) {
  // Each record starts from this copy, so the elements of one argument do not inherit from each
  // other.
  TVStyle_struct base;
  if (defaults) {
    base = *defaults;
  } else {
    TVInitStyle(&base);
  }
  if (ZIA_IsCharArray(ctx, depth)) {
    const char* text;
    int64_t length, n;
    if (int code = StyleText(ctx, depth, &text, &length)) return code;
    if (int code = TVCountStyles(text, length, &n)) return code;
    void* payload;
    if (int code = ZIA_PushMyBinaryData(ctx, n * int64_t(sizeof(TVStyle_struct)), &payload)) return code;
    // The text lay in the free space above the top, which the push has just used, so it is made
    // again. The argument is now one deeper.
    if (int code = StyleText(ctx, depth + 1, &text, &length)) {
      Pop(ctx);
      return code;
    }
    for (int64_t k = 0; k < n; ++k) {
      TVStyle_struct r = base;
      if (int code = FindStyleElement(text, length, k, nullptr, &r)) {
        Pop(ctx);
        return code;
      }
      std::memcpy(static_cast<char*>(payload) + k * int64_t(sizeof r), &r, sizeof r);
    }
    ReplaceArgument(ctx, depth);
    int64_t tag, bytes;
    // The binary object has been moved by the roll, so its address is asked for again before it is
    // handed out.
    ZIA_GetBinaryData(ctx, depth, &tag, &bytes, &payload);
    *records = static_cast<TVStyle_struct*>(payload);
    *count = n;
    return 0;
  }
  // A list or cell array of structures becomes a structure array first, on a copy above the top.
  bool copied = false;
  // Depth of the structure array to decode: the argument itself, or 0 for the copy made from a
  // list.
  int64_t at = depth;
  if (ZIA_IsListOrCellArray(ctx, depth)) {
    // Mark of the stack height, from which the number of objects to remove after a failed
    // conversion is worked out.
    int64_t base = ctx->descUsed;
    if (int code = ZIA_PickObjects(ctx, depth, 1)) return code;
    if (int code = ZIA_ListToStructArray(ctx)) {
      // A failed conversion may leave the list's elements in its place.
      ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - base) / ZIA_DESC_WORDS);
      return code;
    }
    copied = true;
    at = 0;
  }
  if (!ZIA_IsStruct(ctx, at)) {
    if (copied) Pop(ctx);
    return ZIA_ERR_WRONG_TYPE;
  }
  int64_t n = CountOf(ctx, at);
  void* payload;
  int code = ZIA_PushMyBinaryData(ctx, n * int64_t(sizeof(TVStyle_struct)), &payload);
  if (code != 0) {
    if (copied) Pop(ctx);
    return code;
  }
  for (int64_t k = 0; code == 0 && k < n; ++k) {
    TVStyle_struct r = base;
    // The binary object lies above the structure array, hence at + 1; elements count from 1, hence
    // k + 1.
    code = DecodeStructElement(ctx, at + 1, k + 1, &r);
    if (code == 0) {
      int64_t tag, bytes;
      // The field readers have pushed and popped values since the payload address was taken, so it
      // is fetched anew before each record is stored.
      ZIA_GetBinaryData(ctx, 0, &tag, &bytes, &payload);
      std::memcpy(static_cast<char*>(payload) + k * int64_t(sizeof r), &r, sizeof r);
    }
  }
  if (code != 0) {
    ZIA_RemoveObjects(ctx, 0, copied ? 2 : 1);
    return code;
  }
  // ReplaceArgument expects just one new object above the old layout. For a list at depth 0 the
  // stack is list, copy, records; taking out the copy leaves list, records, and the swap then
  // leaves the records alone.
  if (copied) ZIA_RemoveObjects(ctx, 1, 1);  // the structure array made from the list
  ReplaceArgument(ctx, depth);
  int64_t tag, bytes;
  ZIA_GetBinaryData(ctx, depth, &tag, &bytes, &payload);
  *records = static_cast<TVStyle_struct*>(payload);
  *count = n;
  return 0;
}

// The record is reset first, so fields missing from the structure fall back to their initial
// values and not to what the font held before. An error can leave it partly filled; callers that
// must keep the old font pass a copy.
int TVDecodeFontStruct(ZIAContext* ctx, int64_t depth, TVFont_struct* font) {
  *font = TVFont_struct{};
  font->color = kTVColorBlack;
  bool present;
  if (int code = PushField(ctx, depth, 1, "Font", &present)) return code;
  if (present) {
    // Stays 0 for an empty non-text Font, which then gives an empty name just as '' does.
    int64_t length = 0;
    int code = ZIA_IsCharArray(ctx, 0) ? ZIA_GetString(ctx, 0, font->name, sizeof font->name, &length)
                                       : (CountOf(ctx, 0) == 0 ? 0 : ZIA_ERR_WRONG_TYPE);
    Pop(ctx);
    if (code) return code;
    // One byte is kept for the terminator, so the longest name accepted is one less than the size
    // of the field.
    if (length >= int64_t(sizeof font->name)) return ZIA_ERR_OBJ_TOO_LARGE;
    font->name[length] = 0;
  }
  double size;
  if (int code = NumberField(ctx, depth, 1, "Size", 0, &size)) return code;
  font->size = size;
  static const struct {
    const char* name;
    uint8_t flag;
  } flags[] = {{"Bold", TV_FONT_BOLD}, {"Italic", TV_FONT_ITALIC}, {"Underline", TV_FONT_UNDERLINE},
               {"Outline", TV_FONT_OUTLINE}};
  for (const auto& f : flags) {
    bool truth;
    if (int code = TruthField(ctx, depth, 1, f.name, &truth)) return code;
    if (truth) font->flags |= f.flag;
  }
  bool given;
  uint32_t color = kTVColorBlack;
  if (int code = ColorField(ctx, depth, 1, "Color", &color, &given)) return code;
  if (given) {
    font->color = color;
  } else {
    // Black is then only a placeholder; the flag says that no colour was chosen, and
    // TVPushFontStruct leaves Color out again.
    font->flags |= TV_FONT_DEFAULT_COLOR;
  }
  return 0;
}

// Like the font, the record starts from fixed values: a structure with only Left = 6 gives 6, 1,
// 1.5, 1.5 and zero label sizes, whatever the margins were before.
int TVDecodeMarginStruct(ZIAContext* ctx, int64_t depth, TVMargin_struct* margins) {
  *margins = TVMargin_struct{4, 1, 1.5, 1.5, 0, 0, 0, {}};
  // The slots and the names below run in parallel and must keep the same order.
  double* slots[] = {&margins->left, &margins->right, &margins->top, &margins->bottom,
                     &margins->centeredLabelWidth, &margins->centeredLabelHeight};
  const char* names[] = {"Left", "Right", "Top", "Bottom", "CenteredLabelWidth", "CenteredLabelHeight"};
  for (int k = 0; k < 6; ++k) {
    // The slot is both the fallback, passed by value, and the target, so an absent or empty field
    // leaves the initial margin.
    if (int code = NumberField(ctx, depth, 1, names[k], *slots[k], slots[k])) return code;
  }
  bool truth;
  if (int code = TruthField(ctx, depth, 1, "FixedControlVPos", &truth)) return code;
  margins->fixedControlVPos = truth ? 1 : 0;
  return 0;
}

namespace {

// Adds the value on top as field name of the structure below; on an error the value is dropped and the
// structure stays.
int AddTop(ZIAContext* ctx, const char* name) {
  // ZIA_MakeList may fail before or after it takes the value. An unchanged height means the value
  // is still on top and must be dropped; popping without this test could remove the structure
  // itself.
  int64_t before = ctx->descUsed;
  int code = ZIA_MakeList(ctx, 1, true, name, -1);
  if (code && ctx->descUsed == before) Pop(ctx);
  return code;
}

int AddBool(ZIAContext* ctx, const char* name, bool value) {
  if (int code = ZIA_PushBoolean(ctx, value ? 1 : 0)) return code;
  return AddTop(ctx, name);
}
int AddReal(ZIAContext* ctx, const char* name, double value) {
  if (int code = ZIA_PushReal(ctx, value)) return code;
  return AddTop(ctx, name);
}
int AddEmpty(ZIAContext* ctx, const char* name) {
  if (int code = ZIA_PushEmptyArray(ctx)) return code;
  return AddTop(ctx, name);
}
int AddChar(ZIAContext* ctx, const char* name, char c) {
  if (int code = ZIA_PushString(ctx, 1, &c)) return code;
  return AddTop(ctx, name);
}

// Runs the field adders on a new structure; a failure drops the structure.
template <typename Fill>
int PushStruct(ZIAContext* ctx, Fill fill) {
  // Everything above this mark is removed when an adder fails, however many objects are there by
  // then.
  int64_t base = ctx->descUsed;
  if (int code = ZIA_PushEmptyStruct(ctx)) return code;
  if (int code = fill()) {
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - base) / ZIA_DESC_WORDS);
    return code;
  }
  return 0;
}

}  // namespace

int addColorField(ZIAContext* ctx, const char* name, uint32_t color) {
  if (const char* colorName = TVColorNameOf(color)) {
    if (int code = ZIA_PushString(ctx, int64_t(std::strlen(colorName)), colorName)) return code;
    return AddTop(ctx, name);
  }
  // The top byte is the opacity and the lowest byte the first component: 0xFF302010 goes out as
  // 16, 32, 48, and 0x80302010 as 16, 32, 48, 128, provided neither has a name. ReadColor takes
  // uint8 components unscaled.
  int64_t components = (color >> 24) == 255 ? 3 : 4;
  int64_t dims[2] = {1, components};
  void* data;
  if (int code = ZIA_PushIntArray(ctx, 2, dims, 1, true, &data)) return code;
  for (int64_t k = 0; k < components; ++k) static_cast<uint8_t*>(data)[k] = uint8_t(color >> (8 * k));
  return AddTop(ctx, name);
}

// Writes only the fields that DecodeStructElement would not fill in with the same meaning, so a
// new field or default there needs a look here as well.
int TVPushStyleStruct(ZIAContext* ctx, const TVStyle_struct* r) {
  return PushStruct(ctx, [&]() -> int {
    uint8_t f = r->flags;
    if (f & TV_STYLE_ARROW_END)
      if (int code = AddBool(ctx, "ArrowEnd", true)) return code;
    if (f & TV_STYLE_ARROW_START)
      if (int code = AddBool(ctx, "ArrowStart", true)) return code;
    // A default colour goes out as an empty Color, so that it comes back as the default colour.
    if (f & TV_STYLE_DEFAULT_COLOR) {
      if (int code = AddEmpty(ctx, "Color")) return code;
    } else if (int code = addColorField(ctx, "Color", r->lineColor)) {
      return code;
    }
    if (f & TV_STYLE_FILL) {
      if (int code = AddBool(ctx, "Fill", true)) return code;
      if (int code = addColorField(ctx, "FillColor", r->fillColor)) return code;
    }
    bool noLine = r->lineStyle == 0 || r->lineStyle == ' ';
    // An unfilled style without a line sends a blank explicitly, because with LineStyle absent the
    // decoder could keep the line of its defaults.
    if (!((f & TV_STYLE_FILL) && noLine))
      if (int code = AddChar(ctx, "LineStyle", r->lineStyle == 0 ? ' ' : r->lineStyle)) return code;
    // Back from millionths: 1500000 goes out as 1.5. A zero width is left out, as an absent field
    // decodes to 0.
    if (r->lineWidth != 0)
      if (int code = AddReal(ctx, "LineWidth", double(r->lineWidth) / 1e6)) return code;
    if (r->marker != 0) {
      if (int code = AddChar(ctx, "Marker", r->marker)) return code;
      // With the default colour the marker colours are withheld, since giving any of them would
      // clear that flag on decoding.
      if (!(f & TV_STYLE_DEFAULT_COLOR)) {
        if (int code = addColorField(ctx, "MarkerEdgeColor", r->markerColor)) return code;
        // Open markers (no face colour) go out with an empty face colour.
        if (f & TV_STYLE_OPEN_ARROWS) {
          if (int code = AddEmpty(ctx, "MarkerFaceColor")) return code;
        } else if (int code = addColorField(ctx, "MarkerFaceColor", r->markerFillColor)) {
          return code;
        }
      }
    }
    // A size is written only where a marker or an arrow exists to use it.
    if (r->markerSize != 0 && (r->marker != 0 || (f & (TV_STYLE_ARROW_START | TV_STYLE_ARROW_END))))
      if (int code = AddReal(ctx, "Size", double(r->markerSize) / 1e6)) return code;
    if (f & TV_STYLE_STAIRS)
      if (int code = AddBool(ctx, "Stairs", true)) return code;
    if (f & TV_STYLE_STEMS)
      if (int code = AddBool(ctx, "Stems", true)) return code;
    return 0;
  });
}

int TVPushFontStruct(ZIAContext* ctx, const TVFont_struct* font) {
  return PushStruct(ctx, [&]() -> int {
    // Bounded by the size of the field, so a name that fills it without a terminator is not read
    // past its end.
    size_t length = strnlen(font->name, sizeof font->name);
    if (int code = ZIA_PushString(ctx, int64_t(length), font->name)) return code;
    if (int code = AddTop(ctx, "Font")) return code;
    // Size 0 means no size was chosen; it goes out empty, which NumberField turns back into 0.
    if (font->size == 0) {
      if (int code = AddEmpty(ctx, "Size")) return code;
    } else if (int code = AddReal(ctx, "Size", font->size)) {
      return code;
    }
    if (int code = AddBool(ctx, "Bold", font->flags & TV_FONT_BOLD)) return code;
    if (int code = AddBool(ctx, "Italic", font->flags & TV_FONT_ITALIC)) return code;
    if (int code = AddBool(ctx, "Underline", font->flags & TV_FONT_UNDERLINE)) return code;
    if (font->flags & TV_FONT_OUTLINE)
      if (int code = AddBool(ctx, "Outline", true)) return code;
    if (!(font->flags & TV_FONT_DEFAULT_COLOR))
      if (int code = addColorField(ctx, "Color", font->color)) return code;
    return 0;
  });
}

// All margins are written, zeros too: an absent field would decode to its initial value, so a Left
// of 0 would come back as 4.
int TVPushMarginStruct(ZIAContext* ctx, const TVMargin_struct* m) {
  return PushStruct(ctx, [&]() -> int {
    const double values[] = {m->left, m->right, m->top, m->bottom, m->centeredLabelWidth, m->centeredLabelHeight};
    const char* names[] = {"Left", "Right", "Top", "Bottom", "CenteredLabelWidth", "CenteredLabelHeight"};
    for (int k = 0; k < 6; ++k)
      if (int code = AddReal(ctx, names[k], values[k])) return code;
    return AddBool(ctx, "FixedControlVPos", m->fixedControlVPos != 0);
  });
}
