// The figure view and window tests' fixtures: a document loaded into a bridge of its own, and a forwarder table
// that records what the views hand to the runtime.
#pragma once
#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/zia_value.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "shell/bridge.h"
#include "shell/fig_forward.h"

// The document variable `name` of instance id in the current frame when it is a real scalar, else NaN.
inline double DocScalar(TV_struct* c, int64_t id, const char* name) {
  const char* varName = nullptr;
  for (int64_t n = 0; TV_GetTVVariableName(c, id, n, &varName) == 0; ++n) {
    if (std::string(varName) != name) continue;
    if (TV_GetTVVariable(c, id, n)) return NAN;
    ZIAContext* e = TVEngine(c);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    const double v = ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im) == 0 && rows * cols == 1 ? re[0] : NAN;
    ZIA_RemoveObjects(e, 0, 1);
    return v;
  }
  return NAN;
}

// A document loaded from its text, reset, laid out in width x height and rebuilt.
struct FigDocument {
  std::unique_ptr<TVObjC> bridge;
  int64_t id = -1;
  QString output;
  int64_t startBytes = 16 << 20;  // the block's first size; it may grow to 1 GB

  int load(const QByteArray& source, const char* name, int width, int height) {
    bridge = TVObjC::initAndSetupMinSize(startBytes, int64_t(1) << 30, false);
    if (!bridge) return TV_ERR_EXHAUSTED_RSRC;
    TVBridgeHost host;
    host.write = [this](const QString& text, bool) { output += text; };
    bridge->setHost(host);
    if (int code = bridge->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, QString())) return code;
    TV_struct** handle = bridge->getTVPtr();
    TVLoadRequest request;
    request.fileName = name;
    request.source = source.constData();
    request.sourceLength = source.size();
    if (int code = TV_LoadTVFile(handle, &id, request)) return code;
    if (int code = TV_ResetTVFile(handle, id)) return code;
    TV_SetDrawingArea(handle, id, 0, width, height, 0);
    return TV_MakeSubPlots(handle, id);
  }
  TV_struct* tv() const { return *bridge->getTVPtr(); }
  TVInstance* instance() const { return TVGetInstance(tv(), id); }
  // The document variable `name` in the current frame when it is a real scalar, else NaN.
  double scalar(const char* name) const { return DocScalar(tv(), id, name); }
};

// One call of a forwarder as the runtime received it; pixelSize and user are what the installed drawing record
// reported at that moment.
struct FigCall {
  std::string kind;
  int64_t id = 0;
  int64_t modifier = 0;
  double x = 0, y = 0, a = 0, b = 0;
  double pixelSize = 0;
  void* user = nullptr;
};

struct FigRecorder {
  std::vector<FigCall> calls;
  int answer = 0;           // what the pointer entries answer
  int dragAnswer = 0;       // what mouseDrag answers
  int64_t cursor = 24;      // what whichCursor answers
  int64_t tool = 1;         // the runtime's tool
  bool markRedraw = false;  // the pointer entries set the instance's redraw flag
  bool makeSubplots = false;  // what shouldMakeSubplots answers
  int updates = 0;

  // Calls of one kind, in order.
  std::vector<FigCall> of(const std::string& kind) const {
    std::vector<FigCall> out;
    for (const FigCall& c : calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  // The kinds of the calls, blank-separated, leaving out the idle ticks.
  std::string kinds() const {
    std::string out;
    for (const FigCall& c : calls) {
      if (c.kind == "idle") continue;
      if (!out.empty()) out += ' ';
      out += c.kind;
    }
    return out;
  }
};

inline FigRecorder* gFigRecorder = nullptr;

namespace figrec {

inline FigCall Note(TV_struct* ctx, const char* kind, int64_t id) {
  FigCall c;
  c.kind = kind;
  c.id = id;
  c.user = ctx->plotData;
  double py = 0;
  if (ctx->plotCB && ctx->plotCB->drawGetPixelSize) ctx->plotCB->drawGetPixelSize(&c.pixelSize, &py, ctx->plotData);
  return c;
}
inline int Pointer(TV_struct** h, const char* kind, int64_t id, int64_t modifier, double x, double y) {
  FigCall c = Note(*h, kind, id);
  c.modifier = modifier;
  c.x = x;
  c.y = y;
  gFigRecorder->calls.push_back(c);
  if (gFigRecorder->markRedraw)
    if (TVInstance* inst = TVGetInstance(*h, id)) inst->updateFlags |= TV_UPDATE_REDRAW;
  return gFigRecorder->answer;
}
inline int Down(TV_struct** h, int64_t id, int64_t m, double x, double y) { return Pointer(h, "down", id, m, x, y); }
inline int Double(TV_struct** h, int64_t id, int64_t m, double x, double y) {
  return Pointer(h, "double", id, m, x, y);
}
inline int Drag(TV_struct** h, int64_t id, int64_t m, double x, double y) {
  Pointer(h, "drag", id, m, x, y);
  return gFigRecorder->dragAnswer;
}
inline int Up(TV_struct** h, int64_t id, int64_t m) { return Pointer(h, "up", id, m, 0, 0); }
inline int Over(TV_struct** h, int64_t id, int64_t m, double x, double y) { return Pointer(h, "over", id, m, x, y); }
inline int Scroll(TV_struct** h, int64_t id, int64_t m, double x, double y, double dx, double dy) {
  FigCall c = Note(*h, "scroll", id);
  c.modifier = m;
  c.x = x;
  c.y = y;
  c.a = dx;
  c.b = dy;
  gFigRecorder->calls.push_back(c);
  return gFigRecorder->answer;
}
inline int Magnify(TV_struct** h, int64_t id, double x, double y, double factor) {
  FigCall c = Note(*h, "magnify", id);
  c.x = x;
  c.y = y;
  c.a = factor;
  gFigRecorder->calls.push_back(c);
  return gFigRecorder->answer;
}
inline int64_t Cursor(TV_struct* ctx, int64_t id, int64_t m, double x, double y) {
  FigCall c = Note(ctx, "cursor", id);
  c.modifier = m;
  c.x = x;
  c.y = y;
  gFigRecorder->calls.push_back(c);
  return gFigRecorder->cursor;
}
inline int Key(TV_struct** h, int64_t id, uint16_t key) {
  FigCall c = Note(*h, "key", id);
  c.a = key;
  gFigRecorder->calls.push_back(c);
  return 0;
}
inline int Idle(TV_struct** h, int64_t id) {
  gFigRecorder->calls.push_back(Note(*h, "idle", id));
  return kTVFigNothingDue;
}
inline int Update(TV_struct**) {
  ++gFigRecorder->updates;
  return 0;
}
inline void SetAction(TV_struct*, int64_t tool) {
  FigCall c;
  c.kind = "setAction";
  c.a = double(tool);
  gFigRecorder->calls.push_back(c);
  gFigRecorder->tool = tool;
}
inline int64_t GetAction(TV_struct*) { return gFigRecorder->tool; }
inline bool ShouldMake(TV_struct* ctx, int64_t id) {
  gFigRecorder->calls.push_back(Note(ctx, "shouldMake", id));
  return gFigRecorder->makeSubplots;
}

}  // namespace figrec

// Binds the recording table for its lifetime; unbinds everything after.
struct FigRecording {
  FigRecorder rec;
  FigRecording() {
    gFigRecorder = &rec;
    TVFigForwarders t;
    t.mouseDown = figrec::Down;
    t.mouseDoubleClick = figrec::Double;
    t.mouseDrag = figrec::Drag;
    t.mouseUp = figrec::Up;
    t.mouseOver = figrec::Over;
    t.mouseScroll = figrec::Scroll;
    t.magnify = figrec::Magnify;
    t.whichCursor = figrec::Cursor;
    t.keydown = figrec::Key;
    t.idle = figrec::Idle;
    t.updateAllFigures = figrec::Update;
    t.setAction = figrec::SetAction;
    t.getAction = figrec::GetAction;
    t.shouldMakeSubplots = figrec::ShouldMake;
    TVFigBindForwarders(t);
  }
  ~FigRecording() {
    TVFigBindForwarders(TVFigForwarders{});
    gFigRecorder = nullptr;
  }
};
