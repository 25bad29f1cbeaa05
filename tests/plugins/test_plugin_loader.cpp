// Loading plug-ins from the fixture libraries built with the tests, and running their functions from the
// language.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/zia_entry.h"
#include "engine/zia_api_table.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_plugin_loader.h"
#include "interp/full_engine.h"
#include "plugins/input_hook.h"

namespace {

const std::string kDir = ZIA_PLUGIN_FIXTURE_DIR;

// The loader calls this with the path of a library it has loaded; `data` is the vector that `Load`
// passes along. Paths arrive in loading order, so a folder pass is compared through `Sorted`.
int RecordPath(const char* path, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(path);
  return 12345;  // ignored
}

// A counter exported by a loaded fixture library.
int Counter(const std::string& file, const char* name) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so reading a counter
  // cannot bring in a fresh copy whose counter starts over.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return -1;
  const int* counter = static_cast<const int*>(dlsym(library, name));
  const int value = counter ? *counter : -1;
  // A successful dlopen with RTLD_NOLOAD still adds a reference. It is given back here, after the
  // value has been copied out of the library's memory.
  dlclose(library);
  return value;
}

struct PluginLoader : ZIAFullEngine {
  std::vector<std::string> loaded;

  // The plug-in and row counts are read without a context, so they outlive one test's engine.
  // Unloading here lets the next test start from zero, which several of them expect.
  void TearDown() override { ZIAUnloadExtFunctions(ctx); }

  // Clears `loaded` but not `host.err`: the paths belong to this pass alone, while messages pile
  // up over calls until a test clears them. The 97 is the install argument that `fullinstallarg()`
  // displays.
  int Load(const std::string& path, bool singleFile, const char* filter = nullptr, int64_t filterLength = 0) {
    loaded.clear();
    return ZIALoadExtFunctions(ctx, 97, path.c_str(), singleFile, filter, filterLength, &RecordPath, &loaded);
  }
  const ZIAXFnStruct* Row(const char* name) {
    int64_t module = 0, row = -1;
    return ZIANextRowNamed(ctx, name, &module, &row);
  }
  std::vector<std::string> Sorted() {
    std::vector<std::string> v = loaded;
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(PluginLoader, FolderLoadsOnlyVisibleSharedLibraries) {
  ASSERT_EQ(Load(kDir + "/good", false), 0) << host.err;
  EXPECT_EQ(Sorted(), (std::vector<std::string>{kDir + "/good/full.so", kDir + "/good/simple.so"}));
  EXPECT_EQ(ZIALoadedFullPluginCount(), 1);
  EXPECT_EQ(ZIALoadedSimplePluginCount(), 1);
  EXPECT_EQ(host.err, "");

  // The simple rows, converted, after their group's marker.
  ASSERT_NE(Row("@simple"), nullptr);
  const ZIAXFnStruct* add = Row("simpleadd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->classId, -1);
  EXPECT_EQ(std::vector<int>(add->flags, add->flags + 4), (std::vector<int>{2, 2, 0, 1}));
  // The converted row points at the engine's glue function, not at a function inside the library.
  EXPECT_EQ(add->function, &extFnGlue);
  const ZIAXFnStruct* method = Row("disp");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->classId, 1);
  // The method is registered under its bare name with a class id; the spelling with the leading
  // `<` must not be findable.
  EXPECT_EQ(Row("<disp"), nullptr);
  // The pointer arithmetic relies on the rows of a pass lying side by side in one array: add is
  // entry 0, shout 1, fail 2 and disp 3.
  EXPECT_EQ(method, add + 3);  // rows keep their order: add, shout, fail, disp, ask
}

TEST_F(PluginLoader, PluginFunctionsRunFromTheLanguage) {
  ASSERT_EQ(Load(kDir + "/good", false), 0) << host.err;
  struct Row {
    const char* command;
    const char* out;  // numbers are displayed right-aligned in ten columns
  };
  // The `fullopt` rows multiply the first argument by Gain, 2 by default: 3 gives 6, Gain=4 gives
  // 12, and Gain 5 with Neg gives -15. An empty Gain falls back to the default, so 6 again. Of two
  // Tag values the first wins, and `fullset` appends a name outside the table after the three
  // known ones.
  const Row rows[] = {
      {"disp(fulltwice(21))", "        42\n"},
      {"disp(fullinstallarg())", "        97\n"},
      {"disp(fullversion())", "ZIA 1.0\n"},
      {"disp(simpleadd(2, 3.5))", "       5.5\n"},
      {"disp(simpleshout('Mixed case 7'))", "MIXED CASE 7\n"},
      {"x = simpleadd(simpleadd(1, 2), fulltwice(4)); disp(x)", "        11\n"},
      // Options read through the engine's option routines (API slots 111-116) with the plug-in's own table.
      {"disp(fullopt(3))", "         6\n"},
      {"disp(fullopt(3, Gain=4))", "        12\n"},
      {"disp(fullopt(3, fullset([], 'Gain', 5), Neg=true))", "       -15\n"},
      {"disp(fullopt(3, struct('Gain', [])))", "         6\n"},
      {"[y, t] = fullopt(1, Tag='zz', Tag='no'); disp(t)", "zz\n"},
      {"[y, t] = fullopt(1); disp(t)", "ok\n"},
      {"disp(fieldnames(fullset('Secret', 1)))", " {'Gain','Neg','Tag','Secret'}\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    host.out.clear();
    host.err.clear();
    EXPECT_EQ(Command(row.command), 0) << host.err;
    EXPECT_EQ(host.out, row.out);
  }
  host.err.clear();
  EXPECT_NE(Command("simplefail()"), 0);
  EXPECT_NE(host.err.find("simple failure"), std::string::npos) << host.err;
  EXPECT_EQ(Command("fullmissing()"), ZIA_ERR_UNDEF_FUN);
}

TEST_F(PluginLoader, UnloadingRemovesTheRowsAndShutsDown) {
  const int64_t modulesBefore = ctx->moduleCount;
  ASSERT_EQ(Load(kDir + "/good", false), 0);
  // One module comes from the full plug-in and one from the converted rows of the simple plug-in.
  EXPECT_EQ(ctx->moduleCount, modulesBefore + 2);
  const int fullBefore = Counter(kDir + "/good/full.so", "zia_fixture_shutdowns");
  const int simpleBefore = Counter(kDir + "/good/simple.so", "zia_fixture_simple_shutdowns");
  // `Counter` returns -1 for a missing library or symbol. Without this check, -1 before and 0
  // afterwards would pass as one shutdown.
  ASSERT_GE(fullBefore, 0);
  ASSERT_GE(simpleBefore, 0);
  ZIAUnloadExtFunctions(ctx);
  // Counters are compared with their earlier value because unloading in other tests of the same
  // process may have raised them. The library must also still be resident here: a -1 could not
  // equal `fullBefore + 1`, which is at least 1.
  EXPECT_EQ(Counter(kDir + "/good/full.so", "zia_fixture_shutdowns"), fullBefore + 1);
  EXPECT_EQ(Counter(kDir + "/good/simple.so", "zia_fixture_simple_shutdowns"), simpleBefore + 1);
  EXPECT_EQ(ctx->moduleCount, modulesBefore);
  EXPECT_EQ(ZIALoadedFullPluginCount() + ZIALoadedSimplePluginCount() + ZIAConvertedRowCount(), 0);
  EXPECT_EQ(Row("simpleadd"), nullptr);
  EXPECT_NE(Command("fulltwice(1)"), 0);
  // Loading again works from scratch.
  ASSERT_EQ(Load(kDir + "/good/full.so", true), 0);
  host.out.clear();
  EXPECT_EQ(Command("disp(fulltwice(2))"), 0);
  EXPECT_EQ(host.out, "         4\n");
}

TEST_F(PluginLoader, LibrariesThatAreNoPluginsAreReported) {
  struct Row {
    const char* file;
    int code;
    const char* reason;  // after "Cannot load <path>"; null: the system loader's message
  };
  const Row rows[] = {
      {"badversion.so", ZIA_ERR_INIT, " (bad version)\n"},
      {"noinstall.so", ZIA_ERR_INIT, " (no InstallZIAExtensions function)\n"},
      {"noentry.so", ZIA_ERR_INIT, " (expected functions not found)\n"},
      {"notalib.so", ZIA_ERR_INIT, nullptr},
      {"emptysimple.so", 0, ""},
  };
  const int64_t modulesBefore = ctx->moduleCount;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    host.err.clear();
    const std::string path = kDir + "/bad/" + row.file;
    EXPECT_EQ(Load(path, true), row.code);
    // The system loader's wording is not fixed, so for a null reason only the path is looked for.
    // A non-empty reason is compared as the whole message, and an empty one demands silence.
    if (!row.reason) EXPECT_NE(host.err.find(path), std::string::npos) << host.err;
    else if (*row.reason) EXPECT_EQ(host.err, "Cannot load " + path + row.reason);
    else EXPECT_EQ(host.err, "");
    EXPECT_EQ(loaded.size(), row.code ? 0u : 1u);
  }
  // The simple plug-in without rows added neither a marker nor a table.
  EXPECT_EQ(ZIAConvertedRowCount(), 0);
  EXPECT_EQ(ctx->moduleCount, modulesBefore);
  // A simple plug-in without rows still counts as loaded, though it registered nothing.
  EXPECT_EQ(ZIALoadedSimplePluginCount(), 1);

  // A folder of them: every file is tried, the pass itself succeeds.
  host.err.clear();
  EXPECT_EQ(Load(kDir + "/bad", false), 0);
  // One line for each of the four refused files; `emptysimple.so` loads silently, so a refusal
  // does not end the pass.
  EXPECT_EQ(std::count(host.err.begin(), host.err.end(), '\n'), 4) << host.err;
  EXPECT_EQ(loaded, std::vector<std::string>{kDir + "/bad/emptysimple.so"});
}

TEST_F(PluginLoader, NameFilterTakesTheFilterAloneOrBeforeADot) {
  struct Row {
    const char* file;
    const char* filter;
    int64_t filterLength;
    bool loads;
  };
  // Only `filterLength` characters of the filter count: "abcd" with length 3 acts as "abc" and
  // accepts `abc.so`. After the match the file name must end or go on with a dot, so `abcd.so`
  // fails on its "d". A null filter accepts the file.
  const Row rows[] = {
      {"abc.so", "abc", 3, true},   {"abc", "abc", 3, true},     {"abcd.so", "abc", 3, false},
      {"ab.so", "abc", 3, false},   {"abc.so", "abcd", 3, true}, {"abcd.so", "abcd", 4, true},
      {"ab.so", nullptr, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " / " + (row.filter ? row.filter : "none"));
    // A file the filter skips is no error: the call returns 0 either way, and only `loaded` tells
    // the two outcomes apart.
    EXPECT_EQ(Load(kDir + "/named/" + row.file, true, row.filter, row.filterLength), 0) << host.err;
    EXPECT_EQ(loaded.size(), row.loads ? 1u : 0u);
  }
  ASSERT_EQ(Load(kDir + "/named", false, "abc", 3), 0);
  EXPECT_EQ(loaded, std::vector<std::string>{kDir + "/named/abc.so"});
}

TEST_F(PluginLoader, OnlyAbsolutePathsAreAccepted) {
  // One slash plus ZIA_PLUGIN_MAX_PATH characters: the path is absolute, so it is refused for its
  // length alone.
  const std::string tooLong = "/" + std::string(ZIA_PLUGIN_MAX_PATH, 'x');
  struct Row {
    const char* path;
    bool singleFile;
    const char* message;
  };
  const Row rows[] = {
      {"good", false, "Cannot load good (not an absolute path)\n"},
      {"./good/full.so", true, "Cannot load ./good/full.so (not an absolute path)\n"},
      {"", true, "Cannot load  (not an absolute path)\n"},
      {nullptr, false, "Cannot load ZIAExt (not an absolute path)\n"},
      {tooLong.c_str(), false, "Cannot load a plug-in (path too long)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    host.err.clear();
    loaded.clear();
    // Called directly because `Load` takes a std::string, which cannot carry the null path of the
    // fourth row.
    EXPECT_EQ(ZIALoadExtFunctions(ctx, 97, row.path, row.singleFile, nullptr, 0, &RecordPath, &loaded), ZIA_ERR_INIT);
    EXPECT_EQ(host.err, row.message);
    EXPECT_TRUE(loaded.empty());
  }
  host.err.clear();
  EXPECT_EQ(LoadExt(ctx, 97, "good/full.so", nullptr, 0, nullptr, nullptr), ZIA_ERR_INIT);
  EXPECT_EQ(host.err, "Cannot load good/full.so (not an absolute path)\n");
  EXPECT_EQ(ZIALoadedFullPluginCount() + ZIALoadedSimplePluginCount(), 0);
}

TEST_F(PluginLoader, EachPassRegistersItsOwnTable) {
  const int64_t modulesBefore = ctx->moduleCount;
  ASSERT_EQ(Load(kDir + "/good/simple.so", true), 0);
  ASSERT_EQ(Load(kDir + "/named/abc.so", true), 0);
  EXPECT_EQ(ctx->moduleCount, modulesBefore + 2);
  // Per pass: the marker, five rows, the end row.
  EXPECT_EQ(ZIAConvertedRowCount(), 14);
  ASSERT_NE(Row("@simple"), nullptr);
  ASSERT_NE(Row("@abc"), nullptr);
  // Entry 0 is the marker and 1 to 5 are the functions, so entry 6 is the end row, recognised by
  // its empty name.
  EXPECT_EQ(Row("@abc")[6].name[0], 0);
  EXPECT_EQ(Row("@simple")[6].name[0], 0);
  host.out.clear();
  EXPECT_EQ(Command("disp(simpleadd(1, 1))"), 0);
  EXPECT_EQ(host.out, "         2\n");
}

TEST_F(PluginLoader, TablesAreBoundedAndFurtherEntriesRefused) {
  const std::string simple = kDir + "/good/simple.so";
  // Passes of 7 rows: 36 fit whole (252 rows); the 37th keeps the marker and two rows before its end row.
  for (int k = 0; k < ZIA_PLUGIN_MAX_SIMPLE; ++k) ASSERT_EQ(Load(simple, true), 0) << k;
  // 36 * 7 = 252 rows, and the 37th pass adds its marker, two functions and an end row, which
  // makes 256 and fills the table.
  EXPECT_EQ(ZIAConvertedRowCount(), ZIA_PLUGIN_MAX_ROWS);
  const std::string partly = "Cannot load " + simple + " (too many plug-in functions: some were not registered)\n";
  const std::string none = "Cannot load " + simple + " (too many plug-in functions)\n";
  // `k` counts from 0, so the 37th pass writes the "some were not registered" text and those from
  // k = 37 on write the other. All of them returned 0: running out of rows is reported but does
  // not fail the load.
  EXPECT_EQ(host.err, partly + [&] {
    std::string s;
    for (int k = 37; k < ZIA_PLUGIN_MAX_SIMPLE; ++k) s += none;
    return s;
  }());
  host.err.clear();
  // Running out of plug-in places, unlike running out of rows, makes the call itself fail.
  EXPECT_EQ(Load(simple, true), ZIA_ERR_INIT);
  EXPECT_EQ(host.err, "Cannot load " + simple + " (too many plug-ins)\n");
  EXPECT_EQ(ZIALoadedSimplePluginCount(), ZIA_PLUGIN_MAX_SIMPLE);

  const std::string full = kDir + "/good/full.so";
  for (int k = 0; k < ZIA_PLUGIN_MAX_FULL; ++k) ASSERT_EQ(Load(full, true), 0) << k;
  host.err.clear();
  EXPECT_EQ(Load(full, true), ZIA_ERR_INIT);
  EXPECT_EQ(host.err, "Cannot load " + full + " (too many plug-ins)\n");
  EXPECT_EQ(ZIALoadedFullPluginCount(), ZIA_PLUGIN_MAX_FULL);
  host.out.clear();
  // Functions registered before the limits were reached still run: 2 * 1 + 1 = 3.
  EXPECT_EQ(Command("disp(simpleadd(fulltwice(1), 1))"), 0);
  EXPECT_EQ(host.out, "         3\n");
}

// The interpreter runs the waiting call's instruction again once the line has arrived.
TEST_F(PluginLoader, AFunctionWaitingForInputResumesWhenTheLineArrives) {
  ASSERT_EQ(Load(kDir + "/good/simple.so", true), 0);
  InputHook input;
  ZIAXFnStruct rows[2];
  ASSERT_EQ(input.Install(ctx, rows), 0);
  const std::string text = "x = simpleask('name?'); disp(x)";
  int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
  ASSERT_EQ(code, ZIA_COME_BACK);
  // ZIA_COME_BACK means there is more to run, so the loop drives the interpreter until it stops
  // for another reason, here the missing input line.
  while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
  EXPECT_EQ(code, ZIA_WAIT_INPUT);
  EXPECT_EQ(host.out, "");
  input.line = "Ada\n";
  while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
  EXPECT_EQ(code, 0) << host.err;
  // `disp` ends its output with a newline of its own, so a single one here shows that the line's
  // newline did not become part of `x`.
  EXPECT_EQ(host.out, "Ada\n");
}

TEST_F(PluginLoader, ApiTableHoldsTheEngineFunctions) {
  // Every slot but the unset one holds a function; the loader refreshes slots bound after creation.
  ASSERT_EQ(Load(kDir + "/good/full.so", true), 0);
  // The comparison works both ways: the unset slot must be null and every other slot must not be.
  for (int64_t k = 0; k < ZIA_API_SLOT_COUNT; ++k)
    EXPECT_EQ(ctx->api.slot[k] == nullptr, k == ZIA_API_SLOT_UNSET) << k;
  const int64_t available[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 23, 64, 74, 76, 110, 111, 116, 117, 119, 128};
  for (int64_t k : available) EXPECT_TRUE(ZIAApiSlotAvailable(ctx, k)) << k;
  const int64_t missing[] = {3, 75, 129, 131};
  for (int64_t k : missing) EXPECT_FALSE(ZIAApiSlotAvailable(ctx, k)) << k;
  // Slot 3 is reported as unavailable although it is not null: it holds a function that returns
  // the undefined-function code, so a null check alone cannot tell whether a slot is usable.
  EXPECT_EQ(reinterpret_cast<int (*)()>(ctx->api.slot[3])(), ZIA_ERR_UNDEF_FUN);
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(ctx->api.slot[0])(), ZIA_GetVersionString());
}

}  // namespace
