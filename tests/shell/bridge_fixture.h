// Shared by the bridge tests: the process streams captured, and a bridge with the standard tables.
#pragma once
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "shell/bridge.h"

// Process streams captured through temporary files.
class StreamCapture {
 public:
  explicit StreamCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~StreamCapture() {
    if (file_) Finish();
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string Finish() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::rewind(file_);
    std::string text;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, file_)) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  int fd_, saved_;
  std::FILE* file_;
};

// A Qt core application for the whole test program (the bridge's file panels and quit need one).
inline void TVEnsureCoreApplication() {
  static int argc = 1;
  static char arg0[] = "tests";
  static char* argv[] = {arg0, nullptr};
  if (!QCoreApplication::instance()) static QCoreApplication app(argc, argv);
}

// A bridge set up as the application sets it up (no figure windows; texts in UTF-8).
inline std::unique_ptr<TVObjC> TVMakeBridge(int64_t minSize = 4 << 20, int64_t maxSize = 64 << 20,
                                            const TVBlockAllocator& allocator = TVSystemAllocator()) {
  TVEnsureCoreApplication();
  auto bridge = TVObjC::initAndSetupMinSize(minSize, maxSize, false, allocator);
  if (bridge && bridge->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, "/opt/Tarvolin") != 0)
    bridge.reset();
  if (bridge) TV_SetMultibyteEncoding(*bridge->getTVPtr(), 'u');
  return bridge;
}
