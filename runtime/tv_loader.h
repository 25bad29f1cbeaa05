// The document loader: a document text becomes a new instance with its library records, variables and
// compiled handlers; a text that is no document runs as a plain script; a text that starts with a function
// definition is a library of functions. Any error leaves the records, the instances and the variables as they
// were (names entered and functions compiled stay).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

// Told each "extension" statement's name (checked: at most TV_EXTENSION_NAME_BYTES bytes, no path separator,
// no ".."; 10016 otherwise); a nonzero result ends the load with that code.
constexpr int64_t TV_EXTENSION_NAME_BYTES = 255;
using TVExtensionFn = int (*)(TV_struct* ctx, const char* name, int64_t length, void* data);
// A name that can name no other place: non-empty, no path separator ('/', '\\', ':'), no "..", no NUL.
bool TVIsBareName(const char* name, int64_t n);

struct TVLoadRequest {
  const char* fileName = "";
  int64_t nameLength = -1;  // -1: NUL-terminated
  const char* path = nullptr;
  const char* source = nullptr;  // the document text; null: the loader reads the file by its name
  int64_t sourceLength = 0;
  bool sandboxed = false;        // the text came from a place whose code runs sandboxed
  const char* data = nullptr;  // a data text recorded in place of the document's "data" block
  int64_t dataLength = 0;
  bool keepSource = false;
  // Single-instance mode: the loaded instances stay beside the new one instead of being cleared first; the host
  // then terminates the one of them that does not stay.
  bool keepInstances = false;
  TVExtensionFn extension = nullptr;
  void* extensionData = nullptr;
};

// Loads the text into a new instance (*outId; -1 for a library of functions). 0 or a code; codes from 10000
// on are passed to the engine with the line where they happened. A text that is neither a document nor a
// script that compiles gives 0 and -1 too, its error displayed and passed to the engine with its line.
int TVLoadTVFileSrc(TV_struct* ctx, int64_t* outId, const TVLoadRequest& request);
// The host's load: in single-instance mode the document side is cleared first; memory errors grow the block and load
// again.
int TV_LoadTVFile(TV_struct** handle, int64_t* outId, const TVLoadRequest& request);

// A text that is a document, or a data file ("%TV " and the document's file name on its first line) whose
// document is loaded from its file with the text attached. The name in a data file must be a bare file name
// (no path separator, no "..", no NUL), else 225, as for a document that is not found. *isData (may be null) tells
// which it was.
int TV_LoadFileFromData(TV_struct** handle, int64_t* outId, const TVLoadRequest& request, bool* isData);

// Removes the instance's records, moving later records down. Nothing without a file header.
void TVRemoveTVLib(TV_struct* ctx, int64_t id);
// The record after the file header exists and is not (TV_IsTVFile) or is (TV_IsTVScript) a kept script.
bool TV_IsTVFile(TV_struct* ctx, int64_t id);
bool TV_IsTVScript(TV_struct* ctx, int64_t id);
// The file name of the header (empty without one); 0.
int TV_GetTVFileFilename(TV_struct* ctx, int64_t id, const char** outName, int64_t* outLength);
// Renumbers an instance with its records, variables and display list; the id it has afterwards (-1 when none
// has the old id).
int64_t TV_ChangeTVFileId(TV_struct* ctx, int64_t oldId, int64_t newId);
// The next "docopen" (docsave false) or "docsave" record: its file type and suffix. The iterator is the record
// offset (negative to start). 10042 after the last, 10043 without such an instance.
int TV_GetNextDocType(TV_struct* ctx, int64_t id, bool docsave, int64_t* iterator, const char** outType,
                      int64_t* outTypeLength, const char** outSuffix, int64_t* outSuffixLength);

// Compiles the document's "use" texts and its kept functions block into its library again, sandboxed when the
// instance is; then the instance asks for a reset (update flag 0x10 set, 0x20 cleared). 0 or a record walk's
// code (10043).
int TVCompileTVFileFunctions(TV_struct** handle, int64_t id);
// The "+readlib" row of the runtime table: serves the kept functions block of a document as the source of its
// library "_TV_" + name (suffix "zil"); 300 for any other name, so that the next row is asked.
int TVXF_ReadLib(ZIAContext* ctx, const char* name, const char* suffix, const char* sourcePath, char* buffer,
                 int64_t size, int64_t* length, int64_t offset, int64_t* firstLine, bool* remote, void* param);
