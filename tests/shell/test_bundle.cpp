/*
 * Checks how the shell finds its bundle, reads Info.ini, builds search paths and lists plug-in
 * files. The fixture builds a small install on disk anew for each of its tests, and its lookup
 * hands them a TVBundle from which the expected paths follow. Several tests rename, add or delete
 * folders between calls, so the order of statements within them matters. The start option and
 * local search path tests work on strings alone.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "shell/base_bundle.h"

namespace {

// A temporary install: bin/ beside bundle/Resources with its folders and Info.ini.
class BundleTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on the whole tree
  // being present.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path();
    QDir d(root_);
    ASSERT_TRUE(d.mkpath("bin"));
    for (const char* sub : {"Extensions", "TV_files", "Lib", "include"}) {
      ASSERT_TRUE(d.mkpath(QStringLiteral("bundle/Resources/") + sub));
    }
    Write("bundle/Resources/Info.ini",
          "[General]\nCFBundleShortVersionString=2.4.1\nNSHumanReadableCopyright=\"(c) Someone, 2026\"\n");
    Write("bundle/Resources/state", "state");
  }
  // The parent folder must exist already, since opening a file creates none. ASSERT needs a void
  // function and returns from this one only; the caller goes on. The bytes are flushed when f is
  // destroyed.
  void Write(const QString& relative, const QByteArray& bytes) {
    QFile f(root_ + "/" + relative);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // EXPECT is used because ASSERT cannot return from a function with a result; after a failed
  // lookup the caller still gets a bundle.
  TVBundle Found() {
    TVBundle bundle;
    QString error;
    EXPECT_TRUE(TVFindBundle(TVStartOptions{}, root_ + "/bin", bundle, error)) << error.toStdString();
    return bundle;
  }
  QString Bundle() const { return QDir::cleanPath(root_ + "/bundle"); }

  // Deletes the tree when the fixture is destroyed, so changes made by one test do not reach the
  // next.
  QTemporaryDir dir_;
  QString root_;
};

TEST(StartOptions, BundleAndState) {
  TVStartOptions o = TVParseStartOptions({"tarvolin"});
  EXPECT_TRUE(o.bundleDir.isEmpty() && o.statePath.isEmpty() && o.error.isEmpty());
  // The plain argument between the two options neither stops the parsing nor counts as an error.
  o = TVParseStartOptions({"tarvolin", "--bundle", "/b", "doc", "--state", "s.bin"});
  EXPECT_EQ(o.bundleDir, "/b");
  EXPECT_EQ(o.statePath, "s.bin");
  EXPECT_TRUE(o.error.isEmpty());
  o = TVParseStartOptions({"tarvolin", "--state"});
  EXPECT_EQ(o.error, "--state needs a path");
  // An empty path is refused just like a missing one.
  o = TVParseStartOptions({"tarvolin", "--bundle", ""});
  EXPECT_EQ(o.error, "--bundle needs a path");
}

TEST_F(BundleTest, FoundBesideTheExecutableOrFromTheCommandLine) {
  const TVBundle beside = Found();
  EXPECT_EQ(beside.root, Bundle());
  EXPECT_EQ(beside.statePath(), Bundle() + "/Resources/state");
  EXPECT_EQ(beside.extensionsDir(), Bundle() + "/Resources/Extensions");
  EXPECT_EQ(beside.includeDir(), Bundle() + "/Resources/include");

  // Moved elsewhere and named with --bundle: the folder is relocatable.
  ASSERT_TRUE(QDir(root_).rename("bundle", "moved"));
  TVBundle bundle;
  QString error;
  EXPECT_FALSE(TVFindBundle(TVStartOptions{}, root_ + "/bin", bundle, error));
  EXPECT_TRUE(error.startsWith("no application bundle at ")) << error.toStdString();
  // The ".." and the trailing slash check that the root comes back in its clean form.
  const TVStartOptions options = TVParseStartOptions({"tarvolin", "--bundle", root_ + "/bin/../moved/"});
  // No bundle lies beside "/nowhere", so only the option can lead to this one.
  ASSERT_TRUE(TVFindBundle(options, "/nowhere", bundle, error)) << error.toStdString();
  EXPECT_EQ(bundle.root, QDir::cleanPath(root_ + "/moved"));
  EXPECT_EQ(TVStatePath(options, bundle), bundle.root + "/Resources/state");
  // An installed tree: bin/ beside share/tarvolin/bundle.
  ASSERT_TRUE(QDir(root_).mkpath("share/tarvolin"));
  ASSERT_TRUE(QDir(root_).rename("moved", "share/tarvolin/bundle"));
  ASSERT_TRUE(TVFindBundle(TVStartOptions{}, root_ + "/bin", bundle, error)) << error.toStdString();
  EXPECT_EQ(bundle.root, QDir::cleanPath(root_ + "/share/tarvolin/bundle"));
  // The build's folder comes first.
  ASSERT_TRUE(QDir(root_).mkpath("bundle/Resources"));
  // Both places now hold a bundle; a bare Resources folder, without state or Info.ini, is enough
  // to be chosen.
  ASSERT_TRUE(TVFindBundle(TVStartOptions{}, root_ + "/bin", bundle, error));
  EXPECT_EQ(bundle.root, Bundle());
  // --state names another state.
  const TVStartOptions withState = TVParseStartOptions({"tarvolin", "--state", root_ + "/other.state"});
  EXPECT_EQ(TVStatePath(withState, bundle), root_ + "/other.state");
}

TEST_F(BundleTest, InfoGivesVersionAndCopyright) {
  const TVBundleInfo info = TVReadBundleInfo(Found());
  EXPECT_EQ(info.version, "2.4.1");
  EXPECT_EQ(info.copyright, "(c) Someone, 2026");
  // Without Info.ini the bundle is still found, and both texts come back empty.
  QFile::remove(root_ + "/bundle/Resources/Info.ini");
  const TVBundleInfo none = TVReadBundleInfo(Found());
  EXPECT_TRUE(none.version.isEmpty() && none.copyright.isEmpty());
}

TEST_F(BundleTest, SearchPathWithTheBundleFolders) {
  const TVBundle bundle = Found();
  const QString tv = Bundle() + "/Resources/TV_files", lib = Bundle() + "/Resources/Lib";
  TVUserSettings v;
  EXPECT_EQ(TVSettingsSearchPath(v, bundle), tv + ";" + lib);  // no leading ";"
  v.paths = "/mine";
  EXPECT_EQ(TVSettingsSearchPath(v, bundle), "/mine;" + tv + ";" + lib);
  v.pathApp = false;
  EXPECT_EQ(TVSettingsSearchPath(v, bundle), "/mine");
  v.pathApp = true;
  v.paths.clear();
  // A bundle folder that is not on disk is left out of the path, with no stray separator.
  ASSERT_TRUE(QDir(tv).removeRecursively());
  EXPECT_EQ(TVSettingsSearchPath(v, bundle), lib);
}

TEST(LocalSearchPath, RemoteEntriesDroppedWithAWarning) {
  QStringList warnings;
  // Of the seven entries, "/a" and "rel/x" stay as written, the two file: URLs become "/b/c" and
  // "/d", and the empty one vanishes silently. The http and HTTPS entries give one warning each,
  // in list order, whatever the case of the scheme.
  const QString kept =
      TVLocalSearchPath("/a;file:///b/c;http://example.org/lib;;rel/x;HTTPS://h/p;file:/d", warnings);
  EXPECT_EQ(kept, "/a;/b/c;rel/x;/d");
  // Fatal, because the lines below index both warnings.
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_EQ(warnings[0],
            "Library path http://example.org/lib ignored: only local folders and file: URLs are searched");
  EXPECT_TRUE(warnings[1].contains("HTTPS://h/p"));
  testing::internal::CaptureStderr();
  TVPrintWarnings(warnings);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            (warnings[0] + "\n" + warnings[1] + "\n").toStdString());
}

TEST_F(BundleTest, PluginFoldersAndFiles) {
  const TVBundle bundle = Found();
  // Written before a.so, so the expected order shows that the listing is sorted by name.
  Write("bundle/Resources/Extensions/b.so", "");
  Write("bundle/Resources/Extensions/a.so", "");
  Write("bundle/Resources/Extensions/notes.txt", "");
  Write("bundle/Resources/Extensions/c.so.1", "");
  ASSERT_TRUE(QDir(root_).mkpath("bundle/Resources/Extensions/d.so"));  // a folder
  const QString ext = Bundle() + "/Resources/Extensions";
  EXPECT_EQ(TVExtensionFilesIn(ext), (QStringList{ext + "/a.so", ext + "/b.so"}));

  TVUserSettings v;
  EXPECT_EQ(TVExtensionFolders(v, bundle), QStringList{ext});  // the bundle's only, by default
  // The environment belongs to the whole process: it is set before the folders are asked for and
  // unset again before the default location is checked.
  qputenv("XDG_DATA_HOME", (root_ + "/data").toUtf8());
  v.extPathUser = v.extPathSystem = v.extPathOther = true;
  v.extPathOtherP = root_ + "/other";
  // The order is bundle, user, system, other. The user and other folders were never created, so
  // they are listed without a check that they exist.
  EXPECT_EQ(TVExtensionFolders(v, bundle), (QStringList{ext, root_ + "/data/tarvolin/Extensions",
                                                        "/usr/local/lib/tarvolin/extensions", root_ + "/other"}));
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TVUserExtensionsDir(), QDir::homePath() + "/.local/share/tarvolin/Extensions");

  v = TVUserSettings{};
  // Entries are judged by their ending, not by being on disk. The empty entry ends the list here:
  // four.so after it is not taken, and no warning is given.
  v.extPaths = "/x/one.so;/x/two.dylib;/x/three.so;;/x/four.so";
  QStringList warnings;
  EXPECT_EQ(TVExtensionFiles(v, bundle, warnings),
            (QStringList{ext + "/a.so", ext + "/b.so", "/x/one.so", "/x/three.so"}));
  EXPECT_EQ(warnings, QStringList{"Plug-in /x/two.dylib ignored: plug-in files end in .so"});
}

}  // namespace
