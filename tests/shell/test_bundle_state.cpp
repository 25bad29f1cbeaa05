// The bundle built from source: its state restores into a fresh runtime started like the application's, and
// the main sample's figure is painted through the Qt back end with the curve and the red point where the
// document's formula puts them; setting the amplitude as the drag handler does re-makes the curve, and undo
// brings both back.
#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_names.h"
#include "runtime/tv_restore.h"
#include "runtime/tv_special.h"
#include "runtime/tv_varstore.h"
#include "shell/base_bundle.h"
#include "shell/qt_paint.h"
#include "shell/state_reader.h"

namespace {

// The built bundle is where the shell looks without options: beside the folder of its executables.
TEST(BuiltBundle, TheShellFindsItWithItsStateInfoSamplesAndFolders) {
  TVBundle bundle;
  QString error;
  ASSERT_TRUE(TVFindBundle(TVStartOptions{}, QStringLiteral(TV_BUNDLE_DIR "/../bin"), bundle, error))
      << error.toStdString();
  EXPECT_EQ(bundle.root, QDir::cleanPath(QStringLiteral(TV_BUNDLE_DIR)));
  EXPECT_EQ(TVStatePath(TVStartOptions{}, bundle), bundle.statePath());
  EXPECT_TRUE(QFileInfo(bundle.statePath()).isFile());
  const TVBundleInfo info = TVReadBundleInfo(bundle);
  EXPECT_EQ(info.version, QStringLiteral("0.1"));
  EXPECT_FALSE(info.copyright.isEmpty());
  for (const char* sample : {"oscillation.tv", "values.tv"})
    EXPECT_TRUE(QFileInfo(bundle.documentsDir() + QLatin1Char('/') + QLatin1String(sample)).isFile()) << sample;
  EXPECT_TRUE(QFileInfo(bundle.libDir()).isDir());
  EXPECT_TRUE(QFileInfo(bundle.extensionsDir()).isDir());
  EXPECT_TRUE(TVExtensionFilesIn(bundle.extensionsDir()).isEmpty());
  EXPECT_TRUE(QFileInfo(bundle.includeDir() + QStringLiteral("/engine/zia_registry.h")).isFile());
}

constexpr int kWidth = 640, kHeight = 480;
constexpr double kZeta = 0.2;

// The sample's curve, worked out here: y = a exp(-zeta t) cos(sqrt(1 - zeta^2) t).
double Damped(double t, double a) { return a * std::exp(-kZeta * t) * std::cos(std::sqrt(1 - kZeta * kZeta) * t); }

struct BundleState : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(4 << 20), 0);
    std::FILE* f = std::fopen(TV_BUNDLE_DIR "/Resources/state", "rb");
    ASSERT_NE(f, nullptr) << "the build writes " TV_BUNDLE_DIR "/Resources/state";
    TVStateStream stream;
    ASSERT_TRUE(TVAttachStateStream(f, &stream));
    const int code = TV_RestoreAll(&b.tv, nullptr, nullptr, nullptr, &zrestoreCB, &zseekCB, &stream, nullptr, nullptr);
    std::fclose(f);
    ASSERT_EQ(code, 0) << b.host.err;
    ASSERT_EQ(b.tv->instanceCount, 1);
    id = TVInstanceSlot(b.tv, 0)->id;
    TV_SetDrawingArea(&b.tv, id, 0, kWidth, kHeight, 0);
    ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  }

  TVVariableMgr* vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  int64_t Var(const char* name) {
    int64_t varId = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), name, -1, &varId);
    return varId;
  }
  // The variable's elements in the current frame (empty when undefined).
  std::vector<double> Value(const char* name) {
    if (!TVV_IsVariableDefined(vars(), id, 0, Var(name))) return {};
    ZIAContext* e = b.engine();
    EXPECT_EQ(TVPushTVVar(b.tv, id, 0, Var(name)), 0);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    std::vector<double> v;
    if (ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im) == 0) v.assign(re, re + rows * cols);
    ZIA_RemoveObjects(e, 0, 1);
    return v;
  }

  QImage Paint() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TVQtDrawState state;
    TVQtInitDrawState(state);
    TVPlotCallbacks callbacks;
    TVQtSetDrawCallbacks(&callbacks, 8, 8);
    QPainter painter(&image);
    TVQtBeginPaint(state, &painter, kHeight);
    TV_SetPlotCallbacks(b.tv, &callbacks);
    TV_SetPlotUserData(b.tv, &state);
    TV_DrawSubPlots(b.tv, id, true);
    TV_SetPlotCallbacks(b.tv, nullptr);
    TV_SetPlotUserData(b.tv, nullptr);
    TVQtEndPaint(state);
    painter.end();
    return image;
  }

  // Pixel of a data point (rows grow downwards; drawing units have y up).
  void ToPixel(double x, double y, double* px, double* py) {
    const TVScale& s = TVGetInstance(b.tv, id)->subplots[0].scale;
    double dx = 0, dy = 0;
    TVApplyScale(&s, &x, &y, nullptr, 1, &dx, &dy, nullptr);
    *px = dx;
    *py = kHeight - dy;
  }

  // The sample's figure for amplitude a: the red point at (0, a), the curve through points worked out here,
  // no curve where the formula puts none.
  void ExpectFigure(const QImage& image, double a, const char* what) {
    auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    auto blue = [](const QColor& c) { return c.blue() > 150 && c.red() < 150 && c.green() < 150; };
    auto near = [&](double x, double y, auto test, int radius) {
      double px = 0, py = 0;
      ToPixel(x, y, &px, &py);
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          const int ix = int(std::lround(px)) + dx, iy = int(std::lround(py)) + dy;
          if (ix >= 0 && iy >= 0 && ix < kWidth && iy < kHeight && test(image.pixelColor(ix, iy))) return true;
        }
      return false;
    };
    EXPECT_TRUE(near(0, a, red, 1)) << what << ": the red point at (0, a)";
    EXPECT_FALSE(near(0, -a, red, 3)) << what;
    for (double t : {1.5, 3.0, 6.2, 9.4, 12.6, 17.0}) EXPECT_TRUE(near(t, Damped(t, a), blue, 2)) << what << " t=" << t;
    // Between the first trough and the second peak, far from the curve.
    EXPECT_FALSE(near(4.5, Damped(4.5, a) + 0.3 * a, blue, 2)) << what;
    EXPECT_FALSE(near(4.5, Damped(4.5, a) - 0.3 * a, blue, 2)) << what;
  }

  // The curve variable against the formula: 10,000 points of t in [0, 20].
  void ExpectCurve(double a, const char* what) {
    const std::vector<double> t = Value("t"), y = Value("y");
    ASSERT_EQ(t.size(), 10000u) << what;
    ASSERT_EQ(y.size(), 10000u) << what;
    EXPECT_EQ(t.front(), 0);
    EXPECT_NEAR(t.back(), 20, 1e-12);
    for (size_t k : {size_t(0), size_t(1), size_t(2500), size_t(4999), size_t(9999)})
      EXPECT_NEAR(y[k], Damped(t[k], a), 1e-12 * std::max(1.0, std::fabs(a))) << what << " k=" << k;
  }
};

TEST_F(BundleState, TheRestoredFigureShowsTheCurveAndTheRedPoint) {
  EXPECT_EQ(Value("a"), std::vector<double>{1});
  ExpectCurve(1, "restored");
  const QImage image = Paint();
  image.save(QString::fromStdString(
      std::string(TV_PAINT_SHEET_PNG).substr(0, std::string(TV_PAINT_SHEET_PNG).rfind('/') + 1) + "bundle_state.png"));
  ExpectFigure(image, 1, "restored");
}

// What the drag layer will do on the point, short of the hit test and the coordinate conversion: a new undo
// frame, the drag handler with _y1 in the click state, the watch handlers, a rebuild.
TEST_F(BundleState, SettingTheAmplitudeRemakesTheCurveAndUndoBringsBothBack) {
  // The drag handler belongs to the point (element id 1), not to the curve.
  const int64_t figure = TVGetInstance(b.tv, id)->subplots[0].figure;
  int64_t handlers[TV_SUBPLOT_HANDLERS];
  ASSERT_EQ(TVGetFigEntries(b.tv, id, figure, -1, handlers, nullptr, nullptr), 0);
  EXPECT_EQ(handlers[TV_SP_MOUSEDRAG], TV_NO_HANDLER);
  ASSERT_EQ(TVGetFigEntries(b.tv, id, figure, 1, handlers, nullptr, nullptr), 0);
  const int64_t dragHandler = handlers[TV_SP_MOUSEDRAG];
  ASSERT_GE(dragHandler, 0);
  ASSERT_EQ(TVV_CreateNewFrame(vars(), id, 1), 0);
  b.tv->click.subplot = 0;
  b.tv->click.x1 = 0;
  b.tv->click.y1 = 0.5;
  b.tv->click.id = 1;
  b.tv->click.flags = TV_CLICK_X1 | TV_CLICK_Y1;
  TVCallArgs drag;
  drag.instance = id;
  drag.handler = dragHandler;
  drag.eventKind = TV_REC_MOUSEDRAG;
  drag.subplot = 0;
  drag.name = "mousedrag";
  ASSERT_EQ(TVCallFunction(&b.tv, drag), 0) << b.host.err;
  EXPECT_EQ(Value("a"), std::vector<double>{0.5});
  EXPECT_TRUE(Value("y").empty()) << "the curve is made again from the new amplitude";
  b.host.out.clear();
  TVCallWatchHandlers(&b.tv, id);
  EXPECT_EQ(b.host.out, "amplitude 0.5\n");
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  ExpectCurve(0.5, "after the drag");
  ExpectFigure(Paint(), 0.5, "after the drag");

  ASSERT_EQ(TVV_Undo(vars(), id), 0);
  EXPECT_EQ(Value("a"), std::vector<double>{1});
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
  ExpectCurve(1, "after undo");
  ExpectFigure(Paint(), 1, "after undo");
}

}  // namespace
