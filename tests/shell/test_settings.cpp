/*
 * Checks how user settings are loaded from an INI store, corrected and written back, and how the
 * helpers around them convert memory fields, split an extension list and turn an export size into
 * points. The fixture gives every store test an empty temporary folder, so absent keys are really
 * absent. Tests then load either into a default-constructed struct through Loaded(), or into one
 * that already holds values, which shows what a load leaves alone. The plain TEST cases work on
 * structs alone and need no store.
 */
#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include "shell/base_settings.h"

namespace {

// User settings in a temporary config folder.
class SettingsTest : public ::testing::Test {
 protected:
  // The path has to be set before the store is opened, because a QSettings object settles its file
  // location when it is constructed.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    store_ = TVOpenUserSettings();
  }
  QSettings& store() { return *store_; }
  TVUserSettings Loaded() {
    TVUserSettings values;
    TVLoadDefaults(values, store());
    return values;
  }

 private:
  QTemporaryDir dir_;
  // Declared after dir_ and so destroyed before it: QSettings writes pending changes in its
  // destructor, while the folder still exists.
  std::unique_ptr<QSettings> store_;
};

TEST_F(SettingsTest, StoreLivesInTheConfigFolder) {
  store().setValue("Paths", "/x");
  store().sync();
  // Only the tail is compared, since the temporary folder has a different name on each run.
  EXPECT_TRUE(store().fileName().endsWith("/Tarvolin/Tarvolin.ini")) << store().fileName().toStdString();
  EXPECT_EQ(store().format(), QSettings::IniFormat);
}

TEST_F(SettingsTest, AbsentKeysGiveTheirValues) {
  const TVUserSettings v = Loaded();
  // 8 MiB and 64 MiB, the same values the limits table below expects for absent sizes.
  EXPECT_EQ(v.memMin, 8388608);
  EXPECT_EQ(v.memMax, 67108864);
  EXPECT_TRUE(v.extDisplayMsg);
  EXPECT_TRUE(v.extPathApp);
  EXPECT_FALSE(v.extPathUser);    // plug-ins from the bundle only by default
  EXPECT_FALSE(v.extPathSystem);
  EXPECT_FALSE(v.extPathOther);
  EXPECT_TRUE(v.pathApp);
  EXPECT_TRUE(v.paths.isEmpty());
  EXPECT_TRUE(v.cmdUseColors);
  EXPECT_EQ(v.figFont.size, 10);
  EXPECT_EQ(v.epsWidth, 400);
  EXPECT_EQ(v.epsHeight, 300);
  EXPECT_EQ(v.epsUnit, 10);
  EXPECT_EQ(v.epsFontSize, 9);
  EXPECT_FALSE(v.tvWarnings);
  EXPECT_TRUE(v.optimization && v.mouseDragRateLimit && v.discardAssert);
  EXPECT_FALSE(v.ignorePrivate || v.sandboxMode || v.restoreFigSize);
}

TEST_F(SettingsTest, RegisteredDefaultsAreAlwaysPresent) {
  TVUserSettings v;
  // The first two fields start at the opposite of their registered defaults, so the expectations
  // hold only if the load overwrites them.
  v.thickLines = true;
  v.figHilight = false;
  v.optimization = false;  // not registered: an absent key leaves it
  TVLoadDefaults(v, store());
  EXPECT_FALSE(v.thickLines);
  EXPECT_TRUE(v.figHilight);
  EXPECT_FALSE(v.optimization);
}

TEST_F(SettingsTest, MemorySizesReadWithinTheirLimits) {
  const int64_t MiB = 1048576, GiB = 1024 * MiB;
  // Sizes are held between 8 MiB and 64 GiB, and a maximum below the minimum is raised to it: a
  // minimum of 128 MiB with no maximum lifts the default 64 MiB to 128 MiB. Text that is no number
  // counts as absent, so "-" gives a maximum of 64 MiB, whereas -5 is a number and is raised to 8
  // MiB.
  const struct {
    const char* name;
    QVariant memMin, memMax;  // invalid: absent
    int64_t expectedMin, expectedMax;
  } cases[] = {
      {"too small a minimum", qlonglong{1000000}, QVariant(), 8 * MiB, 64 * MiB},
      {"maximum below the minimum", qlonglong{32 * MiB}, qlonglong{16 * MiB}, 32 * MiB, 32 * MiB},
      {"both above 64 GiB", qlonglong{100 * GiB}, qlonglong{200 * GiB}, 64 * GiB, 64 * GiB},
      {"64-bit sizes kept", qlonglong{5 * GiB}, qlonglong{40 * GiB}, 5 * GiB, 40 * GiB},
      {"only a minimum above the default maximum", qlonglong{128 * MiB}, QVariant(), 128 * MiB, 128 * MiB},
      {"not a number", QString("lots"), QString("-"), 8 * MiB, 64 * MiB},
      {"negative", qlonglong{-5}, qlonglong{-5}, 8 * MiB, 8 * MiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a case with an absent maximum would read the one stored by the case before.
    store().clear();
    if (c.memMin.isValid()) store().setValue("MemMin", c.memMin);
    if (c.memMax.isValid()) store().setValue("MemMax", c.memMax);
    const TVUserSettings v = Loaded();
    EXPECT_EQ(v.memMin, c.expectedMin);
    EXPECT_EQ(v.memMax, c.expectedMax);
  }
}

TEST(MemoryFields, CorrectedAndShownInMiB) {
  // The fields are in MiB, the results in bytes, and the shown values are the corrected ones:
  // 100000 MiB becomes 65536, which is 64 GiB. INT64_MAX would overflow if it were multiplied by
  // 1048576 before being limited.
  const struct {
    int64_t minMiB, maxMiB;
    int64_t memMin, memMax, shownMin, shownMax;
  } cases[] = {
      {64, 100000, 64 * 1048576LL, 65536 * 1048576LL, 64, 65536},
      {1, 2, 8388608, 8388608, 8, 8},
      {16, 8, 16 * 1048576LL, 16 * 1048576LL, 16, 16},
      {200000, 300000, 65536 * 1048576LL, 65536 * 1048576LL, 65536, 65536},
      {-3, INT64_MAX, 8388608, 65536 * 1048576LL, 8, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minMiB) + " " + std::to_string(c.maxMiB));
    const TVMemoryFields f = TVMemoryFromFields(c.minMiB, c.maxMiB);
    EXPECT_EQ(f.memMin, c.memMin);
    EXPECT_EQ(f.memMax, c.memMax);
    EXPECT_EQ(f.shownMinMiB, c.shownMin);
    EXPECT_EQ(f.shownMaxMiB, c.shownMax);
  }
  TVUserSettings v;
  // These arguments are bytes, not MiB, so both lie far below the minimum and end at 8 MiB.
  TVSetMemMinMax(v, 1000, 10);
  EXPECT_EQ(v.memMin, 8388608);
  EXPECT_EQ(v.memMax, 8388608);
}

TEST_F(SettingsTest, StoreWritesOnlyItsOwnKeys) {
  TVUserSettings v;
  TVStoreDefaults(v, store());
  QStringList keys = store().allKeys();
  // Sorting makes the comparison independent of the store's key order; the expected list is
  // case-sensitive, so "EPSWidth" precedes "ExtDisplayMsg".
  keys.sort();
  const QStringList expected = {"DiscardAssert", "EPSFontSize", "EPSHeight", "EPSUnit", "EPSWidth",
                                "ExtDisplayMsg", "ExtPathApp", "ExtPathOther", "ExtPathOtherP", "ExtPathSystem",
                                "ExtPathUser", "ExtPaths", "FontFig", "FontSizeFig", "IgnorePrivate",
                                "IntFigHighlight", "MemMax", "MemMin", "MouseDragRateLimit", "Optimization",
                                "PathApp", "Paths", "RestoreFigSize", "SandboxMode", "Startup", "TVFileWarnings",
                                "ThickLines"};
  EXPECT_EQ(keys, expected);
  // Never written: the command and source fonts, CmdUseColors; the display format is not this store's.
  for (const char* key : {"FontCmd", "FontSizeCmd", "FontSrc", "FontSizeSrc", "CmdUseColors", "FormatType"}) {
    EXPECT_FALSE(store().contains(key)) << key;
  }
}

TEST_F(SettingsTest, StoreLeavesOutTheKeysOfMissingWindowParts) {
  TVPanelParts parts;
  parts.memoryFields = parts.extensionTable = parts.pathTable = parts.startupText = false;
  // Stored beforehand to show that a missing path table leaves an existing key as it is, neither
  // overwritten nor removed.
  store().setValue("Paths", "/kept");
  TVStoreDefaults(TVUserSettings{}, store(), parts);
  for (const char* key : {"MemMin", "MemMax", "ExtPaths", "PathApp", "Startup"}) {
    EXPECT_FALSE(store().contains(key)) << key;
  }
  EXPECT_EQ(store().value("Paths").toString(), "/kept");
}

TEST_F(SettingsTest, StoreAndLoadRoundTrip) {
  TVUserSettings v;
  // Both sizes exceed a signed 32-bit integer, and they lie in order within the limits, so the
  // load has nothing to correct.
  v.memMin = 3LL << 30;
  v.memMax = 7LL << 30;
  v.extDisplayMsg = false;
  v.extPathUser = v.extPathSystem = v.extPathOther = true;
  v.extPathApp = false;
  v.extPathOtherP = "/opt/ext";
  v.extPaths = "/a.so;/b.so";
  // The separator and the file URL must come back unchanged, as the list is compared as one
  // string.
  v.paths = "/lib1;file:///lib2";
  v.pathApp = false;
  v.startup = "disp(1)";
  // The fraction tells truncation from rounding: 13.75 comes back as 13, where rounding would give
  // 14.
  v.figFont = {"DejaVu Serif", 13.75};
  v.thickLines = true;
  v.figHilight = false;
  v.epsWidth = 12.5;
  v.epsHeight = 7.25;
  v.epsUnit = 2;
  v.epsFontSize = 11.5;
  v.tvWarnings = v.ignorePrivate = v.sandboxMode = v.restoreFigSize = true;
  v.optimization = v.mouseDragRateLimit = v.discardAssert = false;
  TVStoreDefaults(v, store());
  store().sync();
  const TVUserSettings r = Loaded();
  EXPECT_EQ(r.memMin, v.memMin);
  EXPECT_EQ(r.memMax, v.memMax);
  EXPECT_EQ(r.extDisplayMsg, false);
  EXPECT_TRUE(r.extPathUser && r.extPathSystem && r.extPathOther);
  EXPECT_FALSE(r.extPathApp);
  EXPECT_EQ(r.extPathOtherP, v.extPathOtherP);
  EXPECT_EQ(r.extPaths, v.extPaths);
  EXPECT_EQ(r.paths, v.paths);
  EXPECT_FALSE(r.pathApp);
  EXPECT_EQ(r.startup, v.startup);
  EXPECT_EQ(r.figFont.family, "DejaVu Serif");
  EXPECT_EQ(r.figFont.size, 13);  // stored as a whole number of points
  EXPECT_TRUE(r.thickLines);
  EXPECT_FALSE(r.figHilight);
  EXPECT_EQ(r.epsWidth, 12.5);
  EXPECT_EQ(r.epsHeight, 7.25);
  EXPECT_EQ(r.epsUnit, 2);
  EXPECT_EQ(r.epsFontSize, 11.5);
  EXPECT_TRUE(r.tvWarnings && r.ignorePrivate && r.sandboxMode && r.restoreFigSize);
  EXPECT_FALSE(r.optimization || r.mouseDragRateLimit || r.discardAssert);
}

TEST_F(SettingsTest, FontsReadOnlyWhenTheirNameIsPresentAndInstalled) {
  store().setValue("FontSizeCmd", 14);  // without FontCmd: ignored
  store().setValue("FontFig", "Installed");
  store().setValue("FontSizeFig", 15);
  store().setValue("FontSrc", "Missing");
  store().setValue("FontSizeSrc", 16);
  TVUserSettings v;
  // Preset so that the refused "Missing" font can be seen to leave both name and size alone;
  // taking only the size would give 16.
  v.srcFont = {"Mono", 10};
  // The predicate stands in for the installed fonts, which keeps the result independent of the
  // machine.
  TVLoadDefaults(v, store(), [](const QString& family) { return family != "Missing"; });
  EXPECT_EQ(v.cmdFont.family, "");
  EXPECT_EQ(v.cmdFont.size, 10);
  EXPECT_EQ(v.figFont.family, "Installed");
  EXPECT_EQ(v.figFont.size, 15);
  EXPECT_EQ(v.srcFont.family, "Mono");
  EXPECT_EQ(v.srcFont.size, 10);
}

TEST(ExtPaths, ListEndsAtTheFirstEmptyPart) {
  TVUserSettings v;
  // Access by index still reaches "b.so" behind the empty part, while the list stops before it. An
  // index outside the list also gives an empty string, so an empty answer alone doesn't tell a gap
  // from the end.
  v.extPaths = "a.so;;b.so";
  EXPECT_EQ(TVExtPath(v, 0), "a.so");
  EXPECT_EQ(TVExtPath(v, 1), "");
  EXPECT_EQ(TVExtPath(v, 2), "b.so");
  EXPECT_EQ(TVExtPath(v, 3), "");
  EXPECT_EQ(TVExtPath(v, -1), "");
  EXPECT_EQ(TVExtPathList(v), QStringList{"a.so"});
  v.extPaths = "";
  EXPECT_TRUE(TVExtPathList(v).isEmpty());
}

TEST(ExportSize, ConvertedToPoints) {
  // An inch is 72 points and a pica 12, so 25.4 mm gives 72 and 6 picas give 72.
  const struct {
    int32_t unit;
    double width, height;
    double expectedWidth, expectedHeight;
  } cases[] = {
      {12, 10, 5, 720, 360},          // inches
      {1, 25.4, 50.8, 72, 144},       // millimetres
      {2, 2.54, 1.27, 72, 36},        // centimetres
      {11, 6, 0.5, 72, 6},            // picas
      {10, 400, 300, 400, 300},       // points
      {99, 400, 300, 400, 300},       // any other tag: points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    TVUserSettings v;
    v.epsUnit = c.unit;
    v.epsWidth = c.width;
    v.epsHeight = c.height;
    v.epsFontSize = 7.5;
    const TVExportSize s = TVGetEPSInPoints(v);
    // A tolerance is needed because 25.4 and 2.54 have no exact binary value; the font size is
    // already in points and must pass through unchanged.
    EXPECT_NEAR(s.width, c.expectedWidth, 1e-9);
    EXPECT_NEAR(s.height, c.expectedHeight, 1e-9);
    EXPECT_EQ(s.fontSize, 7.5);
  }
}

}  // namespace
