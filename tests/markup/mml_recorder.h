// Callbacks for the MathML engine's tests: fixed metrics, a log of every drawing call and a heap that counts
// its blocks and can refuse a chosen allocation.
//
// Metrics: at script level L (negative levels as 0) every character is 10 / 2^L wide, with ascent 7 / 2^L and
// descent -3 / 2^L; an empty run has those extents and width 0. Characters are counted as code points (UTF-8
// lead bytes, or 16-bit units that are not low surrogates). So the em is 10 at level 0 and 5 above.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "markup/mml_engine.h"
#include "markup/sax_recorder.h"

namespace mmltest {

struct DrawCall {
  char kind = 0;     // 'T' text, 'L' line, 'C' curve
  std::string text;  // UTF-8
  int32_t level = 0;  // script level of a text, thickness code of a line or curve
  int32_t italic = 0, bold = 0, fill = 0;
  bool hasColour = false;
  int32_t rgb[3] = {0, 0, 0};
  double x = 0, y = 0;
  std::vector<double> xs, ys;
};

struct MeasureCall {
  std::string text;
  int32_t level, italic, bold;
};

inline std::string ToUTF8(const void* text, int32_t length, bool utf8) {
  if (utf8) return std::string(static_cast<const char*>(text), size_t(length));
  return saxtest::ToUTF8(std::u16string(static_cast<const char16_t*>(text), size_t(length)));
}

struct Recorder {
  bool utf8 = true;
  std::vector<MeasureCall> measures;
  std::vector<DrawCall> calls;
  int32_t refuseAt = -1;  // the drawing call (0-based) that answers 0

  static void Measure(const void* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold, MMLBox* box,
                      void* client) {
    auto* r = static_cast<Recorder*>(client);
    const std::string s = ToUTF8(text, length, r->utf8);
    r->measures.push_back({s, level, italic, bold});
    int32_t chars = 0;
    for (char c : s) chars += (uint8_t(c) & 0xC0) != 0x80;
    const double scale = std::ldexp(1.0, -(level < 0 ? 0 : level));
    box->width = 10 * scale * chars;
    box->ascent = 7 * scale;
    box->descent = -3 * scale;
  }
  int32_t Answer() { return int32_t(calls.size()) - 1 == refuseAt ? 0 : 1; }
  static int32_t Text(const void* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold,
                      const uint8_t* colour, double x, double y, void* client) {
    auto* r = static_cast<Recorder*>(client);
    DrawCall c;
    c.kind = 'T';
    c.text = ToUTF8(text, length, r->utf8);
    c.level = level;
    c.italic = italic;
    c.bold = bold;
    SetColour(c, colour);
    c.x = x;
    c.y = y;
    r->calls.push_back(c);
    return r->Answer();
  }
  static int32_t Shape(char kind, const double* xs, const double* ys, int32_t n, int32_t thickness,
                       const uint8_t* colour, uint8_t fill, void* client) {
    auto* r = static_cast<Recorder*>(client);
    DrawCall c;
    c.kind = kind;
    c.level = thickness;
    c.fill = fill;
    SetColour(c, colour);
    c.xs.assign(xs, xs + n);
    c.ys.assign(ys, ys + n);
    r->calls.push_back(c);
    return r->Answer();
  }
  static int32_t Line(const double* xs, const double* ys, int32_t n, int32_t thickness, const uint8_t* colour,
                      uint8_t fill, void* client) {
    return Shape('L', xs, ys, n, thickness, colour, fill, client);
  }
  static int32_t Curve(const double* xs, const double* ys, int32_t n, int32_t thickness, const uint8_t* colour,
                       uint8_t fill, void* client) {
    return Shape('C', xs, ys, n, thickness, colour, fill, client);
  }
  static void SetColour(DrawCall& c, const uint8_t* colour) {
    c.hasColour = colour != nullptr;
    if (colour) {
      for (int i = 0; i < 3; ++i) c.rgb[i] = colour[i];
    }
  }
};

struct Heap {
  std::map<void*, int64_t> live;
  std::vector<int64_t> sizes;  // every request, in order
  int64_t failAt = -1;         // the request (0-based) that gets none

  static void* Alloc(int64_t nBytes, void* client) {
    auto* h = static_cast<Heap*>(client);
    const int64_t index = int64_t(h->sizes.size());
    h->sizes.push_back(nBytes);
    if (index == h->failAt) return nullptr;
    void* p = std::malloc(size_t(nBytes > 0 ? nBytes : 1));
    h->live[p] = nBytes;
    return p;
  }
  static void Free(void* p, void* client) {
    auto* h = static_cast<Heap*>(client);
    if (h->live.erase(p) == 1) std::free(p);
    else std::abort();  // a block the heap never gave, or given back twice
  }
  ~Heap() {
    for (auto& [p, n] : live) std::free(p);
  }
};

// One engine with both recorders, for UTF-8 text (or 16-bit text with utf8 false).
struct Engine {
  MMLContext ctx;
  Recorder rec;
  Heap heap;
  bool curves = false;  // hand a curve callback to the engine
  std::u16string wide;  // the 16-bit copy of the text when utf8 is false
  std::string text;

  void Init(bool utf8 = true) {
    rec.utf8 = utf8;
    MMLInit(&ctx, utf8);
    MMLSetCB(&ctx, Recorder::Measure, Recorder::Text, Recorder::Line, curves ? Recorder::Curve : nullptr, &rec);
    MMLSetMemCB(&ctx, Heap::Alloc, Heap::Free, &heap);
  }
  const void* Text() const { return rec.utf8 ? static_cast<const void*>(text.data()) : wide.data(); }
  int32_t Length() const { return int32_t(rec.utf8 ? text.size() : wide.size()); }
  // The first pass over a text (ASCII when 16-bit), after Init.
  int32_t Layout(const std::string& s, MMLBox** root = nullptr) {
    text = s;
    wide.assign(s.begin(), s.end());
    MMLBox* r = nullptr;
    const int32_t code = MMLParse1(&ctx, Text(), Length(), &r);
    if (root) *root = r;
    return code;
  }
  int32_t Draw() { return MMLParse2(&ctx, Text(), Length()); }
  const MMLNode& Node(int32_t i) const { return ctx.layout->nodes[i]; }
  int32_t Count() const { return ctx.layout->nodeCount; }
  std::vector<DrawCall> Calls(char kind) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : rec.calls) {
      if (c.kind == kind) out.push_back(c);
    }
    return out;
  }
};

}  // namespace mmltest
