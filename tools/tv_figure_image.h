// A document's figure as an image: a runtime in a bridge of its own, the document loaded from its text, reset,
// laid out in a width by height drawing area and rebuilt, then painted through the Qt callbacks. Used by the
// PNG tool and the drawing benchmark; needs a QGuiApplication.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "shell/bridge.h"
#include "shell/qt_paint.h"

class TVFigureImage {
 public:
  TVFigureImage();
  ~TVFigureImage();
  TVFigureImage(const TVFigureImage&) = delete;
  TVFigureImage& operator=(const TVFigureImage&) = delete;

  // Loads the text as the document named fileName (read as the application reads a document, its text in
  // UTF-8), resets it, gives it a width x height drawing area and rebuilds its display list. The block starts at blockBytes (16 MB at least) and grows up to the machine's
  // physical memory. 0 or the runtime's code (message()).
  int load(const QByteArray& source, const QString& fileName, int width, int height, int64_t blockBytes = 0);
  // Paints the figure over the whole image (the window background first), y growing upwards from its bottom.
  void paint(QImage* image);
  // The abort test the runtime polls while the document's code runs (the next load takes it): true stops the
  // code with "Execution halted".
  void setCancelTest(std::function<bool()> test) { cancelTest_ = std::move(test); }
  // The runtime's message for a code, with the document's output so far.
  QString message(int code) const;
  const QString& output() const { return output_; }
  // The runtime and the document's instance (null and -1 before a load).
  TV_struct* runtime() { return bridge_ ? *bridge_->getTVPtr() : nullptr; }
  // The address of the runtime pointer, for calls that may move the block (null before a load).
  TV_struct** handle() { return bridge_ ? bridge_->getTVPtr() : nullptr; }
  int64_t id() const { return id_; }

 private:
  std::unique_ptr<TVObjC> bridge_;
  int64_t id_ = -1;
  QString output_;
  std::function<bool()> cancelTest_;
  TVQtDrawState state_;
  TVPlotCallbacks callbacks_;
};
