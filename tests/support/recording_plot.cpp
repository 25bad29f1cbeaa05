/*
 * Records every drawing callback as one line of text and parses such lines back into points and
 * text boxes. The runtime calls the functions in the callback table with the recorder as user
 * data; each appends to its calls, with coordinates and sizes rounded by TVRoundedText so that
 * logs compare as plain strings. TVRecordedPoints and TVRecordedTexts read the same lines, so a
 * change to a line's format must be made on both sides.
 */
#include "support/recording_plot.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

std::string TVRoundedText(double value) {
  if (!std::isfinite(value)) return value != value ? "nan" : (value > 0 ? "inf" : "-inf");
  // Rounds to three decimals and then strips the tail: 1.23456 gives "1.235", 12.5 gives "12.5".
  double rounded = std::round(value * 1000) / 1000;
  // -0.0004 rounds to -0, which compares equal to 0 and is replaced by a plain 0.
  if (rounded == 0) rounded = 0;  // no "-0"
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", rounded);
  std::string out = text;
  // The decimal point stops the stripping, so "100.000" becomes "100." and then "100", keeping the
  // zeros of the whole part.
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out;
}

namespace {

std::string CharText(char c) { return c ? std::string(1, c) : "0"; }

std::string Hex(uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llX", width, static_cast<unsigned long long>(value));
  return text;
}

std::string Point(double x, double y) { return "(" + TVRoundedText(x) + "," + TVRoundedText(y) + ")"; }

std::string ColourText(const uint32_t* colour) { return colour ? Hex(*colour, 8) : "none"; }

// The user pointer must be the TVRecordingPlot itself, since it is cast back without a check.
TVRecordingPlot& Recorder(void* user) { return *static_cast<TVRecordingPlot*>(user); }

// Counts the numbers of a call that are not finite.
void Note(void* user, std::initializer_list<double> values) {
  // Counts each bad number, not each call: a point with two NaN coordinates adds 2.
  for (const double v : values)
    if (!std::isfinite(v)) ++Recorder(user).nonFinite;
}

void Begin(void* user, double x0, double x1, double y0, double y1) {
  Note(user, {x0, x1, y0, y1});
  Recorder(user).calls.push_back("drawBegin " + TVRoundedText(x0) + " " + TVRoundedText(x1) + " " +
                                 TVRoundedText(y0) + " " + TVRoundedText(y1));
}

void End(void* user) { Recorder(user).calls.push_back("drawEnd"); }

void Lines(const double* x, const double* y, int64_t n, const TVStyle_struct* style, void* user) {
  for (int64_t i = 0; i < n; ++i) Note(user, {x[i], y[i]});
  std::string line = "drawLines " + std::to_string(n);
  for (int64_t i = 0; i < n; ++i) line += " " + Point(x[i], y[i]);
  Recorder(user).calls.push_back(line + " " + TVStyleText(*style));
}

void Ellipse(const TVStyle_struct* style, void* user, double cx, double cy, double rx, double ry) {
  Note(user, {cx, cy, rx, ry});
  Recorder(user).calls.push_back("drawEllipse " + Point(cx, cy) + " " + TVRoundedText(rx) + " " +
                                 TVRoundedText(ry) + " " + TVStyleText(*style));
}

void SetDrawAttr(void* user) { Recorder(user).calls.push_back("drawSetDrawAttr"); }

void Text(const char* text, int64_t length, int32_t align, const uint32_t* colour, void* user, double x,
          double y) {
  Note(user, {x, y});
  Recorder(user).calls.push_back("drawText \"" + std::string(text, static_cast<size_t>(length)) +
                                 "\" align=" + std::to_string(align) + " colour=" + ColourText(colour) +
                                 " " + Point(x, y));
}

void MeasureText(const char* text, int64_t length, double* width, double* height, double* descent,
                 double* halfXHeight, void* user) {
  Recorder(user).calls.push_back("drawMeasureText \"" + std::string(text, static_cast<size_t>(length)) + "\"");
  // Fixed metrics keep layouts independent of installed fonts: 5 bytes measure 30 wide and 12
  // high. TVRecordedTexts uses the same 6 and 12 for its boxes, so change them together.
  if (width) *width = 6.0 * static_cast<double>(length);
  if (height) *height = 12;
  if (descent) *descent = -3;
  if (halfXHeight) *halfXHeight = 2.5;
}

void SetFont(const char* name, int32_t styleBits, const uint32_t* colour, void* user, double size) {
  Note(user, {size});
  // The cast to 32 bits keeps a negative styleBits from being widened to sixteen hex digits.
  Recorder(user).calls.push_back("drawSetFont " + (name ? "\"" + std::string(name) + "\"" : "null") +
                                 " style=" + Hex(static_cast<uint32_t>(styleBits), 2) + " colour=" +
                                 ColourText(colour) + " size=" + TVRoundedText(size));
}

void SelectionRect(void* user, double x0, double y0, double x1, double y1) {
  Note(user, {x0, y0, x1, y1});
  Recorder(user).calls.push_back("drawSelectionRect " + Point(x0, y0) + " " + Point(x1, y1));
}

// FNV-1a over the planes given.
uint64_t HashPlanes(int64_t nBytes, const uint8_t* const planes[3]) {
  // The planes run into one hash in order, and a null plane adds nothing. With no bytes at all the
  // result is this starting value.
  uint64_t hash = 14695981039346656037ull;
  for (int p = 0; p < 3; ++p) {
    if (!planes[p]) continue;
    for (int64_t i = 0; i < nBytes; ++i) hash = (hash ^ planes[p][i]) * 1099511628211ull;
  }
  return hash;
}

void Pixmap(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint8_t* plane1, const uint8_t* plane2,
            const uint8_t* plane3, void* user, double x, double y) {
  Note(user, {x, y});
  const uint8_t* planes[3] = {plane1, plane2, plane3};
  // A second plane makes the image rgb; without one the third plane is ignored, so grey images
  // hash the first plane only.
  const bool rgb = plane2 != nullptr;
  if (!rgb) planes[2] = nullptr;
  // A zero or negative size gives 0 bytes, so the planes are not read.
  const int64_t nBytes = width > 0 && height > 0 ? width * height : 0;
  Recorder(user).calls.push_back("drawPixmap " + std::to_string(width) + "x" + std::to_string(height) + " " +
                                 std::to_string(sx) + "x" + std::to_string(sy) + (rgb ? " rgb " : " grey ") +
                                 Hex(HashPlanes(nBytes, planes), 16) + " " + Point(x, y));
}

void GetPixelSize(double* sx, double* sy, void* user) {
  Recorder(user).calls.push_back("drawGetPixelSize");
  if (sx) *sx = 1;
  if (sy) *sy = 1;
}

}  // namespace

std::string TVStyleText(const TVStyle_struct& style) {
  // Widths and marker sizes are stored in millionths: 1500000 prints as "1.5".
  return "[w=" + TVRoundedText(static_cast<double>(style.lineWidth) * 1e-6) +
         " m=" + TVRoundedText(static_cast<double>(style.markerSize) * 1e-6) + " ls=" + CharText(style.lineStyle) +
         " mk=" + CharText(style.marker) + " fl=" + Hex(style.flags, 2) + " jc=" + std::to_string(style.joinCap) +
         " lc=" + Hex(style.lineColor, 8) + " fc=" + Hex(style.fillColor, 8) + " mc=" + Hex(style.markerColor, 8) +
         " mf=" + Hex(style.markerFillColor, 8) + "]";
}

// The entries are matched to the table's fields by position. Begin and SelectionRect share a
// signature, as do End and SetDrawAttr, so swapping either pair would still compile.
TVRecordingPlot::TVRecordingPlot()
    : callbacks{Begin,  End,           Lines,         Ellipse, SetDrawAttr, Text, MeasureText, SetFont,
                SelectionRect, Pixmap, GetPixelSize, 1.0,     1.0,         8.0,  8.0,         20.0,
                0,      0} {}

// "drawLines 2 (0,0) (10,5.5) [...]" gives two points. The scan ends at the first parenthesis not
// followed by a number and a comma; parentheses inside a drawn string are scanned too, so text
// calls belong to TVRecordedTexts.
std::vector<TVRecordedPoint> TVRecordedPoints(const std::string& call) {
  std::vector<TVRecordedPoint> out;
  for (size_t at = call.find('('); at != std::string::npos; at = call.find('(', at + 1)) {
    char* end = nullptr;
    const double x = std::strtod(call.c_str() + at + 1, &end);
    if (*end != ',') break;
    const double y = std::strtod(end + 1, &end);
    out.push_back({x, y});
  }
  return out;
}

std::vector<TVRecordedText> TVRecordedTexts(const TVRecordingPlot& host) {
  constexpr double kCharWidth = 6, kCharHeight = 12;
  std::vector<TVRecordedText> out;
  // Until a drawBegin is met the clip is practically unbounded. Each text gets the clip of the
  // latest drawBegin before it.
  double clip[4] = {-1e300, 1e300, -1e300, 1e300};
  for (const std::string& call : host.calls) {
    if (call.rfind("drawBegin ", 0) == 0) {
      std::sscanf(call.c_str() + 10, "%lf %lf %lf %lf", &clip[0], &clip[1], &clip[2], &clip[3]);
      continue;
    }
    if (call.rfind("drawText ", 0) != 0) continue;
    // The text may hold quotes: it ends at the last quote before the alignment.
    const size_t open = call.find('"'), close = call.rfind("\" align=");
    // The search starts at the closing quote, so " align=" inside the text is not taken. The point
    // is the last thing on the line, hence the search from the end.
    const size_t alignAt = call.find(" align=", close), pointAt = call.rfind(" (");
    TVRecordedText d;
    d.text = call.substr(open + 1, close - open - 1);
    d.align = std::atoi(call.c_str() + alignAt + 7);
    char* end = nullptr;
    d.x = std::strtod(call.c_str() + pointAt + 2, &end);
    d.y = std::strtod(end + 1, nullptr);
    const double w = kCharWidth * double(d.text.size());
    // The left bit wins over the right, and neither means centred. For 5 bytes at x = 100 the box
    // is 30 wide and starts at 100, 70 or 85.
    d.left = d.align & kTVAlignLeft ? d.x : d.align & kTVAlignRight ? d.x - w : d.x - w / 2;
    d.right = d.left + w;
    // Here y grows downwards: at y = 50 the top is 50, 38 or 44 for top, bottom or middle
    // alignment.
    d.top = d.align & kTVAlignTop ? d.y : d.align & kTVAlignBottom ? d.y - kCharHeight : d.y - kCharHeight / 2;
    d.bottom = d.top + kCharHeight;
    for (int i = 0; i < 4; ++i) d.clip[i] = clip[i];
    out.push_back(d);
  }
  return out;
}
