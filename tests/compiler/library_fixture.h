// Fixture for the function-table and library tests: an engine with the engine's table (for messages), an
// in-memory "+readlib" row and a fake function compiler that records its calls.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "compiler/zia_library.h"
#include "compiler/zia_readlib.h"
#include "engine/zia_errors.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"
#include "support/memory_readlib.h"

// One call of the fake compiler.
struct ZIACompileCall {
  int64_t fnIndex, library, firstLine;
  bool stop;
  std::string text;
};

// Writes a header (no locals, first line), the entry index and padding: `codeUnits` units in all.
struct ZIAFakeCompiler {
  std::vector<ZIACompileCall> calls;
  int64_t codeUnits = 7;
  int answer = 0;  // nonzero: fail with this code

  static ZIAFakeCompiler*& Current() {
    static ZIAFakeCompiler* current = nullptr;
    return current;
  }
  static int Compile(ZIAContext* ctx, int64_t library, const char* text, int64_t length, bool stop, ZIAUnit* code,
                     int64_t capacity, int64_t* outUnits, int64_t fnIndex, int64_t firstLine) {
    ZIAFakeCompiler* self = Current();
    self->calls.push_back({fnIndex, library, firstLine, stop, std::string(text, size_t(length))});
    if (self->answer) return self->answer;
    if (capacity < self->codeUnits) return ZIA_ERR_CODE_OVERFLOW;
    for (int64_t i = 0; i < self->codeUnits; ++i) code[i] = 0;
    code[4] = ZIAUnit(firstLine);
    code[5] = ZIAUnit(fnIndex);
    *outUnits = self->codeUnits;
    return ZIA_OK;
  }
};

struct LibraryFixture : ::testing::Test {
  ZIATestEngine e{1 << 20};
  ZIAContext* ctx = e.ctx();
  ZIAMemoryReadlib files;
  ZIAFakeCompiler compiler;

  void SetUp() override {
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);
    ASSERT_EQ(files.Install(ctx), 0);
    ZIAFakeCompiler::Current() = &compiler;
    ZIASetFunctionCompiler(&ZIAFakeCompiler::Compile);
  }
  void TearDown() override {
    ZIASetFunctionCompiler(nullptr);
    ZIAFakeCompiler::Current() = nullptr;
    ZIASetPath(";", -1);
  }

  const ZIAFunctionEntry& Entry(int64_t index) { return *ZIAFnEntry(ctx, index); }
  int64_t Key(const char* name) { return ZIA_FindKey(ctx, name, -1); }
  int64_t Library(const char* name) {
    int64_t index = -1;
    EXPECT_EQ(ZIA_AddLibrary(ctx, name, -1, true, &index), 0);
    return index;
  }
  int64_t Find(const char* name, int64_t library = 0, const char* className = nullptr) {
    return ZIAGetFunctionIndex(ctx, name, -1, className, className ? -1 : 0, library, true, nullptr);
  }
  int64_t Register(const char* name, int64_t library = 0, bool isPrivate = false, const char* className = nullptr) {
    int64_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, name, -1, className, -1, library, isPrivate, false, false, 0, &index), 0);
    return index;
  }
  // Indices of a library's use list, most recent last.
  std::vector<int64_t> UseList(int64_t library) {
    std::vector<int64_t> out;
    const ZIAFunctionEntry& lib = Entry(library);
    if (lib.position <= 0) return out;
    int16_t* list = ZIAUseListAt(ctx, lib.position);
    for (int64_t i = 0; i < ZIAUseListCapacity(list); ++i)
      if (ZIAUseListItems(list)[i] >= 0) out.push_back(ZIAUseListItems(list)[i]);
    return out;
  }
  std::string Message(int code) {
    char buf[200];
    ZIA_GetErrorMessage(ctx, code, true, buf, sizeof buf, nullptr);
    return buf;
  }
  const ZIAUnit* Code(int64_t index) { return ZIACodeArea(ctx) + Entry(index).position; }
};
