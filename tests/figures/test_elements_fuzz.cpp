// Corrupted display lists through the walker and every payload view: whatever a view accepts must lie
// inside the list (the list sits in an allocation of exactly its size, so the sanitizer build catches a
// read past it).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/figures/element_samples.h"

namespace {

// Builds random display lists from segment starts and sample elements, damages a few words,
// sometimes cuts off the end, and walks the result from many starting points. What the walker
// yields goes to ReadAll, which requires the reader for that kind to accept it and then reads
// memory the view points to through Touch and TouchBytes. Both add to the shared sink, whose value
// is not checked; what matters is that the reads stay inside the list.
double sink = 0;

// Comparing with zero adds 1 or 0 whatever the word holds, so a NaN or infinity planted in the
// list does not spread into sink.
void Touch(const double* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i) sink += p[i] == 0 ? 1 : 0;
}
void TouchBytes(const char* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i) sink += p[i];
}

// Reads everything the element's view exposes.
void ReadAll(const TVElementRef& ref) {
  switch (ref.kind) {
    case 1: case 2: case 4: case 15: {
      TVCurveView v;
      // The walker has already skipped elements whose payload does not check, so a refusal here,
      // as in the cases below, means that walker and reader disagree.
      ASSERT_TRUE(TVReadCurve(ref, &v));
      Touch(v.x, v.m);
      Touch(v.y, v.m);
      if (v.extra) Touch(v.extra, v.m);
      break;
    }
    case 6: { TVCirclesView v; ASSERT_TRUE(TVReadCircles(ref, &v)); Touch(v.r, v.m); Touch(v.x, v.m); break; }
    case 8: {
      TVBarsView v;
      ASSERT_TRUE(TVReadBars(ref, &v));
      Touch(v.values, v.m);
      if (v.bases) Touch(v.bases, v.m);
      break;
    }
    case 9: {
      int64_t offset = 0, k;
      const double *x, *y;
      while (TVNextPolygon(ref, &offset, &k, &x, &y)) Touch(y, k);
      break;
    }
    case 10: case 11: {
      TVImageView v;
      ASSERT_TRUE(TVReadImage(ref, &v));
      TouchBytes(reinterpret_cast<const char*>(v.samples), v.rows * v.columns * v.planes * v.bytesPerSample);
      break;
    }
    case 12: {
      TVCellsView v;
      ASSERT_TRUE(TVReadCells(ref, &v));
      if (v.x) Touch(v.x, v.xCount);
      if (v.y) Touch(v.y, v.yCount);
      Touch(v.values, v.rows * v.columns);
      break;
    }
    case 13: { TVColormapView v; ASSERT_TRUE(TVReadColormap(ref, &v)); Touch(v.blue, v.count); break; }
    case 14: { TVRegionView v; ASSERT_TRUE(TVReadRegion(ref, &v)); Touch(v.y, v.m); break; }
    case 17: {
      TVPolygons3View v;
      ASSERT_TRUE(TVReadPolygons3(ref, &v));
      Touch(v.colors, v.colorCount);
      for (int64_t i = 0; i < v.polygons * v.k; ++i) {
        int64_t vertex = TVGetVertexNumber(v.vertices + i);
        // The number indexes v.z next, so a bad one has to stop the test before that read.
        ASSERT_TRUE(vertex >= 0 && vertex < v.m);
        Touch(v.z + vertex, 1);
      }
      break;
    }
    case 21: case 22: case 25: case 26: case 47: {
      TVTransferView v;
      ASSERT_TRUE(TVReadTransfer(ref, &v));
      Touch(v.num, v.numDegree + 1);
      Touch(v.den, v.denDegree + 1);
      break;
    }
    case 48: {
      TVERLocusView v;
      ASSERT_TRUE(TVReadERLocus(ref, &v));
      Touch(v.matrix, v.k * v.k);
      Touch(v.values, v.j);
      TouchBytes(reinterpret_cast<const char*>(v.colorBytes), 3 * v.j);
      break;
    }
    case 60: case 61: case 62: case 63: case 64: case 67: {
      const char* text;
      int64_t n;
      ASSERT_TRUE(TVReadElementText(ref, &text, &n));
      TouchBytes(text, n);
      break;
    }
    case 65: {
      TVLegendView v;
      ASSERT_TRUE(TVReadLegend(ref, &v));
      Touch(v.box, 4);
      TouchBytes(v.labels, v.labelBytes);
      break;
    }
    case 66: {
      TVTicksView v;
      ASSERT_TRUE(TVReadTicks(ref, &v));
      Touch(v.values, v.ticks);
      Touch(v.minorValues, v.minorTicks);
      TouchBytes(v.labels, v.labelBytes);
      break;
    }
    case 69: case 70: {
      TVSliderView v;
      ASSERT_TRUE(TVReadSlider(ref, &v));
      Touch(v.colors, v.thumbs);
      TouchBytes(v.label, v.labelBytes);
      break;
    }
    case 71: case 72: case 73: {
      TVButtonsView v;
      ASSERT_TRUE(TVReadButtons(ref, &v));
      Touch(v.colors, v.colorCount);
      TouchBytes(v.labels, v.labelBytes);
      break;
    }
    case 74: {
      TVPopupView v;
      ASSERT_TRUE(TVReadPopup(ref, &v));
      TouchBytes(v.title, v.titleBytes + v.itemBytes);
      const char* item;
      int64_t n;
      for (int64_t i = 1; i <= v.itemCount && i <= 50; ++i) {
        ASSERT_TRUE(TVPopupItem(v, i, &item, &n));
        // n + 1 takes in the byte after the item, which must lie inside the list too.
        TouchBytes(item, n + 1);
      }
      break;
    }
    case 75: case 76: {
      TVTextFieldView v;
      ASSERT_TRUE(TVReadTextField(ref, &v));
      TouchBytes(v.label, v.labelBytes + 1);
      TouchBytes(v.field, v.fieldBytes + 1);
      break;
    }
    case 77: {
      TVTabStopsView v;
      ASSERT_TRUE(TVReadTabStops(ref, &v));
      Touch(v.positions, v.stops);
      TouchBytes(v.fields, v.fieldBytes);
      break;
    }
    case 79: {
      TVSetFontView v;
      ASSERT_TRUE(TVReadSetFont(ref, &v));
      // strlen stops at a NUL and nowhere else, so a name accepted without one would be read past
      // its end here.
      TouchBytes(v.name, int64_t(std::strlen(v.name)));
      break;
    }
    default:
      Touch(ref.p, ref.n);
  }
}

// Picks a replacement word: values with no integer form, small numbers that pass for plausible
// counts, arbitrary bits, or 82, which in a kind word opens a segment where none was. The last
// case gives -0.5 down to -4.5, which truncate to 0 and -4, so a negative double can still read as
// a zero count.
double Corruption(std::mt19937_64& rng) {
  switch (rng() % 9) {
    case 0: return std::nan("");
    case 1: return INFINITY;
    case 2: return -1;
    case 3: return 1e300;
    case 4: return double(rng() % 8);
    case 5: return double(rng() % 200);
    case 6: return std::bit_cast<double>(rng());
    case 7: return 82;
    default: return -double(rng() % 5) - 0.5;
  }
}

TEST(ElementFuzz, CorruptedListsStayInside) {
  std::mt19937_64 rng(102);
  std::vector<Doubles> samples = SampleElements();
  int64_t yielded = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    Doubles built = Element(82, {0}, -1, -1);
    int count = int(rng() % 12);
    for (int i = 0; i < count; ++i) {
      if (rng() % 6 == 0) {
        Doubles start = Element(82, {double(rng() % 4)}, -1, -1);
        built.insert(built.end(), start.begin(), start.end());
      }
      const Doubles& e = samples[rng() % samples.size()];
      built.insert(built.end(), e.begin(), e.end());
    }
    int hits = 1 + int(rng() % 4);
    for (int h = 0; h < hits; ++h) built[rng() % built.size()] = Corruption(rng);
    // At most size - 1 doubles are removed, so the list is never empty: one of 5 doubles keeps 1
    // to 5.
    if (rng() % 4 == 0) built.resize(built.size() - rng() % built.size());
    // An allocation of exactly the list's size.
    std::vector<double> list(built.begin(), built.end());
    list.shrink_to_fit();
    int64_t length = int64_t(list.size());
    // Steps of 1 to 7 doubles also land inside payloads, so ordinary data gets read as headers.
    for (int64_t start = 0; start < length; start += 1 + int64_t(rng() % 7)) {
      TVElementWalk walk;
      TVStartWalk(&walk, list.data(), length, start);
      TVElementRef ref;
      int steps = 0;
      while (TVNextElement(&walk, &ref)) {
        ASSERT_LE(ref.index + 4 + ref.n, length);
        ReadAll(ref);
        // A failed ASSERT in ReadAll returns from that function alone, so the test has to stop
        // itself.
        if (HasFatalFailure()) return;
        ++yielded;
        // The limit turns a walk that stops advancing into a failure instead of an endless loop.
        ASSERT_LT(++steps, 1000);
      }
    }
  }
  // Asks for more than five yielded elements per list on average, so a walker that refuses nearly
  // everything cannot pass.
  EXPECT_GT(yielded, 100000);
}

}  // namespace
