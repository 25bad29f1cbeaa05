// Compiling the functions kept as constant code in the program (static area): each source text holds one
// function. The code must mean the same in every engine, so it may not name anything an engine numbers for
// itself: keys of the key pool (field names, calls by name, named keys), function-table entries (line markers,
// function references, globals) or extension rows. Such code is refused with a message naming the
// instruction; everything else is what the statement compiler gives at a fixed optimisation level.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZIAStoredCodeImage {
  std::vector<uint16_t> units;   // the functions one after the other, each on a multiple of 4 units
  std::vector<int64_t> headers;  // unit offset of each function's header
  std::string error;             // set when a source is refused
};

// Compiles the sources in order into one image. False with image->error set on failure.
bool ZIACompileStoredCode(const std::vector<std::string>& sources, ZIAStoredCodeImage* image);
