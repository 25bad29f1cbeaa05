// An in-memory "+readlib" (or "+readfn") row for tests: files by name ("m.zil", or "dir/m.zil" for a source
// path "dir/..."), each with a remote flag and the first line number it reports, and a log of every request.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "compiler/zia_readlib.h"

struct ZIAMemoryFile {
  std::string text;
  bool remote = false;
  int64_t firstLine = 1;
};

struct ZIAMemoryReadlib {
  std::map<std::string, ZIAMemoryFile> files;
  std::vector<std::string> requests;  // "name.suffix" as asked, in order (with a buffer)
  std::vector<std::string> probes;    // the same for existence tests (no buffer)
  int answer = 0;                     // nonzero: every call answers this code

  void Add(const std::string& fileName, const std::string& text, bool remote = false, int64_t firstLine = 1) {
    files[fileName] = ZIAMemoryFile{text, remote, firstLine};
  }
  // Registers the row at the front under `hook`.
  int Install(ZIAContext* ctx, const char* hook = ZIA_READLIB_HOOK);
  // Number of requests (with a buffer) for this file name.
  int64_t Reads(const std::string& fileName) const;

  ZIAXFnStruct rows[2] = {};
};
