// A document's figure as an image.
#include "tools/tv_figure_image.h"

#include <QPainter>
#include <algorithm>

#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"

namespace {

constexpr int64_t kMinBlockBytes = 16 << 20;
// Growth is capped by the machine's physical memory: a figure of large data needs more than any fixed cap.
constexpr int64_t kMaxBlockBytes = 0;

}  // namespace

TVFigureImage::TVFigureImage() {
  TVQtInitDrawState(state_);
  TVQtSetDrawCallbacks(&callbacks_, 8, 8);
}

TVFigureImage::~TVFigureImage() = default;

int TVFigureImage::load(const QByteArray& source, const QString& fileName, int width, int height,
                        int64_t blockBytes) {
  bridge_ = TVObjC::initAndSetupMinSize(std::max(blockBytes, kMinBlockBytes), kMaxBlockBytes, false);
  if (!bridge_) return TV_ERR_EXHAUSTED_RSRC;
  TVBridgeHost host;
  host.write = [this](const QString& text, bool) { output_ += text; };
  host.userCancelPending = cancelTest_;
  bridge_->setHost(host);
  if (int code = bridge_->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, QString())) return code;
  TV_struct** handle = bridge_->getTVPtr();
  // Text is UTF-8 and the document's text is read as in the application.
  TV_SetMultibyteEncoding(*handle, 'u');
  if (int code = bridge_->readTVFile(&id_, fileName, QString(), source, nullptr)) return code;
  if (id_ < 0) return TV_ERR_NONEXISTENT_INSTANCE;  // a library of functions has no figure
  if (int code = TV_ResetTVFile(handle, id_)) return code;
  // The Qt callbacks draw with y up: the area's top edge (y0) is its height.
  TV_SetDrawingArea(handle, id_, 0, width, height, 0);
  return TV_MakeSubPlots(handle, id_);
}

void TVFigureImage::paint(QImage* image) {
  if (!bridge_ || id_ < 0) return;
  TV_struct* tv = *bridge_->getTVPtr();
  QPainter painter(image);
  TVQtBeginPaint(state_, &painter, image->height());
  TV_SetPlotCallbacks(tv, &callbacks_);
  TV_SetPlotUserData(tv, &state_);
  TV_DrawSubPlots(tv, id_, true);
  TV_SetPlotCallbacks(tv, nullptr);
  TV_SetPlotUserData(tv, nullptr);
  TVQtEndPaint(state_);
}

QString TVFigureImage::message(int code) const {
  QString text = bridge_ ? bridge_->getErrorMsg(code) : QString();
  if (text.isEmpty()) text = QStringLiteral("error %1").arg(code);
  return output_.isEmpty() ? text : output_ + text;
}
