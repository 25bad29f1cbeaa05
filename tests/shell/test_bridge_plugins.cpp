// The plug-in policy: which folders and files load, the ownership and permission checks, the names a state
// asks for, and the log on standard error.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bridge_fixture.h"
#include "engine/zia_registry.h"
#include "runtime/zia_stdruntime.h"
#include "shell/base_bundle.h"
#include "shell/base_settings.h"

namespace {

// Tests the plug-in rules at two levels: the ownership and name checks as plain functions on
// made-up values, then real loading through a bridge. The loading tests copy fixture libraries
// into a temporary folder with exact permission bits, load them, and compare the bridge's table of
// loaded files and the captured standard error with what is expected. Captures have to start
// before the load whose log they check.
const QString kFixtures = QStringLiteral(ZIA_PLUGIN_FIXTURE_DIR);

// A counter exported by a loaded fixture library; -1 when it is not loaded.
int Counter(const QString& file, const char* name) {
  // With RTLD_NOLOAD a handle comes back only if the library is already in the process, so asking
  // never loads it. The handle adds a reference, which dlclose below gives back; the value is read
  // before that.
  void* library = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return -1;
  const int* counter = static_cast<const int*>(dlsym(library, name));
  const int value = counter ? *counter : -1;
  dlclose(library);
  return value;
}

TEST(PluginPolicy, OwnershipAndPermissionBits) {
  // The ids are arbitrary, because the check takes owner, mode and user as plain numbers and no
  // file is touched.
  constexpr uint32_t kUser = 1000, kOther = 1001;
  struct Case {
    uint32_t owner, mode;
    bool allowed;
  };
  // A file passes when its owner is the user or root and neither write bit 020 nor 002 is set. So
  // 0775 fails on the group bit and 0757 on the bit for others, even for root's own files, while
  // missing execute bits (0644) do no harm.
  const Case cases[] = {
      {kUser, 0755, true},  {0, 0755, true},       {kUser, 0700, true},  {kUser, 0644, true},
      {kOther, 0755, false}, {kUser, 0775, false}, {kUser, 0757, false}, {0, 0777, false},
      {kUser, 0620, false},  {kUser, 0602, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVPluginOwnershipProblem(c.owner, c.mode, kUser).isEmpty(), c.allowed)
        << c.owner << " " << std::oct << c.mode;
  EXPECT_TRUE(TVPluginOwnershipProblem(0, 0755, 0).isEmpty());
}

TEST(PluginPolicy, NamesMatchOnlySharedLibraries) {
  struct Case {
    const char* file;
    const char* name;
    bool match;
  };
  // The name must equal the part before the first dot and the file must end in ".so": "abc.v2.so"
  // answers to "abc", but "abcd.so" does not, nor does "abc.so" answer to its own full name. An
  // empty name matches nothing.
  const Case cases[] = {
      {"abc.so", "abc", true},   {"abc.v2.so", "abc", true}, {"abcd.so", "abc", false},
      {"ab.so", "abc", false},   {"abc", "abc", false},      {"abc.dylib", "abc", false},
      {"abc.so", "", false},     {"abc.so", "abc.so", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVPluginNameMatches(QString::fromUtf8(c.file), QString::fromUtf8(c.name)), c.match)
        << c.file << " " << c.name;
}

// Gives each test its own temporary folder and bridge, with helpers to lay out folders and
// libraries and to read back what was loaded.
class PluginLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    bridge_ = TVMakeBridge();
    ASSERT_NE(bridge_, nullptr);
  }
  // Drops the bridge, and with it its plug-ins, while the files they came from still exist.
  void TearDown() override { bridge_.reset(); }
  // A folder under the temporary one, with the given mode.
  QString Folder(const QString& name, mode_t mode = 0700) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(QDir().mkpath(path));
    // Set explicitly because the mode mkpath gives depends on the umask, and the policy under test
    // looks at exactly these bits.
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
  }
  // A copy of a fixture library.
  QString Copy(const QString& folder, const QString& name, const char* fixture = "good/simple.so", mode_t mode = 0755) {
    const QString path = folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a name can be used once per folder.
    EXPECT_TRUE(QFile::copy(kFixtures + QLatin1Char('/') + QString::fromUtf8(fixture), path)) << path.toStdString();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
  }
  // Keeps the order of the table, so comparing lists also checks the order of loading.
  QStringList LoadedNames() const {
    QStringList names;
    for (const QString& path : bridge_->extTable()) names.append(QFileInfo(path).fileName());
    return names;
  }
  bool RowExists(const char* name) {
    // Starting at row -1 of module 0 places the search before the first row, so the first one is
    // looked at too.
    int64_t module = 0, row = -1;
    return ZIANextRowNamed(bridge_->getZIAPtr(), name, &module, &row) != nullptr;
  }

  QTemporaryDir dir_;
  std::unique_ptr<TVObjC> bridge_;
};

TEST_F(PluginLoading, AFolderLoadsItsSharedLibrariesByNameAndLogsThem) {
  const QString folder = Folder(QStringLiteral("ext"));
  // Copied before a.so, so the expected order a, b can't come from the order of creation.
  Copy(folder, QStringLiteral("b.so"));
  Copy(folder, QStringLiteral("a.so"), "good/full.so");
  Copy(folder, QStringLiteral(".hidden.so"));
  Copy(folder, QStringLiteral("c.dylib"));
  StreamCapture err(2);
  EXPECT_EQ(bridge_->loadExtensionsInDir(folder), 0);
  const std::string log = err.Finish();
  EXPECT_EQ(LoadedNames(), (QStringList{"a.so", "b.so"}));
  EXPECT_NE(log.find("Loaded plug-in " + (folder + "/a.so").toStdString()), std::string::npos) << log;
  EXPECT_NE(log.find("Loaded plug-in " + (folder + "/b.so").toStdString()), std::string::npos) << log;
  EXPECT_TRUE(RowExists("simpleadd"));
  // Loading again takes nothing twice.
  EXPECT_EQ(bridge_->loadExtensionsInDir(folder), 0);
  // Asking for a loaded file by its path is a success, not an error, and adds no second entry.
  EXPECT_EQ(bridge_->loadExtension(folder + QStringLiteral("/b.so")), 0);
  EXPECT_EQ(LoadedNames().size(), 2);
  bridge_->unloadExtensions();
  EXPECT_TRUE(bridge_->extTable().isEmpty());
  // Unloading must also take away the function rows the libraries had added, not just the table
  // entries.
  EXPECT_FALSE(RowExists("simpleadd"));
}

TEST_F(PluginLoading, WritableOrForeignFilesAndFoldersAreSkippedWithAMessage) {
  const QString folder = Folder(QStringLiteral("ext"));
  Copy(folder, QStringLiteral("group.so"), "good/simple.so", 0775);
  Copy(folder, QStringLiteral("others.so"), "good/simple.so", 0757);
  // Owner write permission isn't needed: 0500 loads.
  Copy(folder, QStringLiteral("fine.so"), "good/simple.so", 0500);
  // A link to a library in a folder others may write to.
  const QString open = Folder(QStringLiteral("open"), 0777);
  // The library itself has mode 0755, so only its folder can be the reason for refusing it.
  // Through the link, it is the folder of the target that is judged, since the link's own folder
  // is acceptable.
  const QString target = Copy(open, QStringLiteral("target.so"));
  ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/linked.so")));
  StreamCapture err(2);
  // Skipping files during a folder scan still returns 0, whereas naming a refused file directly
  // returns 600.
  EXPECT_EQ(bridge_->loadExtensionsInDir(folder), 0);
  EXPECT_EQ(bridge_->loadExtension(folder + QStringLiteral("/group.so")), 600);
  EXPECT_EQ(bridge_->loadExtension(QStringLiteral("relative/x.so")), 600);
  EXPECT_EQ(bridge_->loadExtension(folder + QStringLiteral("/absent.so")), 600);
  // A folder that fails the check is skipped whole, also with 0, so target.so is not loaded from
  // here either.
  EXPECT_EQ(bridge_->loadExtensionsInDir(open), 0);
  const std::string log = err.Finish();
  EXPECT_EQ(LoadedNames(), QStringList{"fine.so"});
  for (const char* expected :
       {"group.so skipped: writable by group or others", "others.so skipped: writable by group or others",
        "linked.so skipped: its folder: writable by group or others", "x.so skipped: not an absolute path",
        "absent.so skipped: not found"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  EXPECT_NE(log.find(open.toStdString() + " skipped: writable by group or others"), std::string::npos) << log;
  // A file owned by another user (only root can hand one over).
  if (::getuid() == 0) {
    // Has the acceptable mode 0755, which leaves the owner as the only ground for refusal.
    const QString foreign = Copy(folder, QStringLiteral("foreign.so"));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4321, 4321), 0);
    StreamCapture err2(2);
    EXPECT_EQ(bridge_->loadExtension(foreign), 600);
    EXPECT_NE(err2.Finish().find("foreign.so skipped: not owned by the user or root"), std::string::npos);
  }
  EXPECT_EQ(LoadedNames(), QStringList{"fine.so"});
}

TEST_F(PluginLoading, AStatesNamesMatchOnlyTheBundlesSharedLibraries) {
  const QString folder = Folder(QStringLiteral("Extensions"));
  for (const char* name : {"abc.so", "abc.v2.so", "abcd.so", "ab.so", "abc"}) Copy(folder, QString::fromUtf8(name));
  const QString elsewhere = Folder(QStringLiteral("elsewhere"));
  Copy(elsewhere, QStringLiteral("zed.so"));
  TVBundleExtensionLoader loader(*bridge_, folder);
  StreamCapture err(2);
  // One name may load several files; here both abc.so and abc.v2.so answer to it.
  EXPECT_TRUE(loader.loadExtensionMatchingName(QStringLiteral("abc")));
  EXPECT_EQ(LoadedNames(), (QStringList{"abc.so", "abc.v2.so"}));
  EXPECT_TRUE(loader.loadExtensionMatchingName(QStringLiteral("abc"))) << "loaded before";
  EXPECT_FALSE(loader.loadExtensionMatchingName(QStringLiteral("zed")));
  // The name is matched against file names in the bundle's folder and is not followed as a path,
  // so zed.so stays out although it exists there.
  EXPECT_FALSE(loader.loadExtensionMatchingName(QStringLiteral("../elsewhere/zed")));
  EXPECT_FALSE(loader.loadExtensionMatchingName(QStringLiteral("")));
  // The single-file form takes the file only when its name matches.
  EXPECT_EQ(bridge_->loadExtension(folder + QStringLiteral("/abcd.so"), QStringLiteral("abc")), 0);
  // Matches and loads. The call before it returned 0 as well without loading anything, so the
  // return value does not tell a mismatch from a load; the table does.
  EXPECT_EQ(bridge_->loadExtension(folder + QStringLiteral("/ab.so"), QStringLiteral("ab")), 0);
  err.Finish();
  EXPECT_EQ(LoadedNames(), (QStringList{"abc.so", "abc.v2.so", "ab.so"}));
  int loaded = -1;
  // The same library loads once its own folder is given, and the last argument receives the number
  // of files taken.
  EXPECT_EQ(bridge_->loadExtensionsInDir(elsewhere, QStringLiteral("zed"), &loaded), 0);
  EXPECT_EQ(loaded, 1);
}

// A scratch runtime checks a file beside the running one: its start leaves the running runtime's host rows and
// open files as they were, and when it goes it unloads only the plug-ins it loaded.
TEST_F(PluginLoading, AScratchRuntimeLeavesTheRunningOnesRowsFilesAndPlugins) {
  const QString folder = Folder(QStringLiteral("ext"));
  // Taken from full.so because that fixture exports the shutdown counter read below; the scratch
  // runtime gets a different library under its own path.
  const QString runningLibrary = Copy(folder, QStringLiteral("running.so"), "good/full.so");
  const QString scratchLibrary = Copy(folder, QStringLiteral("scratch.so"));
  QFile lines(dir_.filePath(QStringLiteral("lines.txt")));
  ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
  lines.write("one\ntwo\n");
  lines.close();
  StreamCapture err(2);
  ASSERT_EQ(bridge_->loadExtension(runningLibrary), 0);
  const int shutdowns = Counter(runningLibrary, "zia_fixture_shutdowns");
  // Counter gives -1 for a library that isn't loaded, which would make the later comparison pass
  // without meaning.
  ASSERT_GE(shutdowns, 0);
  // Reading one line leaves the file position in the middle. The later fgetl must then give "two",
  // which shows that both the handle and its position survived.
  const QString open = QStringLiteral("fd = fopen('%1', 'r'); a = fgetl(fd);").arg(lines.fileName());
  ASSERT_EQ(bridge_->evalCommandLine(open.toUtf8()), 0);
  {
    // Lives only inside these braces, so the checks after them see the state once the scratch
    // runtime has been destroyed as well as started.
    std::unique_ptr<TVObjC> scratch = TVObjC::initScratch(4 << 20, 64 << 20);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->loadExtension(scratchLibrary), 0);
    EXPECT_EQ(scratch->evalCommandLine("x = simpleadd(1, 2);"), 0);
  }
  err.Finish();
  EXPECT_EQ(Counter(runningLibrary, "zia_fixture_shutdowns"), shutdowns) << "the running one's plug-in was shut down";
  // Calls into the running library itself, which would fail had it been unloaded or its rows
  // removed.
  EXPECT_EQ(bridge_->evalExpr(QStringLiteral("fulltwice(21)")).trimmed(), QStringLiteral("42"));
  EXPECT_EQ(bridge_->evalCommandLine("b = fgetl(fd); fclose(fd);"), 0) << "the open file was lost";
  EXPECT_EQ(bridge_->evalExpr(QStringLiteral("b")).trimmed(), QStringLiteral("two"));
  // disp reaches standard output through the host rows, so the captured text shows that they still
  // work.
  StreamCapture out(1);
  EXPECT_EQ(bridge_->evalCommandLine("disp('amplitude 3')"), 0);
  EXPECT_EQ(out.Finish(), "amplitude 3\n") << "the output row was cleared";
  EXPECT_EQ(TVGetHostRows().hookParameter, bridge_.get());
}

// The application's folders: the bundle's by default, the user's, the local and the other folder only when
// the settings enable them; then the listed files.
TEST_F(PluginLoading, TheSettingsChooseTheFolders) {
  const QString root = Folder(QStringLiteral("bundle"));
  Folder(QStringLiteral("bundle/Resources"));
  Copy(Folder(QStringLiteral("bundle/Resources/Extensions")), QStringLiteral("app.so"));
  const QString data = Folder(QStringLiteral("data"));
  Copy(Folder(QStringLiteral("data/tarvolin/Extensions")), QStringLiteral("user.so"));
  const QString other = Folder(QStringLiteral("other"));
  Copy(other, QStringLiteral("other.so"));
  const QString listed = Copy(Folder(QStringLiteral("listed")), QStringLiteral("one.so"));
  // qgetenv gives a null array for an unset variable, which lets the end of the test unset it
  // again instead of leaving it empty.
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  // Moves the user's data folder into the temporary one, so that user.so is found under
  // tarvolin/Extensions and the real home folder plays no part.
  qputenv("XDG_DATA_HOME", data.toUtf8());
  const TVBundle bundle{root};
  struct Case {
    bool app, user, otherOn;
    QString paths;
    QStringList expected;
  };
  // Expected names stand in loading order: bundle, user, other, then listed files. In the last row
  // the paths are split at the semicolon: one.so loads although its folder is not enabled, and
  // notes.txt is only reported as ignored.
  const Case cases[] = {
      {true, false, false, {}, {"app.so"}},
      {false, false, false, {}, {}},
      {true, true, false, {}, {"app.so", "user.so"}},
      {true, true, true, {}, {"app.so", "user.so", "other.so"}},
      {false, false, true, listed + QStringLiteral(";") + other + QStringLiteral("/notes.txt"), {"other.so", "one.so"}},
  };
  for (const Case& c : cases) {
    // The old bridge goes first; the assignment alone would create the new one while the old was
    // still alive. Each row thus starts with no plug-ins loaded.
    bridge_.reset();
    bridge_ = TVMakeBridge();
    // A fresh object each time, so the defaults are checked before the row's values replace them.
    TVUserSettings values;
    EXPECT_TRUE(values.extPathApp) << "the bundle's folder loads by default";
    EXPECT_FALSE(values.extPathUser || values.extPathSystem || values.extPathOther);
    values.extPathApp = c.app;
    values.extPathUser = c.user;
    values.extPathOther = c.otherOn;
    values.extPathOtherP = other;
    values.extPaths = c.paths;
    StreamCapture err(2);
    EXPECT_EQ(bridge_->loadExtensions(values, bundle), 0);
    const std::string log = err.Finish();
    EXPECT_EQ(LoadedNames(), c.expected) << log;
    if (!c.paths.isEmpty()) {
      EXPECT_NE(log.find("notes.txt ignored"), std::string::npos) << log;
    }
  }
  if (savedData.isNull()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", savedData);
}

}  // namespace
