// Drawers of images and pseudo-colour cells.
#include "render/tv_draw_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "figures/tv_image_commands.h"
#include "figures/tv_plotblocks.h"

namespace {

// Covers what both drawers share; each one still tests for its own callback (drawPixmap or
// drawLines) and for the scratch.
bool Usable(const TVShapeContext& c) { return c.scale && c.callbacks && !c.scale->is3d; }

// Device pixels beyond this along one axis are not drawn: no window is that large.
constexpr double kMostDevicePixels = 1e12;

// One axis of the image on screen, in screen coordinates growing rightwards or downwards: the image spans
// lo .. lo + length in n device pixels; reversed when the image's first column (row) is at the far end.
// first and count select the visible device pixels.
struct Axis {
  double lo = 0, length = 0;
  bool reversed = false;
  // n keeps counting the unclipped image, so sampling positions don't shift as the window cuts
  // more of it away; first + count never exceeds n after ClipAxis.
  int64_t n = 0, first = 0, count = 0;
};

// Sizes the axis in device pixels of size pixel and shrinks it to a whole multiple of the samples when asked,
// centred. False when it covers no device pixel or more than any window.
bool SizeAxis(Axis* a, double pixel, int64_t samples, bool whole) {
  const double devices = a->length / pixel;
  // Written so that a NaN fails too, and the upper bound keeps the cast to int64_t below in range.
  if (!(devices >= 1 && devices < kMostDevicePixels)) return false;
  a->n = int64_t(devices);
  // With 1000 device pixels for 300 samples, k = 3 and r = 100: the image shrinks to 900 pixels
  // and moves in by 50, so every sample is 3 pixels wide. An image with no more pixels than
  // samples is left alone.
  if (whole && a->n > samples) {
    const int64_t k = a->n / samples, r = a->n - k * samples;
    a->n = k * samples;
    a->length -= double(r) * pixel;
    a->lo += double(r) * pixel / 2;
  }
  return true;
}

// The device pixels inside the window wl..wh; false when none is.
bool ClipAxis(Axis* a, double wl, double wh) {
  const double nd = double(a->n);
  // Flooring the hidden part keeps a pixel that the window edge cuts through: with lo = -2.5,
  // length 10, n = 10 and wl = 0, 2.5 pixels are hidden and first is 2.
  a->first = a->lo < wl ? int64_t(std::floor(nd * (wl - a->lo) / a->length)) : 0;
  const double hi = a->lo + a->length;
  const int64_t tail = hi > wh ? int64_t(std::floor(nd * (hi - wh) / a->length)) : 0;
  // The hidden part can exceed n, because SizeAxis may have shrunk the image out of the window
  // after the caller's overlap test; the clamps then leave no count.
  a->first = std::clamp<int64_t>(a->first, 0, a->n);
  a->count = a->n - a->first - std::clamp<int64_t>(tail, 0, a->n);
  return a->count > 0;
}

// Index of visible device pixel k in the image's own order.
int64_t ImageOrder(const Axis& a, int64_t k) {
  const int64_t d = a.first + k;
  return a.reversed ? a.n - 1 - d : d;
}

enum class Mode { kNearest, kBilinear, kBicubic };

// A source position: sample i and the fraction t toward sample i + 1.
struct Position {
  int64_t i;
  double t;
};

// Maps pixel d of n to the samples. Nearest gives each sample an equal share of the pixels (n = 5,
// 3 samples: d = 2 gives 6 / 5 = 1); the other modes pin the first and last pixels to the first
// and last samples (d = 1 gives 1 * 2 / 4 = 0.5).
Position SourcePosition(Mode mode, int64_t d, int64_t n, int64_t samples) {
  if (mode == Mode::kNearest) {
    // The 128-bit product cannot overflow, though d may approach 1e12.
    const auto i = int64_t((__int128(d) * samples) / n);
    return {std::min(samples - 1, i), 0};
  }
  const double at = n > 1 ? double(d) * double(samples - 1) / double(n - 1) : 0;
  Position p{int64_t(std::floor(at)), 0};
  p.t = at - double(p.i);
  // The last sample is expressed as the one before it with t = 1, so i + 1 still exists; a single
  // sample gives i = 0, t = 0.
  if (p.i >= samples - 1) p = {std::max<int64_t>(samples - 2, 0), samples > 1 ? 1.0 : 0.0};
  return p;
}

// View of the samples: planes one after another, each row by row, with 16-bit samples stored low
// byte first.
struct Source {
  const unsigned char* bytes;
  int64_t rows, columns;
  bool wide;
  double maximum;

  double At(int64_t plane, int64_t r, int64_t c) const {
    // Clamping repeats the edge samples outwards, which the bicubic case relies on when it reads
    // from i - 1 to i + 2.
    r = std::clamp<int64_t>(r, 0, rows - 1);
    c = std::clamp<int64_t>(c, 0, columns - 1);
    const int64_t k = (plane * rows + r) * columns + c;
    return wide ? double(bytes[2 * k] | (bytes[2 * k + 1] << 8)) : double(bytes[k]);
  }
};

// Catmull-Rom weights of samples i - 1 to i + 2; they sum to 1. At t = 0 only sample i counts, at
// t = 1 only i + 1, and t = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625.
void CubicWeights(double t, double w[4]) {
  w[0] = ((1 - t / 2) * t - 0.5) * t;
  w[1] = (1.5 * t - 2.5) * t * t + 1;
  w[2] = ((2 - 1.5 * t) * t + 0.5) * t;
  w[3] = (t / 2 - 0.5) * t * t;
}

// The resampled level of one plane at a source position, an integer from 0 to the sample maximum.
int64_t Level(const Source& s, Mode mode, int64_t plane, const Position& row, const Position& col) {
  switch (mode) {
    case Mode::kNearest: return int64_t(s.At(plane, row.i, col.i));
    case Mode::kBilinear: {
      const double top = s.At(plane, row.i, col.i) * (1 - col.t) + s.At(plane, row.i, col.i + 1) * col.t;
      const double bottom = s.At(plane, row.i + 1, col.i) * (1 - col.t) + s.At(plane, row.i + 1, col.i + 1) * col.t;
      return int64_t(std::clamp(top * (1 - row.t) + bottom * row.t, 0.0, s.maximum));
    }
    case Mode::kBicubic: {
      double wr[4], wc[4];
      CubicWeights(row.t, wr);
      CubicWeights(col.t, wc);
      double sum = 0;
      for (int a = 0; a < 4; ++a) {
        double line = 0;
        for (int b = 0; b < 4; ++b) line += wc[b] * s.At(plane, row.i - 1 + a, col.i - 1 + b);
        sum += wr[a] * line;
      }
      // The negative weights can overshoot: samples 0, 255, 255, 0 at t = 0.5 give 286.875, so the
      // sum is clamped before rounding. The result also indexes the colour table and must stay
      // within it.
      return int64_t(std::floor(std::clamp(sum, 0.0, s.maximum) + 0.5));
    }
  }
  return 0;
}

// A 16-bit level as a byte: nearest and bilinear truncate, bicubic rounds.
uint8_t LevelByte(const Source& s, Mode mode, int64_t level) {
  if (!s.wide) return uint8_t(level);
  // Adding half of 257 before dividing rounds: level 200 becomes 657 / 514 = 1 here, but 200 / 257
  // = 0 in the truncating case.
  if (mode == Mode::kBicubic) return uint8_t(std::min<int64_t>(255, (level * 2 + 257) / 514));
  return uint8_t(level / 257);
}

// Packs opaque colour with red in the lowest byte, the order in which the image drawer unpacks its
// table. The map needs at least one entry, since entry 0 is read even for a NaN.
uint32_t MapColor(const TVColormapView& map, double v) {
  const int64_t k = TVColormapEntry(map.count, v);
  return 0xFF000000u | uint32_t(TVColormapComponentByte(map.blue[k])) << 16 |
         uint32_t(TVColormapComponentByte(map.green[k])) << 8 | uint32_t(TVColormapComponentByte(map.red[k]));
}

}  // namespace

// The last readable colormap in the segment wins; one that cannot be read leaves the earlier one
// in force.
TVColormapView TVSegmentColormap(const double* list, int64_t length, int64_t start) {
  TVColormapView found{};
  if (!list) return found;
  TVElementWalk walk;
  TVStartWalk(&walk, list, length, start);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref)) {
    TVColormapView view;
    if (ref.kind == TV_EL_COLORMAP && TVReadColormap(ref, &view)) found = view;
  }
  return found;
}

int64_t TVColormapEntry(int64_t count, double v) {
  // The negated test sends NaN to entry 0 along with negative values. Values from 1 up take the
  // last entry, so infinity never reaches the cast; with 64 entries, 0.5 gives entry 32.
  if (count <= 0 || !(v >= 0)) return 0;
  if (v >= 1) return count - 1;
  return std::min(count - 1, int64_t(std::floor(v * double(count))));
}

uint8_t TVColormapComponentByte(double component) {
  if (!(component > 0)) return 0;
  // The factor just under 256 gives the 256 bytes nearly equal shares of 0..1: 0.5 becomes 127 and
  // 1 becomes 255. Larger components are capped.
  return uint8_t(std::min(255.0, std::floor(component * 255.9999)));
}

// Places the image on screen, cuts it to the visible device pixels, then resamples only those into
// scratch and sends them band by band. Nothing is allocated, so the scratch size decides the band
// height and whether the colormap can be used.
void TVDrawImageElement(const TVElementRef& ref, const TVColormapView& colormap, const TVShapeContext& c) {
  if (ref.kind != TV_EL_IMAGE8 && ref.kind != TV_EL_IMAGE16) return;
  TVImageView v;
  if (!Usable(c) || !c.callbacks->drawPixmap || !c.scratch || !TVReadImage(ref, &v)) return;
  if (v.rows <= 0 || v.columns <= 0) return;
  const TVPlotCallbacks* cb = c.callbacks;
  double px = NAN, py = NAN, pw = NAN, ph = NAN;
  TVApplyScale(c.scale, &v.x, &v.y, nullptr, 1, &px, &py, nullptr);
  TVApplyDiffScale(c.scale, &v.width, &v.height, nullptr, 1, &pw, &ph);
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pw) || !std::isfinite(ph)) return;

  // Screen coordinates growing rightwards and downwards; the image's top row is at py + ph.
  const bool up = cb->yAxisUp != 0;
  // Flips y for hosts whose axis points up, so that all clipping below works downwards; the band's
  // y is flipped back before drawing.
  auto down = [up](double y) { return up ? -y : y; };
  double wx0, wx1, wy0, wy1;
  TVGetDrawableWindow(c.scale, &wx0, &wx1, &wy0, &wy1);
  const double xl = std::min(wx0, wx1), xh = std::max(wx0, wx1);
  const double yl = std::min(down(wy0), down(wy1)), yh = std::max(down(wy0), down(wy1));
  Axis ax, ay;
  ax.lo = std::min(px, px + pw);
  ax.length = std::fabs(pw);
  ax.reversed = pw < 0;
  const double top = down(py + ph), bottom = down(py);
  ay.lo = std::min(top, bottom);
  ay.length = std::fabs(ph);
  ay.reversed = top > bottom;
  if (ax.lo > xh || ax.lo + ax.length < xl || ay.lo > yh || ay.lo + ay.length < yl) return;

  double sx = 1, sy = 1;
  if (cb->drawGetPixelSize) cb->drawGetPixelSize(&sx, &sy, c.user);
  if (!(sx > 0 && std::isfinite(sx))) sx = 1;
  if (!(sy > 0 && std::isfinite(sy))) sy = 1;
  const bool whole = (v.flags & 2) != 0;
  if (!SizeAxis(&ax, sx, v.columns, whole) || !SizeAxis(&ay, sy, v.rows, whole)) return;
  // The top edge on whole device pixels when they are whole units.
  const double f = std::floor(ay.lo - 1e-6);
  // An edge a hair below a whole number is pushed just past it: 9.999999 becomes 10.000001.
  if (ay.lo - f > 0.999998) ay.lo += 2e-6;
  if (sy == std::floor(sy)) ay.lo = std::floor(ay.lo + 0.5);
  // Clipping must follow the adjustments of lo, because first and count are derived from it.
  if (!ClipAxis(&ax, xl, xh) || !ClipAxis(&ay, yl, yh)) return;

  const int64_t vc = ax.count, vr = ay.count;
  const int64_t scratchBytes = c.scratchLength * int64_t(sizeof(double));
  const bool rgb = (v.flags & 1) != 0;
  const bool wide = v.bytesPerSample == 2;
  const int64_t tableEntries = wide ? 65536 : 256;
  // The colour table first, then bands of whole device rows, three planes each, as many rows as fit.
  const bool lookUp = !rgb && colormap.count >= 1 && scratchBytes - 3 * tableEntries >= 3 * vc;
  // If the table and one row of three planes don't both fit, lookUp is off and the levels go out
  // as a single plane instead.
  const int64_t tableBytes = lookUp ? 3 * tableEntries : 0;
  // With 32768 scratch bytes, a 768-byte table and 800 visible columns, 32000 / 3 / 800 gives
  // bands of 13 rows. Room for three planes is reserved even when one is sent.
  const int64_t band = std::min(vr, (scratchBytes - tableBytes) / 3 / vc);
  if (band < 1) return;
  auto* table = reinterpret_cast<uint8_t*>(c.scratch);
  uint8_t* planes = table + tableBytes;
  if (lookUp) {
    for (int64_t s = 0; s < tableEntries; ++s) {
      const uint32_t color = MapColor(colormap, double(s) / double(tableEntries - 1));
      for (int ch = 0; ch < 3; ++ch) table[3 * s + ch] = uint8_t(color >> (8 * ch));
    }
  }

  const int64_t interpolation = (v.flags >> 2) & 3;
  const Mode mode = interpolation == 1 ? Mode::kBilinear : interpolation == 3 ? Mode::kBicubic : Mode::kNearest;
  const Source source = {v.samples, v.rows, v.columns, wide, wide ? 65535.0 : 255.0};
  const int64_t outPlanes = rgb || lookUp ? 3 : 1;
  const double x = ax.lo + ax.length * double(ax.first) / double(ax.n);
  for (int64_t r0 = 0; r0 < vr; r0 += band) {
    const int64_t rows = std::min(band, vr - r0);
    const int64_t planeBytes = vc * rows;
    // Reset for each band, as the copy below needs the preceding row in the same buffer, and a
    // band's first row has none.
    int64_t previousRow = -1;
    for (int64_t r = 0; r < rows; ++r) {
      const Position row = SourcePosition(mode, ImageOrder(ay, r0 + r), ay.n, v.rows);
      // Enlarged images repeat source rows, so the finished row above is copied in each plane
      // instead of being sampled again.
      if (mode == Mode::kNearest && row.i == previousRow) {
        for (int64_t plane = 0; plane < outPlanes; ++plane) {
          uint8_t* out = planes + plane * planeBytes + r * vc;
          std::memcpy(out, out - vc, size_t(vc));
        }
        continue;
      }
      previousRow = row.i;
      for (int64_t k = 0; k < vc; ++k) {
        const Position col = SourcePosition(mode, ImageOrder(ax, k), ax.n, v.columns);
        const int64_t at = r * vc + k;
        if (lookUp) {
          const int64_t level = Level(source, mode, 0, row, col);
          for (int ch = 0; ch < 3; ++ch) planes[ch * planeBytes + at] = table[3 * level + ch];
          continue;
        }
        for (int64_t plane = 0; plane < outPlanes; ++plane)
          planes[plane * planeBytes + at] = LevelByte(source, mode, Level(source, mode, plane, row, col));
      }
    }
    // Either way this is the band's edge with the smaller host coordinate: its bottom when y
    // points up, its top otherwise. The rows in the planes run from top to bottom in both cases.
    const double y = up ? -(ay.lo + ay.length * double(ay.first + r0 + rows) / double(ay.n))
                        : ay.lo + ay.length * double(ay.first + r0) / double(ay.n);
    cb->drawPixmap(vc, rows, 1, 1, planes, outPlanes == 3 ? planes + planeBytes : nullptr,
                   outPlanes == 3 ? planes + 2 * planeBytes : nullptr, c.user, x, y);
  }
}

// Draws each cell of the grid as a filled quadrilateral coloured by the mean of its four corner
// values, so nr x nc points give (nr - 1) x (nc - 1) cells.
void TVDrawCellsElement(const TVElementRef& ref, const TVColormapView& colormap, const TVShapeContext& c) {
  if (ref.kind != TV_EL_CELLS) return;
  TVCellsView v;
  if (!Usable(c) || !c.callbacks->drawLines || !c.scratch || !TVReadCells(ref, &v)) return;
  const int64_t nr = v.rows, nc = v.columns;
  if (nr < 2 || nc < 2) return;
  const int64_t xN = v.xCount ? v.xCount : nc, yN = v.yCount ? v.yCount : nr;
  // Subtracting instead of adding the two counts avoids overflow; X and Y share the scratch, one
  // after the other.
  if (xN > c.scratchLength || yN > c.scratchLength - xN) return;
  TVStyle_struct style;
  TVGetStyleFromPlotData(ref.p - TV_EL_HEADER_DOUBLES, 0, true, c.defaults, &style);

  double* X = c.scratch;
  double* Y = c.scratch + xN;
  if (!v.x)
    for (int64_t j = 0; j < xN; ++j) X[j] = double(j + 1);
  if (!v.y)
    for (int64_t i = 0; i < yN; ++i) Y[i] = double(i + 1);
  // Without given coordinates, the default positions 1, 2, ... are scaled in place.
  TVApplyScale(c.scale, v.x ? v.x : X, nullptr, nullptr, xN, X, nullptr, nullptr);
  TVApplyScale(c.scale, nullptr, v.y ? v.y : Y, nullptr, yN, nullptr, Y, nullptr);
  // Coordinates are either one per grid point or one per column (for y, per row); the full form
  // needs both the matching count and its flag.
  const bool xFull = v.xCount == nr * nc && (v.flags & 2);
  const bool yFull = v.yCount == nr * nc && (v.flags & 8);

  TVStyle_struct cell;
  TVInitStyle(&cell);
  cell.flags = TV_STYLE_FILL;
  cell.marker = 0;
  cell.lineStyle = style.lineStyle > ' ' ? style.lineStyle : 0;
  cell.lineWidth = style.lineWidth;
  cell.lineColor = style.lineColor;
  cell.joinCap = style.joinCap;
  for (int64_t i = 1; i < nr; ++i) {
    for (int64_t j = 1; j < nc; ++j) {
      // The corners run around the cell; taking them row by row would make the outline cross
      // itself.
      const int64_t rowsOf[4] = {i - 1, i - 1, i, i}, colsOf[4] = {j - 1, j, j, j - 1};
      double qx[4], qy[4], sum = 0;
      bool finite = true;
      for (int k = 0; k < 4; ++k) {
        const int64_t at = rowsOf[k] * nc + colsOf[k];
        qx[k] = xFull ? X[at] : X[colsOf[k]];
        qy[k] = yFull ? Y[at] : Y[rowsOf[k]];
        finite = finite && std::isfinite(qx[k]) && std::isfinite(qy[k]);
        sum += v.values[at];
      }
      // A corner without a finite pixel position, such as one from a NaN coordinate, drops the
      // whole cell.
      if (!finite) continue;
      const double value = sum / 4;
      if (colormap.count > 0) {
        cell.fillColor = MapColor(colormap, value);
      } else {
        const uint32_t grey = TVLowByteOfTrunc(value * 255.49);
        cell.fillColor = 0xFF000000u | grey << 16 | grey << 8 | grey;
      }
      c.callbacks->drawLines(qx, qy, 4, &cell, c.user);
    }
  }
}

// True means the kind belongs here, even if the drawer returned without drawing.
bool TVDrawRasterElement(const TVElementRef& ref, const TVColormapView& colormap, const TVShapeContext& context) {
  switch (ref.kind) {
    case TV_EL_IMAGE8: case TV_EL_IMAGE16:
      TVDrawImageElement(ref, colormap, context);
      return true;
    case TV_EL_CELLS:
      TVDrawCellsElement(ref, colormap, context);
      return true;
    default: return false;
  }
}
