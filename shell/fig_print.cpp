// Printing and copying of a figure view: the figure drawn by the renderer at the view's size onto another
// paint device. Devices get the view's logical resolution, so that fonts resolve as on screen and the text the
// renderer measured fits the text it draws; pages are then filled by scaling.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>

#include "runtime/tv_drawsubplots.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"

namespace {

constexpr const char* kPdfMime = "application/pdf";

}  // namespace

QPrinter& TVFigSharedPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

int TVFigViewObjC::renderFigure(QPainter& painter, bool printing) {
  if (!ready() || width() <= 0 || height() <= 0) return kTVFigNothingDue;
  setDefaultDrawCallbacks();
  painter.fillRect(QRectF(0, 0, width(), height()), palette().window());
  const bool wasPrinting = drawState_.printing;
  drawState_.printing = printing;
  TVQtBeginPaint(drawState_, &painter, height());
  TV_DrawSubPlots(*tv_->getTVPtr(), instanceId_, true);
  TVQtEndPaint(drawState_);
  drawState_.printing = wasPrinting;
  return 0;
}

int TVFigViewObjC::printTo(QPrinter& printer) {
  if (!ready() || width() <= 0 || height() <= 0) return kTVFigNothingDue;
  printer.setResolution(logicalDpiY());
  QPainter painter;
  if (!painter.begin(&printer)) return ZIA_ERR_IO;
  // Fit to the page in both directions, centred across it, from its top.
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const double scale = std::min(page.width() / width(), page.height() / height());
  painter.translate((page.width() - scale * width()) / 2, 0);
  painter.scale(scale, scale);
  const int code = renderFigure(painter, true);
  painter.end();
  return code;
}

int TVFigViewObjC::print() {
  if (!ready()) return kTVFigNothingDue;
  QPrinter& printer = TVFigSharedPrinter();
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return 0;
  return printTo(printer);
}

int TVFigViewObjC::pdfOfFigure(QByteArray* pdf) {
  if (!ready() || width() <= 0 || height() <= 0) return kTVFigNothingDue;
  QBuffer buffer(pdf);
  buffer.open(QIODevice::WriteOnly);
  int code = 0;
  {
    QPdfWriter writer(&buffer);
    const int dpi = logicalDpiY();
    writer.setResolution(dpi);
    const QSizeF points(width() * 72.0 / dpi, height() * 72.0 / dpi);
    writer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer)) return ZIA_ERR_IO;
    code = renderFigure(painter, false);
    painter.end();
  }
  return code;
}

int TVFigViewObjC::writeFigToPasteboard(QClipboard* clipboard) {
  if (!clipboard) return kTVFigNothingDue;
  QByteArray pdf;
  if (int code = pdfOfFigure(&pdf)) return code;
  // Beside the PDF an image at the screen's resolution, for readers that take no PDF.
  const double ratio = devicePixelRatioF();
  QImage image(QSize(width(), height()) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  {
    QPainter painter(&image);
    if (int code = renderFigure(painter, false)) return code;
  }
  auto data = std::make_unique<QMimeData>();
  data->setData(QString::fromUtf8(kPdfMime), pdf);
  data->setImageData(image);
  clipboard->setMimeData(data.release());
  return 0;
}

int TVFigViewObjC::copy() { return writeFigToPasteboard(QGuiApplication::clipboard()); }
