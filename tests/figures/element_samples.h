// One well-formed element of every kind, each exactly as long as its payload needs, for the walker tests.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "figures/tv_elements.h"

using Doubles = std::vector<double>;

// Appends text as a byte count and the packed bytes; with nul the count covers a trailing NUL.
inline void AddText(Doubles& p, const std::string& text) {
  p.push_back(double(text.size()));
  size_t at = p.size();
  // Resizing can move the storage, so the write pointer is taken from p.data() afterwards, using
  // the saved index.
  p.resize(at + size_t(TVTextDoubles(int64_t(text.size()))));
  TVPackText(p.data() + at, text.data(), int64_t(text.size()));
}
// Writes no count, unlike AddText: the length must follow from earlier fields, or the caller
// stores it first, as kinds 75 and 76 do.
inline void AddBytes(Doubles& p, const std::string& bytes) {
  size_t at = p.size();
  p.resize(at + size_t(TVTextDoubles(int64_t(bytes.size()))));
  TVPackText(p.data() + at, bytes.data(), int64_t(bytes.size()));
}
inline Doubles Style(int nDoubles) { return Doubles(size_t(nDoubles), 0.0); }
// Puts a four-double header before the payload: kind, id, nb and the payload length in doubles,
// not bytes. Taking the length from the vector keeps the two in step; a payload of one value gives
// five doubles with length 1.
inline Doubles Element(int64_t kind, const Doubles& payload, int64_t id = 3, int64_t nb = 1) {
  Doubles e = {double(kind), double(id), double(nb), double(payload.size())};
  e.insert(e.end(), payload.begin(), payload.end());
  return e;
}
inline void Append(Doubles& p, std::initializer_list<double> values) { p.insert(p.end(), values); }

// Each payload is built by hand in the order its kind expects, then wrapped by Element. The result
// is not sorted by kind: 15 comes before 5, and 63 before 62.
inline std::vector<Doubles> SampleElements() {
  std::vector<Doubles> out;
  for (int64_t kind : {1, 2, 4, 15}) {  // curves with 3 points
    Doubles p = Style(8);
    p.push_back(3);
    // Kinds 2 and 15 carry a third array, so their payload is 8 + 1 + 9 = 18 doubles against 15
    // for kinds 1 and 4.
    int arrays = kind == 2 || kind == 15 ? 3 : 2;
    for (int a = 0; a < arrays; ++a) Append(p, {1.0 + a, 2.0 + a, 3.0 + a});
    out.push_back(Element(kind, p));
  }
  { Doubles p = Style(4); Append(p, {1, 2, 3}); out.push_back(Element(5, p)); }
  { Doubles p = Style(4); Append(p, {2, 0, 1, 0, 1, 0.5, 0.5}); out.push_back(Element(6, p)); }
  { Doubles p = Style(4); Append(p, {2, 0.8, 2, 1, 2, 5, 6, 0, 1}); out.push_back(Element(8, p)); }
  { Doubles p = Style(4); Append(p, {2, 0, 1, 0, 1, 1, 0, 0, -1}); out.push_back(Element(9, p)); }
  {  // 8-bit RGB image 2 x 3: 18 bytes
    // 2 x 3 pixels with 3 colour bytes each make the 18 bytes, so no byte count is stored.
    Doubles p = {1, 2, 3, 0, 0, 3, 2};
    AddBytes(p, std::string(18, '\x7f'));
    out.push_back(Element(10, p));
  }
  {  // 16-bit grey image 3 x 3: 18 bytes
    Doubles p = {0, 3, 3, 0, 0, 1, 1};
    // Also 18 bytes, but from 9 pixels of 2 bytes each.
    AddBytes(p, std::string(18, '\x01'));
    out.push_back(Element(11, p));
  }
  {  // cells 2 x 3 with x vector and y matrix
    Doubles p = Style(4);
    // After the flags and the size 2 x 3 come 3 x values, 6 y values and 6 cell values.
    Append(p, {1 | 8, 2, 3, 0, 1, 2, 0, 0, 0, 1, 1, 1, 5, 6, 7, 8, 9, 10});
    out.push_back(Element(12, p));
  }
  out.push_back(Element(13, {2, 0, 1, 0, 1, 1, 0}));
  out.push_back(Element(14, {3, 0, 1, 0, 0, 0, 1}));
  { Doubles p = Style(4); Append(p, {1, 0, 0, 0, 0, 1, 0, 0}); out.push_back(Element(16, p)); }
  {  // two triangles over four vertices, one colour-map value per vertex
    Doubles p = Style(8);
    // After the flag: 3 corners per face, 4 vertices, x 0 1 1 0, y 0 0 1 1, z all 0, the values 1
    // to 4, and 2 faces. The vertices form a unit square.
    Append(p, {double(TV_POLY3_COLOR_VALUES), 3, 4, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 2, 3, 4, 2});
    // Zero-based numbers of the triangles 0 1 2 and 0 2 3, which share the square's diagonal.
    for (int64_t v : {0, 1, 2, 0, 2, 3}) {
      // The slot must exist before TVPutVertexNumber writes into it, and its address is used
      // before another push can move it.
      p.push_back(0);
      TVPutVertexNumber(&p.back(), v);
    }
    out.push_back(Element(17, p, 3, 1));
  }
  out.push_back(Element(18, {0.1, 0.8, 1, 3, 1}));
  out.push_back(Element(19, {1, 0, 0, 1, 1, 1}));
  out.push_back(Element(20, {'p', 1, 0, 0, 0, 1, 0, 0}, 3, 0));
  out.push_back(Element(21, {0, 1, 1, 1, 2}));
  out.push_back(Element(22, {1, 0, 1, 2, 1}));
  out.push_back(Element(25, {0.1, 0, 1, 1, 1, -0.5}));
  out.push_back(Element(26, {0.1, 0, 1, 1, 1, -0.5}));
  out.push_back(Element(47, {1, 0, 1, 2, 3}));
  {  // k = 2, j = 3: 3 coefficients, 4 matrix entries, 3 values, 9 colour bytes
    // The leading 2 is k, followed by 1 2 3 and the matrix 1 0 0 1; the next 3 is j, followed by 1
    // 4 9. The final 9 is thus a value, not the byte count.
    Doubles p = {2, 1, 2, 3, 1, 0, 0, 1, 3, 1, 4, 9};
    AddBytes(p, std::string(9, '\x40'));
    out.push_back(Element(48, p, -1, 1));
  }
  for (int64_t kind : {49, 50, 51, 52}) out.push_back(Element(kind, Style(4)));
  for (int64_t kind : {53, 54, 55, 56, 59}) { Doubles p = Style(4); p.push_back(0.5); out.push_back(Element(kind, p)); }
  { Doubles p; AddText(p, "a\tb\nc"); out.push_back(Element(60, p)); }
  for (int64_t kind : {61, 63}) { Doubles p = {1, 2, 0, 0}; AddText(p, "label"); out.push_back(Element(kind, p)); }
  for (int64_t kind : {62, 64}) {
    Doubles p = {1, 2, 0, 0, 12, 1, 0};
    AddText(p, "<math><mi>x</mi></math>");
    out.push_back(Element(kind, p));
  }
  {  // legend with two entries
    Doubles p = {2, 8, 0, 0, 0, 0};
    Doubles s = Style(16);
    p.insert(p.end(), s.begin(), s.end());
    // The last name ends in a newline too, giving 8 bytes.
    AddBytes(p, "one\ntwo\n");
    out.push_back(Element(65, p, -1, 1));
  }
  { Doubles p = {0, 2, 0, 1, 1, 0.5}; AddText(p, "a\nb"); out.push_back(Element(66, p)); }
  { Doubles p = {1}; AddText(p, "%.2f"); out.push_back(Element(67, p)); }
  out.push_back(Element(68, {1}));
  for (int64_t kind : {69, 70}) {
    Doubles p = {0, 10, -1, 0, 0, 0, 0, 2, 3, 7, 1, 1};
    AddText(p, "gain");
    out.push_back(Element(kind, p));
  }
  for (int64_t kind : {71, 72, 73}) {
    Doubles p = {1, 0, 0, 0, 0, 2, 1, 4278190335.0};
    AddText(p, "caption\tone\ttwo");
    out.push_back(Element(kind, p));
  }
  {  // pop-up: title "Mode", items "a" and "bc"
    Doubles p = {1, -1, 2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The explicit length 5 keeps the NULs inside the item list, where a plain literal would stop
    // after "a". The title has no NUL; its length 4 in the header separates it from the items.
    AddBytes(p, std::string("Mode") + std::string("a\0bc\0", 5));
    out.push_back(Element(74, p, 3, 0));
  }
  for (int64_t kind : {75, 76}) {  // label "x", field "12" with capacity 6
    Doubles p = {0, 0, 0, 0, 0, 12, 1, double(kind == 75 ? 10 : 0), 6};
    // The field is padded with NULs to its full capacity, so the stored byte count is 2 + 6 = 8,
    // not the length of the visible text.
    std::string bytes = std::string("x\0", 2) + std::string("12\0\0\0\0", 6);
    p.push_back(double(bytes.size()));
    AddBytes(p, bytes);
    out.push_back(Element(kind, p));
  }
  { Doubles p = {2, 0, 0}; AddText(p, "xxxx\txx\t"); out.push_back(Element(77, p)); }
  out.push_back(Element(78, {1}));
  { Doubles p = {12, 1, 1}; AddBytes(p, std::string("Serif\0", 6)); out.push_back(Element(79, p)); }
  // With an empty payload the element is its four header doubles alone.
  out.push_back(Element(80, {}));
  // Parentheses matter: they make 93 zeros, while braces would make the two values 93 and 0.
  out.push_back(Element(81, Doubles(93, 0.0)));
  out.push_back(Element(82, {0}, -1, -1));
  return out;
}
