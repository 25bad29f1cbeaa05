// The display-list catalogue: walking segments, payload views and their checks, packed text and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "figures/tv_plotblocks.h"
#include "tests/figures/element_samples.h"

namespace {

// Builds display lists as vectors of doubles and checks how they are walked, viewed and written.
// An element is four header words, the kind first and the payload length fourth, followed by its
// payload. Concat joins elements into lists, Walk records what the walker yields from them, and
// the view tests take single samples through TVElementAt and then the reader for their kind. Refs
// and views point into the vector they were read from, so it has to outlive them. The last tests
// cover packed text, colours and the room check before writing.
Doubles Concat(std::initializer_list<Doubles> parts) {
  Doubles out;
  for (const Doubles& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Kinds (and header indices) a walk from start yields.
std::vector<std::pair<int64_t, int64_t>> Walk(const Doubles& list, int64_t start) {
  TVElementWalk walk;
  TVStartWalk(&walk, list.data(), int64_t(list.size()), start);
  std::vector<std::pair<int64_t, int64_t>> out;
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) out.push_back({ref.kind, ref.index});
  return out;
}

using Kinds = std::vector<std::pair<int64_t, int64_t>>;

// The list holds two segments, each opened by an element of kind 82. A walk yields its own opening
// element, leaves out kind 27 although its header is well formed, and stops before the next 82.
// The font element has an empty payload and takes just its four header words, so it sits at 5 and
// the curve at 9.
TEST(ElementWalk, SegmentsEmptyPayloadsAndUnusedKinds) {
  Doubles seg0 = Element(82, {0}, -1, -1);
  Doubles font = Element(80, {});
  Doubles curve = Element(1, Concat({Style(8), {1, 5, 6}}));
  Doubles unused = Element(27, {1, 2});
  Doubles text = Element(61, {1, 2, 0, 0, 0});
  Doubles seg1 = Element(82, {1}, -1, -1);
  Doubles circles = Element(6, Concat({Style(4), {0}}));
  Doubles list = Concat({seg0, font, curve, unused, text, seg1, circles});
  // 5 + 4 + 15 + 6 + 9 = 39 doubles before the second segment.
  EXPECT_EQ(Walk(list, 0), (Kinds{{82, 0}, {80, 5}, {1, 9}, {61, 30}}));
  EXPECT_EQ(Walk(list, 39), (Kinds{{82, 39}, {6, 44}}));
  // A segment holding only its start; a walk that starts elsewhere still stops at the next start.
  Doubles empty = Concat({seg0, seg1, curve});
  EXPECT_EQ(Walk(empty, 0), (Kinds{{82, 0}}));
  EXPECT_EQ(Walk(empty, 5), (Kinds{{82, 5}, {1, 10}}));
  EXPECT_EQ(Walk(list, 5), (Kinds{{80, 5}, {1, 9}, {61, 30}}));
}

TEST(ElementWalk, CountsTruncateTowardZero) {
  // 2.9 points read as 2; the payload holds exactly two.
  Doubles list = Concat({Element(82, {0}), Element(1, Concat({Style(8), {2.9, 1, 2, 3, 4}}))});
  // The curve starts at 5 and its length word is 3 further on. 13.7 has to read as 13: 8 style
  // words, the count, two x and two y values. Rounding to 14 would put the payload one double past
  // the end of the list.
  list[3 + 5] = 13.7;  // the payload length too
  TVElementWalk walk;
  TVStartWalk(&walk, list.data(), int64_t(list.size()), 0);
  TVElementRef ref;
  ASSERT_TRUE(TVNextElement(&walk, &ref));
  ASSERT_TRUE(TVNextElement(&walk, &ref));
  EXPECT_EQ(ref.n, 13);
  TVCurveView v;
  ASSERT_TRUE(TVReadCurve(ref, &v));
  EXPECT_EQ(v.m, 2);
  EXPECT_EQ(v.y[1], 4.0);
  EXPECT_EQ(TVListInt(-2.9), -2);
  // NaN gets one fixed, negative result, where a plain C++ cast of NaN to an integer would be
  // undefined.
  EXPECT_EQ(TVListInt(std::nan("")), std::numeric_limits<int64_t>::min());
}

// A header whose length does not fit ends the walk; a payload whose own counts do not fit is skipped.
TEST(ElementWalk, BadHeadersEndTheWalkBadPayloadsAreSkipped) {
  Doubles start = Element(82, {0});
  Doubles good = Element(68, {1});
  // 100 points would need 8 + 1 + 200 = 209 payload doubles, but the header says 11. The header
  // itself fits the list, so the walker can step over the element to 5 + 4 + 11 = 20.
  Doubles shortCurve = Element(1, Concat({Style(8), {100, 1, 2}}));  // 100 points promised
  double nan = std::nan("");
  // What separates the cases is whether the next header can still be found. With a bad kind or bad
  // counts the length word still leads there; with a negative, NaN or overlong length it does not,
  // so a good element placed behind must not appear.
  struct Case {
    const char* what;
    Doubles list;
    Kinds kinds;
  } cases[] = {
      {"bad payload skipped", Concat({start, shortCurve, good}), {{82, 0}, {68, 20}}},
      {"length past the list", Concat({start, Element(68, {1}), {68, -1, 0, 5, 1}}), {{82, 0}, {68, 5}}},
      {"negative length", Concat({start, {68, -1, 0, -1, 1}, good}), {{82, 0}}},
      {"NaN length", Concat({start, {68, -1, 0, nan, 1}, good}), {{82, 0}}},
      {"header cut by the list's end", Concat({start, {68, -1}}), {{82, 0}}},
      {"NaN kind skipped", Concat({start, {nan, -1, 0, 1, 1}, good}), {{82, 0}, {68, 10}}},
      {"subplot start without its index", Concat({start, good, {82, -1, -1, 0}, good}), {{82, 0}, {68, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.list, 0), c.kinds) << c.what;
}

// Every sample checks; the same element one double short (its length word lowered and the list cut) does
// not, since each sample is exactly as long as its payload needs.
TEST(ElementViews, EverySampleChecksAndOneDoubleShortDoesNot) {
  for (const Doubles& e : SampleElements()) {
    TVElementRef ref;
    ASSERT_TRUE(TVElementAt(e.data(), int64_t(e.size()), 0, &ref));
    EXPECT_TRUE(TVIsKnownKind(ref.kind));
    EXPECT_TRUE(TVElementPayloadValid(ref)) << "kind " << ref.kind;
    if (ref.kind == TV_EL_LIGHTS || ref.kind == TV_EL_RESTORE_FONT) continue;  // any length will do
    Doubles cut(e.begin(), e.end() - 1);
    // Lowering the length word along with the cut keeps the header consistent with the list.
    // TVElementAt therefore still succeeds, and the refusal has to come from the payload check.
    cut[3] -= 1;
    ASSERT_TRUE(TVElementAt(cut.data(), int64_t(cut.size()), 0, &ref));
    EXPECT_FALSE(TVElementPayloadValid(ref)) << "kind " << ref.kind;
  }
}

TEST(ElementViews, ReadWhatWasWritten) {
  std::vector<Doubles> samples = SampleElements();
  auto find = [&](int64_t kind) {
    for (const Doubles& e : samples)
      if (e[0] == double(kind)) return e;
    return Doubles{};
  };
  // The blocks below keep their element in a named variable, because the ref points into it and a
  // temporary would be gone before the view is read.
  auto ref = [](const Doubles& e) {
    TVElementRef r{};
    EXPECT_TRUE(TVElementAt(e.data(), int64_t(e.size()), 0, &r));
    return r;
  };
  {
    Doubles e = find(15);
    TVCurveView v;
    ASSERT_TRUE(TVReadCurve(ref(e), &v));
    EXPECT_EQ(v.m, 3);
    EXPECT_EQ(v.x[2], 3.0);
    EXPECT_EQ(v.y[0], 2.0);
    EXPECT_EQ(v.extra[1], 4.0);
  }
  {
    Doubles e = find(8);
    TVBarsView v;
    ASSERT_TRUE(TVReadBars(ref(e), &v));
    EXPECT_EQ(v.m, 2);
    EXPECT_EQ(v.width, 0.8);
    ASSERT_NE(v.bases, nullptr);
    EXPECT_EQ(v.bases[1], 1.0);
  }
  {
    Doubles e = find(9);
    TVElementRef r = ref(e);
    int64_t offset = 0, k;
    const double *x, *y;
    std::vector<int64_t> counts;
    while (TVNextPolygon(r, &offset, &k, &x, &y)) counts.push_back(k);
    EXPECT_EQ(counts, (std::vector<int64_t>{2, 1}));
  }
  {
    Doubles e = find(10);
    TVImageView v;
    ASSERT_TRUE(TVReadImage(ref(e), &v));
    EXPECT_EQ(v.planes, 3);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.columns, 3);
    EXPECT_EQ(v.samples[17], 0x7f);
    Doubles e16 = find(11);
    ASSERT_TRUE(TVReadImage(ref(e16), &v));
    EXPECT_EQ(v.bytesPerSample, 2);
    EXPECT_EQ(v.planes, 1);
  }
  {
    Doubles e = find(12);
    TVCellsView v;
    ASSERT_TRUE(TVReadCells(ref(e), &v));
    EXPECT_EQ(v.xCount, 3);
    EXPECT_EQ(v.yCount, 6);
    EXPECT_EQ(v.values[0], 5.0);
    EXPECT_EQ(v.values[5], 10.0);
  }
  {
    Doubles e = find(17);
    TVPolygons3View v;
    ASSERT_TRUE(TVReadPolygons3(ref(e), &v));
    EXPECT_EQ(v.k, 3);
    EXPECT_EQ(v.m, 4);
    EXPECT_EQ(v.colorCount, 4);
    EXPECT_EQ(v.polygons, 2);
    // Two polygons of three corners give six numbers, so index 5 is the last. Its value 3 is the
    // highest allowed with four vertices numbered from 0. It is also the last word of the element,
    // which is why the writes to e.back() below change it.
    EXPECT_EQ(TVGetVertexNumber(v.vertices + 5), 3);
    // A vertex number is the integer's bits, not the double 3.0; a number past the vertices is refused.
    int64_t bits;
    std::memcpy(&bits, v.vertices + 5, 8);
    EXPECT_EQ(bits, 3);
    e.back() = 4.0;  // as a double: a huge vertex number
    EXPECT_FALSE(TVReadPolygons3(ref(e), &v));
    // Stored as an integer this time, 4 is just one past the last vertex, so the bound itself is
    // tested and not the encoding.
    TVPutVertexNumber(&e.back(), 4);
    EXPECT_FALSE(TVReadPolygons3(ref(e), &v));
    TVPutVertexNumber(&e.back(), -1);
    EXPECT_FALSE(TVReadPolygons3(ref(e), &v));
  }
  {
    Doubles e = find(25);
    TVTransferView v;
    ASSERT_TRUE(TVReadTransfer(ref(e), &v));
    EXPECT_EQ(v.period, 0.1);
    EXPECT_EQ(v.numDegree, 0);
    EXPECT_EQ(v.denDegree, 1);
    EXPECT_EQ(v.den[1], -0.5);
  }
  {
    Doubles e = find(48);
    TVERLocusView v;
    ASSERT_TRUE(TVReadERLocus(ref(e), &v));
    EXPECT_EQ(v.k, 2);
    EXPECT_EQ(v.matrix[3], 1.0);
    EXPECT_EQ(v.j, 3);
    EXPECT_EQ(v.values[2], 9.0);
    EXPECT_EQ(v.colorBytes[8], 0x40);
  }
  {
    Doubles e = find(62);
    const char* text;
    int64_t n;
    ASSERT_TRUE(TVReadElementText(ref(e), &text, &n));
    // The text has 23 bytes but fills three doubles, or 24 bytes, so n must be the text's own
    // length and not that of its padded storage.
    EXPECT_EQ(std::string(text, size_t(n)), "<math><mi>x</mi></math>");
  }
  {
    Doubles e = find(65);
    TVLegendView v;
    ASSERT_TRUE(TVReadLegend(ref(e), &v));
    EXPECT_EQ(v.entries, 2);
    EXPECT_EQ(v.firstStyleAt, 6);
    EXPECT_EQ(std::string(v.labels, size_t(v.labelBytes)), "one\ntwo\n");
  }
  {
    Doubles e = find(66);
    TVTicksView v;
    ASSERT_TRUE(TVReadTicks(ref(e), &v));
    EXPECT_EQ(v.ticks, 2);
    EXPECT_EQ(v.minorTicks, 1);
    EXPECT_EQ(v.minorValues[0], 0.5);
    EXPECT_EQ(std::string(v.labels, size_t(v.labelBytes)), "a\nb");
  }
  {
    Doubles e = find(70);
    TVSliderView v;
    ASSERT_TRUE(TVReadSlider(ref(e), &v));
    EXPECT_EQ(v.maximum, 10.0);
    EXPECT_EQ(v.placement, -1);
    EXPECT_EQ(v.thumbs, 2);
    EXPECT_EQ(v.values[1], 7.0);
    EXPECT_EQ(std::string(v.label, size_t(v.labelBytes)), "gain");
  }
  {
    Doubles e = find(73);
    TVButtonsView v;
    ASSERT_TRUE(TVReadButtons(ref(e), &v));
    EXPECT_EQ(v.colorCount, 2);
    EXPECT_EQ(TVColorFromDouble(v.colors[1]), 0xFF0000FFu);
    EXPECT_EQ(std::string(v.labels, size_t(v.labelBytes)), "caption\tone\ttwo");
  }
  {
    Doubles e = find(74);
    TVPopupView v;
    ASSERT_TRUE(TVReadPopup(ref(e), &v));
    EXPECT_EQ(std::string(v.title, size_t(v.titleBytes)), "Mode");
    const char* item;
    int64_t n;
    ASSERT_TRUE(TVPopupItem(v, 2, &item, &n));
    EXPECT_EQ(std::string(item, size_t(n)), "bc");
    EXPECT_FALSE(TVPopupItem(v, 3, &item, &n));
    EXPECT_FALSE(TVPopupItem(v, 0, &item, &n));
    // Three items promised, two present.
    e[4 + 2] = 3;
    EXPECT_FALSE(TVElementPayloadValid(ref(e)));
  }
  {
    Doubles e = find(75);
    TVTextFieldView v;
    ASSERT_TRUE(TVReadTextField(ref(e), &v));
    EXPECT_EQ(v.base, 10);
    EXPECT_EQ(v.capacity, 6);
    EXPECT_EQ(std::string(v.label, size_t(v.labelBytes)), "x");
    EXPECT_EQ(std::string(v.field, size_t(v.fieldBytes)), "12");
  }
  {
    Doubles e = find(79);
    TVSetFontView v;
    ASSERT_TRUE(TVReadSetFont(ref(e), &v));
    EXPECT_STREQ(v.name, "Serif");
    // A name without its NUL is refused.
    Doubles bad = Element(79, {12, 1, 1});
    AddBytes(bad, "SerifSan");
    // The eight letters fill one double exactly and leave no zero padding to end the name. The
    // payload length grows from 3 to 4 to take in that double.
    bad[3] = 4;
    EXPECT_FALSE(TVElementPayloadValid(ref(bad)));
  }
}

TEST(ElementText, PacksEightBytesToADoubleWithZeroPadding) {
  for (int64_t n : {0, 1, 7, 8, 9, 16, 17}) {
    std::string text(size_t(n), 'q');
    // One slot more than the text needs, preset to -1 as a guard. For n = 9 the text takes two
    // doubles, bytes 9 to 15 must be zero and slot 2 must stay -1; for n = 0 the guard is slot 0.
    Doubles slots(size_t(TVTextDoubles(n)) + 1, -1.0);
    TVPackText(slots.data(), text.data(), n);
    EXPECT_EQ(TVTextDoubles(n), (n + 7) / 8);
    EXPECT_EQ(std::string(TVTextBytes(slots.data()), size_t(n)), text);
    const char* bytes = TVTextBytes(slots.data());
    for (int64_t k = n; k < TVTextDoubles(n) * 8; ++k) EXPECT_EQ(bytes[k], 0) << n;
    EXPECT_EQ(slots.back(), -1.0) << n;  // nothing written past the text
  }
  EXPECT_EQ(TVFontNameDoubles(0), 1);
  EXPECT_EQ(TVFontNameDoubles(7), 1);
  // A font name is counted with its NUL, so 8 letters need 9 bytes and a second double, while
  // plain text of 8 bytes fits in one.
  EXPECT_EQ(TVFontNameDoubles(8), 2);
}

TEST(ElementColours, DefaultMarkerAndConversions) {
  EXPECT_EQ(TVUserColorDouble(1), 0.0);
  EXPECT_EQ(TVUserColorDouble(0xFF0000FFu), 4278190335.0);
  EXPECT_EQ(TVColorFromDouble(4278190335.0), 0xFF0000FFu);
  // NaN, negative numbers and values too large for 32 bits give 0 instead of an undefined
  // conversion.
  EXPECT_EQ(TVColorFromDouble(std::nan("")), 0u);
  EXPECT_EQ(TVColorFromDouble(-5), 0u);
  EXPECT_EQ(TVColorFromDouble(1e20), 0u);
}

TEST(ElementWrite, RoomAndHeader) {
  EXPECT_TRUE(TVPlotRoom(0, 5, 5));
  EXPECT_FALSE(TVPlotRoom(1, 5, 5));
  EXPECT_FALSE(TVPlotRoom(0, -3, 0));  // no free block at all
  EXPECT_FALSE(TVPlotRoom(0, 5, -1));
  double list[9];
  TVPutElementHeader(list, 0, TV_EL_ALT_SCALE, 7, 0, 1);
  // The header call leaves the payload word to the caller. TVElementAt is later given a length of
  // 5, which keeps the unset rest of the array out of reach.
  list[4] = 1;
  int64_t position = 5;
  ASSERT_TRUE(TVNewPlot(list, 9, &position, 2) == false);  // 5 + 5 > 9
  TVElementRef ref;
  ASSERT_TRUE(TVElementAt(list, 5, 0, &ref));
  EXPECT_EQ(ref.kind, 68);
  EXPECT_EQ(ref.id, 7);
  EXPECT_EQ(ref.n, 1);
}

}  // namespace
