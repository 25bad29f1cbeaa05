// Styles, colours, fonts and margins as values on the engine stack: decoding and pushing back.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/zia_args.h"
#include "figures/tv_style_args.h"
#include "tests/builtins/builtin_fixture.h"

namespace {

using namespace zia_test;

// Each test builds engine values with a Maker, a callable that pushes one object and returns 0 or
// an error code, then runs a decoder on it and compares the resulting plain records. The helpers
// balance the stack themselves, so a test can end by expecting descUsed to be 0. Decoded style
// records lie in the object that replaces the argument, so Decode copies them out before it clears
// the stack. Push-back tests run the other way, from record to engine value, and decode again to
// compare.
class StyleArgs : public BuiltinTest {
 protected:
  // Decodes the value made by `make` (alone on the stack) and leaves the records in out.
  int Decode(const Maker& make, std::vector<TVStyle_struct>* out, const TVStyle_struct* defaults = nullptr) {
    int64_t before = ctx->descUsed;
    EXPECT_EQ(make(ctx), 0);
    TVStyle_struct* records = nullptr;
    // Starts at -1 so that a successful decode which forgets to set the count is not mistaken for
    // an empty result.
    int64_t count = -1;
    int code = TVDecodeStyleArg(ctx, 0, defaults, &records, &count);
    if (code == 0) {
      out->assign(records, records + count);
      EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS) << "the argument is replaced";
    }
    // The number of objects to drop is worked out from the descriptors in use, so the same line
    // cleans up after success and after failure. It has to follow the copy into out, because
    // records points into the object removed here.
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - before) / ZIA_DESC_WORDS);
    return code;
  }
  // Uses EXPECT and not ASSERT because ASSERT can return only from a void function. A failed or
  // empty decode therefore runs on to the last line, which returns a zeroed record instead of
  // indexing an empty vector.
  TVStyle_struct DecodeOne(const Maker& make) {
    std::vector<TVStyle_struct> records;
    EXPECT_EQ(Decode(make, &records), 0);
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? TVStyle_struct{} : records[0];
  }
  // On success the value has been popped; on failure it must still be on the stack, and it is
  // removed here so that the next case starts level.
  int PopColor(const Maker& make, uint32_t* color, bool* given) {
    EXPECT_EQ(make(ctx), 0);
    int64_t before = ctx->descUsed;
    int code = TVPopColor(ctx, color, given);
    EXPECT_EQ(ctx->descUsed, code == 0 ? before - ZIA_DESC_WORDS : before);
    if (code) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
};

// A row vector of bytes: the first argument of Int is the element width in bytes, the second is
// true for unsigned.
Maker U8(Ints v) { return Int(1, true, {1, int64_t(v.size())}, v); }

TEST_F(StyleArgs, ColourValues) {
  int64_t nameError = 0;
  // The error for a bad colour name is a key known only at run time. It must be obtained before
  // the table below, which copies its value into two rows.
  ZIA_AddKey(ctx, "tv:colorname", -1, 64, &nameError);
  struct Case {
    const char* what;
    Maker value;
    int code;
    bool given;
    uint32_t color;
  } cases[] = {
      {"name", Str("Blue"), 0, true, 0xFFFF0000u},
      {"hex", Str("#f00"), 0, true, 0xFF0000FFu},
      {"empty string", Str(""), 0, false, 0},
      {"empty array", Empty(), 0, false, 0},
      {"rgb", Mat(1, 3, {1, 0, 0}), 0, true, 0xFF0000FFu},
      {"grey", R(0.5), 0, true, 0xFF7F7F7Fu},
      {"rgba", Mat(1, 4, {0, 0, 1, 0.5}), 0, true, 0x7FFF0000u},
      {"clamped", Mat(1, 3, {1.2, -1, 0.2}), 0, true, 0xFF3300FFu},
      {"single", Single({1, 3}, {0, 1, 0}), 0, true, 0xFF00FF00u},
      {"uint8", U8({255, 0, 0, 128}), 0, true, 0x800000FFu},
      {"uint16 high bytes", Int(2, true, {1, 3}, {0xFF00, 0x01FF, 0x00FF}), 0, true, 0xFF0001FFu},
      {"two components", Mat(1, 2, {1, 0}), ZIA_ERR_BAD_SIZE, false, 0},
      {"five components", U8({1, 2, 3, 4, 5}), ZIA_ERR_BAD_SIZE, false, 0},
      {"int8", Int(1, false, {1, 3}, {1, 2, 3}), ZIA_ERR_WRONG_TYPE, false, 0},
      {"uint32", Int(4, true, {1, 3}, {1, 2, 3}), ZIA_ERR_WRONG_TYPE, false, 0},
      {"logical", Logical({1, 3}, {1, 0, 1}), ZIA_ERR_WRONG_TYPE, false, 0},
      {"complex", C(1, 1), ZIA_ERR_WRONG_TYPE, false, 0},
      {"unknown name", Str("nope"), int(nameError), false, 0},
      {"bad hex", Str("#12g"), int(nameError), false, 0},
  };
  for (const Case& c : cases) {
    // Both outputs start with values that a missing write would reveal: given must be turned to
    // false for empty input, and color must then keep 0x12345678.
    uint32_t color = 0x12345678u;
    bool given = true;
    EXPECT_EQ(PopColor(c.value, &color, &given), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(given, c.given) << c.what;
      EXPECT_EQ(color, c.given ? c.color : 0x12345678u) << c.what;
    }
  }
  // A zero here would turn the two bad-name rows into expected successes.
  EXPECT_NE(nameError, 0);
  EXPECT_EQ(ctx->descUsed, 0);
}

// A structure counts as a style when it has fields and their names are known plot options, matched
// by case; one foreign field is enough to reject it. For lists the first element decides: a style
// followed by a number is accepted, a number followed by a style string is not.
TEST_F(StyleArgs, IsStyleArg) {
  struct Case {
    const char* what;
    Maker value;
    bool is;
  } cases[] = {
      {"string", Str("r"), true},
      {"empty string", Str(""), true},
      {"plot options", Struct({{"Color", Str("r")}, {"LineWidth", R(2)}}), true},
      {"another field", Struct({{"Color", Str("r")}, {"Colour", R(2)}}), false},
      {"case matters", Struct({{"color", Str("r")}}), false},
      {"empty structure", Struct({}), false},
      {"list of a style", List({Struct({{"Marker", Str("o")}}), R(1)}), true},
      {"list of a number", List({R(1), Str("r")}), false},
      {"empty list", List({}), false},
      {"number", R(1), false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.value(ctx), 0);
    EXPECT_EQ(TVIsStyleArg(ctx, 0), c.is) << c.what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// The thirteen steps of decoding a structure, each seen through one field or a pair.
TEST_F(StyleArgs, StructureFields) {
  {
    TVStyle_struct r = DecodeOne(Struct({{"Fill", R(1)}}));
    // No colour was given, so the default-colour flag stays set beside the fill flag.
    EXPECT_EQ(r.flags, TV_STYLE_DEFAULT_COLOR | TV_STYLE_FILL | TV_STYLE_OPEN_ARROWS);
    EXPECT_EQ(r.lineStyle, '_');  // the outline is a solid line in the fill colour
    EXPECT_EQ(r.lineColor, r.fillColor);
    EXPECT_EQ(r.markerFillColor, kTVColorWhite);
  }
  {
    TVStyle_struct r = DecodeOne(Struct({{"Marker", Str("<")}}));
    EXPECT_EQ(r.marker, '<');
    // A marker on its own switches the line off, whereas an empty Marker counts as not given and
    // leaves the solid line.
    EXPECT_EQ(r.lineStyle, 0);
    EXPECT_EQ(DecodeOne(Struct({{"Marker", Str("<>")}})).marker, 'd');
    EXPECT_EQ(DecodeOne(Struct({{"Marker", Str("[]")}})).marker, '[');
    EXPECT_EQ(DecodeOne(Struct({{"Marker", Empty()}})).lineStyle, '_');  // empty: not given
  }
  {
    TVStyle_struct r = DecodeOne(Struct({{"Marker", Str("o")}, {"LineWidth", R(2.5)}}));
    // Widths and sizes are stored as integers in millionths, so 2.5 becomes 2500000.
    EXPECT_EQ(r.lineWidth, 2500000);
    EXPECT_EQ(r.lineStyle, '_');  // a width brings the line back
    // A width of 0 does not bring the line back; compare the 2.5 above.
    r = DecodeOne(Struct({{"Marker", Str("o")}, {"LineWidth", R(0)}}));
    EXPECT_EQ(r.lineStyle, 0);
    r = DecodeOne(Struct({{"LineStyle", Str(":")}, {"Size", R(3)}}));
    EXPECT_EQ(r.lineStyle, ':');
    EXPECT_EQ(r.markerSize, 3000000);
  }
  {
    TVStyle_struct r = DecodeOne(Struct({{"Stems", R(1)}, {"Stairs", R(1)}, {"ArrowEnd", R(1)}, {"ArrowStart", R(0)}}));
    // The mask leaves out the colour and fill flags. ArrowStart is present but 0, so it adds no
    // bit.
    EXPECT_EQ(r.flags & 0x78, TV_STYLE_STEMS | TV_STYLE_STAIRS | TV_STYLE_ARROW_END);
    // Stems supply a round marker by themselves and, unlike an explicit Marker, keep the line.
    EXPECT_EQ(r.marker, 'o');
    EXPECT_EQ(r.lineStyle, '_');
  }
  {
    TVStyle_struct r = DecodeOne(Struct({{"Color", Mat(1, 3, {1, 0, 0})}, {"MarkerFaceColor", Str("blue")}}));
    EXPECT_EQ(r.lineColor, 0xFF0000FFu);
    EXPECT_EQ(r.markerColor, 0xFF0000FFu);  // the edge follows the line
    EXPECT_EQ(r.markerFillColor, 0xFFFF0000u);
    // Color clears the default-colour flag and MarkerFaceColor clears the open flag; in the Fill
    // case above, where neither is given, both stay.
    EXPECT_EQ(r.flags, 0);
  }
  {
    // Decoding starts from the caller's defaults, here with the thick flag added to show that it
    // does not survive. FillColor implies Fill without that field and also colours the line, while
    // the explicit edge colour holds for the marker.
    TVStyle_struct defaults;
    TVInitStyle(&defaults);
    defaults.flags |= TV_STYLE_THICK;
    std::vector<TVStyle_struct> records;
    ASSERT_EQ(Decode(Struct({{"FillColor", Str("red")}, {"MarkerEdgeColor", U8({0, 255, 0})}}), &records, &defaults),
              0);
    TVStyle_struct r = records[0];
    EXPECT_EQ(r.fillColor, 0xFF0000FFu);
    EXPECT_EQ(r.lineColor, 0xFF0000FFu);
    EXPECT_EQ(r.markerColor, 0xFF00FF00u);
    EXPECT_EQ(r.flags, TV_STYLE_FILL | TV_STYLE_OPEN_ARROWS);  // default colour and thick cleared
  }
  std::vector<TVStyle_struct> records;
  // The code tells what was wrong: an unknown string or a non-scalar width is an unknown option, a
  // number as Marker is a wrong type, and a colour of two components passes on the size error of
  // the colour decoder.
  EXPECT_EQ(Decode(Struct({{"Marker", Str("q")}}), &records), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Decode(Struct({{"Marker", R(5)}}), &records), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(Decode(Struct({{"LineStyle", Str("n")}}), &records), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Decode(Struct({{"LineWidth", Mat(1, 2, {1, 2})}}), &records), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Decode(Struct({{"Color", Mat(1, 2, {1, 2})}}), &records), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Decode(R(3), &records), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST_F(StyleArgs, ArraysListsAndStrings) {
  std::vector<TVStyle_struct> records;
  auto list = List({Struct({{"Color", Str("red")}}), Struct({{"Color", Str("blue")}})});
  ASSERT_EQ(Decode(list, &records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].lineColor, 0xFFFF0000u);
  // Builds the same two styles as a structure array. A failure of the list maker is returned
  // before the conversion, which needs the list on the stack.
  auto structArray = [list](ZIAContext* c) {
    if (int code = list(c)) return code;
    return ZIA_ListToStructArray(c);
  };
  ASSERT_EQ(Decode(structArray, &records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].lineColor, 0xFF0000FFu);
  ASSERT_EQ(Decode(Str("r-o"), &records), 0);
  // A string asking for both a line and a marker yields two records, the marker in the second;
  // "gx" in the next test yields one.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].marker, 'o');
  // An empty string is a success with no records, and Decode still checks that the argument was
  // replaced.
  ASSERT_EQ(Decode(Str(""), &records), 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(Decode(Str("rq"), &records), ZIA_ERR_UNKNOWN_OPT);
  EXPECT_EQ(Decode(List({R(1)}), &records), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(ctx->descUsed, 0);
}

// The argument is replaced where it lies; what is above it stays.
TEST_F(StyleArgs, ReplacedInPlace) {
  // Positions count from the top, so after these pushes 9 is at 0, 8 at 1, the style at 2 and 7 at
  // 3. Values on both sides of the style show that neither neighbour is moved or overwritten.
  for (const Maker& style : {Str("gx"), Struct({{"Color", Str("green")}})}) {
    ASSERT_EQ(R(7)(ctx), 0);
    ASSERT_EQ(style(ctx), 0);
    ASSERT_EQ(R(8)(ctx), 0);
    ASSERT_EQ(R(9)(ctx), 0);
    TVStyle_struct* records;
    int64_t count;
    ASSERT_EQ(TVDecodeStyleArg(ctx, 2, nullptr, &records, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(records[0].markerColor, 0xFF008000u);
    double v;
    ASSERT_EQ(ZIA_GetReal(ctx, 0, &v), 0);
    EXPECT_EQ(v, 9);
    ASSERT_EQ(ZIA_GetReal(ctx, 1, &v), 0);
    EXPECT_EQ(v, 8);
    ASSERT_EQ(ZIA_GetReal(ctx, 3, &v), 0);
    EXPECT_EQ(v, 7);
    int64_t tag, bytes;
    void* payload;
    ASSERT_EQ(ZIA_GetBinaryData(ctx, 2, &tag, &bytes, &payload), 0);
    // The records are the payload of the new object itself, so the pointer must not be used once
    // that object is removed.
    EXPECT_EQ(payload, static_cast<void*>(records));
    ZIA_RemoveObjects(ctx, 0, 4);
  }
}

// Records pushed back as structures decode to the same records.
TEST_F(StyleArgs, StyleStructuresRoundTrip) {
  // The inputs cover the cases where pushing back could lose information: default against explicit
  // colours, open against filled markers, a switched-off line, a translucent fill colour and a
  // structure whose fields are present but empty.
  const Maker inputs[] = {
      Struct({{"Color", Str("red")}, {"Marker", Str("o")}, {"LineWidth", R(2)}, {"Size", R(4)}}),
      Struct({{"Fill", R(1)}, {"FillColor", U8({10, 20, 30, 40})}}),
      Struct({{"Marker", Str("x")}, {"MarkerEdgeColor", Str("green")}, {"MarkerFaceColor", Str("#123")}}),
      Struct({{"Stems", R(1)}, {"Stairs", R(1)}, {"LineStyle", Str("!")}}),
      Struct({{"ArrowEnd", R(1)}, {"ArrowStart", R(1)}, {"Size", R(1.5)}, {"Color", Str("gray")}}),
      Struct({{"LineStyle", Str(" ")}, {"Marker", Str("[")}}),
      Struct({{"Marker", Str("*")}}),  // default colour and open marker come back as such
      // The structure of plot-option defaults.
      Struct({{"ArrowEnd", Logical({1, 1}, {0})}, {"ArrowStart", Logical({1, 1}, {0})}, {"Color", Empty()},
              {"Fill", Logical({1, 1}, {0})}, {"FillColor", Empty()}, {"LineStyle", Str("")},
              {"LineWidth", Empty()}, {"Marker", Str("")}, {"MarkerEdgeColor", Empty()},
              {"MarkerFaceColor", Empty()}, {"Size", Empty()}, {"Stairs", Logical({1, 1}, {0})},
              {"Stems", Logical({1, 1}, {0})}}),
  };
  for (const Maker& input : inputs) {
    // A copy by value, so it outlives the stack object and can be compared after the second
    // decode.
    TVStyle_struct first = DecodeOne(input);
    ASSERT_EQ(TVPushStyleStruct(ctx, &first), 0);
    ASSERT_TRUE(TVIsStyleArg(ctx, 0));
    TVStyle_struct* records;
    int64_t count;
    ASSERT_EQ(TVDecodeStyleArg(ctx, 0, nullptr, &records, &count), 0);
    ASSERT_EQ(count, 1);
    // Compares raw bytes, so a difference in a field that the message does not print, such as
    // marker, fails as well.
    EXPECT_EQ(std::memcmp(records, &first, sizeof first), 0)
        << int(records->flags) << " " << int(first.flags) << " [" << records->lineStyle << first.lineStyle << "] "
        << std::hex << records->lineColor << " " << first.lineColor << " " << records->markerColor << " "
        << first.markerColor << " " << records->markerFillColor << " " << first.markerFillColor << " "
        << records->fillColor << " " << first.fillColor << std::dec << " " << records->lineWidth << " "
        << first.lineWidth << " " << records->markerSize << " " << first.markerSize;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StyleArgs, FontsAndMargins) {
  // The font is written into the caller's structure and not onto the stack, so the argument can be
  // removed at once and font read afterwards.
  auto decodeFont = [&](const Maker& make, TVFont_struct* font) {
    EXPECT_EQ(make(ctx), 0);
    int code = TVDecodeFontStruct(ctx, 0, font);
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  };
  TVFont_struct font;
  ASSERT_EQ(decodeFont(Struct({{"Font", Str("Serif")}, {"Size", R(12)}, {"Bold", R(1)}, {"Outline", R(1)},
                              {"Color", Str("red")}}),
                       &font),
            0);
  EXPECT_STREQ(font.name, "Serif");
  EXPECT_EQ(font.size, 12);
  EXPECT_EQ(font.flags, TV_FONT_BOLD | TV_FONT_OUTLINE);
  EXPECT_EQ(font.color, 0xFF0000FFu);
  // Pushed back and decoded again.
  ASSERT_EQ(TVPushFontStruct(ctx, &font), 0);
  TVFont_struct again;
  ASSERT_EQ(TVDecodeFontStruct(ctx, 0, &again), 0);
  // again starts uninitialised, so this holds only if decoding writes the whole structure,
  // including the bytes after the end of the name.
  EXPECT_EQ(std::memcmp(&again, &font, sizeof font), 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  // Defaults: default colour, empty size pushed as [].
  ASSERT_EQ(decodeFont(Struct({{"Italic", R(1)}}), &font), 0);
  // font still held Serif, bold, outline and red from the first decode; seeing just these flags
  // and an empty name shows that decoding starts afresh.
  EXPECT_EQ(font.flags, TV_FONT_ITALIC | TV_FONT_DEFAULT_COLOR);
  EXPECT_EQ(font.name[0], 0);
  ASSERT_EQ(TVPushFontStruct(ctx, &font), 0);
  ASSERT_EQ(TVDecodeFontStruct(ctx, 0, &again), 0);
  EXPECT_EQ(std::memcmp(&again, &font, sizeof font), 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  // The longest name accepted is 31 bytes; 32 is refused with an error and not cut.
  EXPECT_EQ(decodeFont(Struct({{"Font", Str(std::string(32, 'a'))}}), &font), ZIA_ERR_OBJ_TOO_LARGE);
  ASSERT_EQ(decodeFont(Struct({{"Font", Str(std::string(31, 'a'))}}), &font), 0);
  EXPECT_EQ(std::strlen(font.name), 31u);
  EXPECT_EQ(decodeFont(Struct({{"Size", Mat(1, 2, {1, 2})}}), &font), ZIA_ERR_UNKNOWN_OPT);

  TVMargin_struct margins;
  // Top is given but empty and Right is missing; both end up at their defaults, 1.5 and 1.
  ASSERT_EQ(Struct({{"Left", R(2)}, {"Top", Empty()}, {"FixedControlVPos", R(1)}})(ctx), 0);
  ASSERT_EQ(TVDecodeMarginStruct(ctx, 0, &margins), 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(margins.left, 2);
  EXPECT_EQ(margins.right, 1);
  EXPECT_EQ(margins.top, 1.5);
  EXPECT_EQ(margins.fixedControlVPos, 1);
  ASSERT_EQ(TVPushMarginStruct(ctx, &margins), 0);
  TVMargin_struct back;
  ASSERT_EQ(TVDecodeMarginStruct(ctx, 0, &back), 0);
  EXPECT_EQ(std::memcmp(&back, &margins, sizeof back), 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(ctx->descUsed, 0);
}

// An opaque colour that has a name is pushed as that name, another opaque one as three uint8
// components, and one with alpha below 255 as four. The same grey thus becomes "gray" when opaque
// and {128, 128, 128, 128} when translucent.
TEST_F(StyleArgs, ColourFields) {
  struct Case {
    uint32_t color;
    Maker expected;
  } cases[] = {
      {0xFF808080u, Str("gray")},
      {0xFFFFFF00u, Str("cyan")},
      {0x80808080u, U8({128, 128, 128, 128})},
      {0xFF030201u, U8({1, 2, 3})},
  };
  int64_t key = KeyOf(ctx, "C");
  for (const Case& c : cases) {
    ASSERT_EQ(ZIA_PushEmptyStruct(ctx), 0);
    ASSERT_EQ(addColorField(ctx, "C", c.color), 0);
    ASSERT_EQ(ZIA_PushFieldFromStruct(ctx, 0, key), 0);
    // The stack now holds the structure, its field and the expected value on top, which is why
    // three objects are removed at the end of the loop.
    ASSERT_EQ(c.expected(ctx), 0);
    int64_t aWords, bWords;
    ZIA_GetStackObjectSize(ctx, 0, &aWords);
    ZIA_GetStackObjectSize(ctx, 1, &bWords);
    ASSERT_EQ(aWords, bWords);
    // Whole objects are compared, so the form counts as well as the colour. The vectors start
    // zeroed, which keeps the eight spare words equal in both.
    std::vector<int64_t> a(size_t(aWords) + 8), b(size_t(bWords) + 8);
    ZIA_CopyStackObject(ctx, 0, a.data());
    ZIA_CopyStackObject(ctx, 1, b.data());
    EXPECT_EQ(a, b) << std::hex << c.color;
    ZIA_RemoveObjects(ctx, 0, 3);
  }
}

// Pushing a structure back fails cleanly for lack of room, leaving the stack as it was.
TEST_F(StyleArgs, PushBackUnderMemoryPressure) {
  TVStyle_struct r = DecodeOne(Struct({{"Color", Str("red")}, {"Marker", Str("o")}, {"Fill", R(1)}}));
  // Interning the names beforehand keeps that one-time work out of the reservations counted below.
  ASSERT_EQ(TVPushStyleStruct(ctx, &r), 0);  // field names interned once
  ZIA_RemoveObjects(ctx, 0, 1);
  int64_t failures = ZIAFailEachReservation(ctx, [&](ZIAContext* c) { return TVPushStyleStruct(c, &r); });
  // A count above 3 shows that failures really were provoked at several points; with none the test
  // would prove nothing.
  EXPECT_GT(failures, 3);
  // The closing successful push leaves one structure behind.
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(ctx->descUsed, 0);
}

// Decoding fails cleanly for lack of room at every reservation it makes, leaving the stack as it was.
TEST_F(StyleArgs, DecodeUnderMemoryPressure) {
  const Maker args[] = {
      Str("r-o"),
      Struct({{"Color", Str("red")}, {"Marker", Str("o")}, {"LineWidth", R(2)}}),
      List({Struct({{"Color", Str("red")}}), Struct({{"Fill", R(1)}})}),
  };
  for (const Maker& arg : args) {
    // The argument lies between two numbers, at position 1, so a failed decode has neighbours on
    // both sides to leave intact.
    ASSERT_EQ(R(1)(ctx), 0);
    ASSERT_EQ(arg(ctx), 0);
    ASSERT_EQ(R(2)(ctx), 0);
    int64_t failures = ZIAFailEachReservation(ctx, [](ZIAContext* c) {
      TVStyle_struct* records;
      int64_t count;
      return TVDecodeStyleArg(c, 1, nullptr, &records, &count);
    });
    EXPECT_GE(failures, 1);
    // The two numbers and the object that replaced the argument.
    ZIA_RemoveObjects(ctx, 0, 3);
  }
  EXPECT_EQ(ctx->descUsed, 0);
}

}  // namespace
