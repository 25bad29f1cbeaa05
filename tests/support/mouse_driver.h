// A mouse-script driver for one instance of a runtime: fake clocks (so the move throttle is deterministic), a
// recording drawing host, a recording status callback, one render so that controls get their geometry, then
// mouse events by name with their return codes, and readers for what the events changed: the click state,
// document variables set by handlers, the undo frames and the status texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/tv_context.h"
#include "runtime/tv_instance.h"
#include "support/fake_clocks.h"
#include "support/recording_plot.h"

struct TVMouseDriver {
  TV_struct** handle;
  int64_t id;
  TVFakeClocks clocks;
  TVRecordingPlot plot;
  // Every status text in order; a cleared status is recorded as "<clear>".
  std::vector<std::string> status;

  explicit TVMouseDriver(TV_struct** h) : handle(h), id(-1) {}
  TVMouseDriver(const TVMouseDriver&) = delete;
  TVMouseDriver& operator=(const TVMouseDriver&) = delete;

  // Installs the clocks (their row must come before any document is loaded), the drawing host and the
  // status callback; 0 or the engine's code.
  int Install();
  // Drives the instance: sets the move rate (seconds) and renders once into the view x0 .. x1, y0 .. y1.
  // 0 or the rebuild's code.
  int Start(int64_t instance, double moveRate = 0.04, double x0 = 0, double x1 = 400, double y0 = 0,
            double y1 = 300);
  // Rebuilds the display list and paints it (control geometry follows the new list).
  int Render();
  void Advance(double seconds) { clocks.wall += seconds; }

  // --- Events ---------------------------------------------------------------------------------------------
  int Down(double x, double y, bool shift = false);
  int Up(bool shift = false);
  // Down, then Up when the press returned 0; the press's code or the release's.
  int Click(double x, double y, bool shift = false);
  int DoubleClick(double x, double y, bool shift = false);
  int Over(double x, double y, bool shift = false);
  int Out();
  int Select(double x, double y);
  int Cursor(double x, double y, bool shift = false);
  int Key(uint16_t key);
  void Tool(int64_t tool);

  // --- Readers --------------------------------------------------------------------------------------------
  TV_struct* Ctx() { return *handle; }
  TVInstance* Inst();
  TVScale* Scale(int64_t subplot = 0);
  const TVClickState& ClickState() { return Ctx()->click; }
  // The first element of the document variable in the current frame (framesBack 0) or an earlier one; NaN
  // when it is undefined, -1 when it is empty.
  double Var(const char* name, int64_t framesBack = 0);
  bool Defined(const char* name);
  // Undo frames of the instance's variable group (1 after a reset) and the reason of the newest one.
  int64_t Frames();
  int64_t FrameReason();
  // The pixel of a data point in a subplot.
  void Pixel(double x, double y, double* px, double* py, int64_t subplot = 0);
  // The text of the field being edited ("" when none).
  std::string EditedText();
  // List indices of the elements of a kind in the committed display list, in list order.
  std::vector<int64_t> Elements(int64_t kind);
  // Rewrites the element at list index `element` (a curve of at least 20 points) as a text or number field of
  // `kind` covering the pixels x0 .. x1, y0 .. y1, with the number base, the field's capacity in bytes and its
  // text; false when the element is not there or too short.
  bool MakeField(int64_t element, int64_t kind, int64_t base, int64_t capacity, const char* text, double x0,
                 double x1, double y0, double y1);

 private:
  static void Status(TV_struct* ctx, int64_t instance, const char* text, void* data);
};
