// The runtime's standard extension table. The start-up sequence (TVRegisterStandardTables) registers it after
// the engine's own table `_xf` and the host's write-to-file table, so that where both carry a name its rows are
// found first; a row whose counts (or operand classes) it does not admit passes the call on to the engine's
// definition.
#pragma once
#include "compiler/zia_readlib.h"
#include "engine/zia_registry.h"
#include "engine/zia_stream.h"

// Rows before the empty-name terminator.
constexpr int64_t ZIA_STD_RUNTIME_ROW_COUNT = 189;
extern const ZIAXFnStruct _xfStdRuntime[ZIA_STD_RUNTIME_ROW_COUNT + 1];

// What a shell fills in the host rows of the standard tables. The rows stand in every build at fixed places
// (compiled code and saved states name rows by global index); an unfilled hook row passes the call on (302),
// an unfilled built-in answers 1000 ("Not supported"). Process-wide, like the tables themselves.
struct TVHostRows {
  // "+write" (first flag byte 1: line ends as LF), "+iocbuffering", "+iocontrol", with one parameter.
  ZIAWriteHookFn write = nullptr;
  ZIABufferingHookFn ioBuffering = nullptr;
  ZIAIOControlHookFn ioControl = nullptr;
  void* hookParameter = nullptr;
  // quit: ends the application; getfile, putfile: file panels; launchurl: opens a URL.
  ZIAXFn quit = nullptr;
  void* quitParameter = nullptr;
  ZIAXFn getFile = nullptr;
  ZIAXFn putFile = nullptr;
  ZIAXFn launchUrl = nullptr;
  void* panelParameter = nullptr;
  // The reader behind the file table's "+readlib" row.
  ZIAFileReaderFn readFile = nullptr;
  // tvfilepath: the application's path as UTF-8; the caller keeps the bytes while the rows are set.
  const char* tvFilePath = nullptr;
  int64_t tvFilePathLength = 0;
};
// Copies the record (null: every host row unfilled); the start-up sequence calls it.
void TVSetHostRows(const TVHostRows* rows);
const TVHostRows& TVGetHostRows();
