#include "shell/app_restore.h"

#include <QFile>

#include <cstdio>

#include "runtime/tv_restore.h"
#include "shell/state_reader.h"

int TVRestoreStateFile(TVObjC& tv, const QString& path) {
  if (path.isEmpty()) return ZIA_ERR_FILE_NOT_FOUND;
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return ZIA_ERR_FILE_NOT_FOUND;
  int code = TVSeekToStateStream(file) ? 0 : ZIA_ERR_EOF;
  if (code == 0) {
    TVObjC::Busy busy(tv);
    code = TV_RestoreAll(tv.getTVPtr(), nullptr, nullptr, nullptr, &zrestoreCB, &zseekCB, file, nullptr, nullptr);
  }
  std::fclose(file);
  return code;
}
