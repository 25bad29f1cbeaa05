// The figure view's information sheet (the document's title, version and help texts; editing and storing
// them), printing (onto a PDF printer) and copying (the figure on the clipboard as PDF and as an image).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "fig_fixture.h"
#include "runtime/tv_layout.h"
#include "shell/fig_info.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"

namespace {

// The area the documents are loaded with. The copy test measures against the view's own width and
// height, not against these.
constexpr int kW = 200, kH = 150;

// The sheet tests look for these title, version and help strings, and the copy test counts the
// pixels of the red diagonal, so a change here has to be carried over to them.
const char* const kDoc =
    "title \"Damping\"\n"
    "version {@ Version 2.5\n@}\n"
    "help {@ Drag the pole.\n@}\n"
    "figure \"F\"\n"
    "draw plot([0 10], [0 10], '_r')\n";

// The bound table is not part of the document, so TearDown binds an empty one; otherwise the next
// test would inherit the runtime's entries.
struct InfoTest : ::testing::Test {
  FigDocument doc;
  void SetUp() override {
    TVFigBindForwarders(TVFigRuntimeForwarders());
    // A fatal failure in SetUp keeps the test body from running, so the tests use doc.bridge and
    // doc.id unchecked.
    ASSERT_EQ(doc.load(kDoc, "info.tv", kW, kH), 0) << doc.output.toStdString();
  }
  void TearDown() override { TVFigBindForwarders(TVFigForwarders{}); }
};

TEST_F(InfoTest, TheWindowsSheetShowsTheTextsReadOnly) {
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  ASSERT_TRUE(window.infoAction()->isEnabled());
  EXPECT_EQ(window.info(), 0);
  TVFigInfoSheet* sheet = window.figView()->infoSheet();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->readOnly());
  EXPECT_EQ(sheet->titleField()->text(), "Damping");
  // Outside an edit the view holds rendered text, so only a fragment is looked for; during an edit
  // it is compared whole with the raw text.
  EXPECT_TRUE(sheet->textView(TVFigInfoSheet::kAbout)->toPlainText().contains("Version 2.5"));
  EXPECT_TRUE(sheet->textView(TVFigInfoSheet::kHelp)->toPlainText().contains("Drag the pole."));
  for (int part : {TVFigInfoSheet::kAbout, TVFigInfoSheet::kHelp}) {
    EXPECT_FALSE(sheet->editButton(part)->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->cancelButton(part)->isVisibleTo(sheet));
  }
  // Editing is refused; OK closes.
  sheet->edit(TVFigInfoSheet::kAbout);
  EXPECT_FALSE(sheet->editing(TVFigInfoSheet::kAbout));
  sheet->okButton(TVFigInfoSheet::kAbout)->click();
  EXPECT_FALSE(sheet->isVisible());
  // Tag 2 opens the Help tab, tag 1 the About tab.
  window.figView()->showTVFileInfo(TVFigInfoSheet::kHelp);
  // Tags count from 1 and tabs from 0: kHelp, tag 2, is index 1, and kAbout, tag 1, is index 0.
  EXPECT_EQ(sheet->tabs()->currentIndex(), 1);
  sheet->closeSheet(0);
  window.figView()->showTVFileInfo(TVFigInfoSheet::kAbout);
  EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
  sheet->closeSheet(0);
}

TEST_F(InfoTest, EditingStoresOrDropsTheTexts) {
  // A bare view with no window around it: the test hands over the bridge and the instance itself,
  // and this sheet accepts edits.
  TVFigViewObjC view;
  view.setTv(doc.bridge.get());
  view.setInstanceId(doc.id);
  TVFigInfoSheet* sheet = view.infoSheet();
  QString shownTitle;
  // Keeps the title it is given, so the test can tell that storing a new title also reports it.
  sheet->setTitleHandler([&](const QString& title) { shownTitle = title; });
  view.showTVFileInfo(TVFigInfoSheet::kAbout);
  const int about = TVFigInfoSheet::kAbout, help = TVFigInfoSheet::kHelp;

  // About: the title becomes editable and the version shows as written; OK stores both.
  sheet->edit(about);
  EXPECT_TRUE(sheet->editing(about));
  EXPECT_FALSE(sheet->titleField()->isReadOnly());
  EXPECT_EQ(sheet->textView(about)->toPlainText(), doc.bridge->rawVersion(doc.id));
  EXPECT_FALSE(sheet->editButton(about)->isEnabled());
  EXPECT_TRUE(sheet->cancelButton(about)->isEnabled());
  sheet->titleField()->setText("Poles");
  sheet->textView(about)->setPlainText("Version 3\n");
  EXPECT_EQ(sheet->closeSheet(about), 0);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(doc.bridge->title(doc.id), "Poles");
  // The trailing newline has to come back too: the text is stored exactly as typed.
  EXPECT_EQ(doc.bridge->rawVersion(doc.id), "Version 3\n");
  EXPECT_EQ(shownTitle, "Poles");
  EXPECT_FALSE(sheet->editing(about));
  EXPECT_TRUE(sheet->titleField()->isReadOnly());
  EXPECT_TRUE(sheet->textView(about)->toPlainText().contains("Version 3"));
  EXPECT_TRUE(sheet->editButton(about)->isEnabled());
  EXPECT_FALSE(sheet->cancelButton(about)->isEnabled());

  // Help: Cancel leaves the text as it was and shows it rendered again.
  const QString before = doc.bridge->rawHelp(doc.id);
  sheet->edit(help);
  sheet->textView(help)->setPlainText("Gone");
  sheet->cancelButton(help)->click();
  EXPECT_EQ(doc.bridge->rawHelp(doc.id), before);
  EXPECT_FALSE(sheet->editing(help));
  EXPECT_TRUE(sheet->textView(help)->toPlainText().contains("Drag the pole."));
  // Help confirmed by its own OK.
  sheet->edit(help);
  sheet->textView(help)->setPlainText("Click a pole.\n");
  // The second argument asks for the text to be stored rather than dropped.
  EXPECT_EQ(sheet->endEditing(help, true), 0);
  EXPECT_EQ(doc.bridge->rawHelp(doc.id), "Click a pole.\n");
  // The read-only form ends an edit without storing it.
  sheet->edit(help);
  sheet->textView(help)->setPlainText("Dropped");
  view.setInfoSheetRO();
  EXPECT_FALSE(sheet->editing(help));
  EXPECT_EQ(doc.bridge->rawHelp(doc.id), "Click a pole.\n");
  // This closes the instance, so it comes last: the raw texts can no longer be read through doc.id
  // afterwards.
  view.prepareDiscard();
}

// The numbers of a PDF's first MediaBox.
QList<double> MediaBox(const QByteArray& pdf) {
  const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[([^\\]]*)\\]"));
  // Latin-1 turns each byte into one character, so binary streams in the PDF cannot upset the
  // search.
  const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
  QList<double> out;
  // Without a match the list is empty, which is why callers assert four numbers before indexing.
  if (!m.hasMatch()) return out;
  // "[0 0 595 842]" gives 0, 0, 595, 842: left, bottom, right, top. Skipping empty parts keeps
  // padding inside the brackets from being read as extra zeros.
  for (const QString& part : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.append(part.toDouble());
  return out;
}

TEST_F(InfoTest, PrintingToAPdfFile) {
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  // Runs the event loop so that the window is shown and laid out before its view is printed.
  QTest::qWait(50);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("figure.pdf");
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setPageSize(QPageSize(QPageSize::A4));
  EXPECT_EQ(window.figView()->printTo(printer), 0);
  EXPECT_FALSE(window.figView()->printing());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray pdf = file.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // One A4 page: 595 x 842 points.
  const QList<double> box = MediaBox(pdf);
  ASSERT_EQ(box.size(), 4);
  // A4 is 210 x 297 mm, or 595.28 x 841.89 points at 72 to the inch, hence the tolerance of 1.
  EXPECT_NEAR(box[2], 595, 1);
  EXPECT_NEAR(box[3], 842, 1);
  // The lookahead skips "/Type /Pages", the node of the page tree, which would otherwise be
  // counted as a page.
  const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
  EXPECT_EQ(QString::fromLatin1(pdf).count(page), 1);

  // Nothing is printed for a view without an instance.
  TVFigViewObjC empty;
  EXPECT_EQ(empty.printTo(printer), kTVFigNothingDue);
}

TEST_F(InfoTest, CopyingPutsPdfAndTheImageOnTheClipboard) {
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  QTest::qWait(50);
  TVFigViewObjC* view = window.figView();
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Known content goes in first, so the formats found afterwards must come from copy().
  clipboard->setText("before");
  ASSERT_EQ(view->copy(), 0);
  // The clipboard owns this object, and the pointer is good only until the content is replaced;
  // nothing below writes to the clipboard.
  const QMimeData* data = clipboard->mimeData();
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->hasFormat("application/pdf"));
  const QByteArray pdf = data->data("application/pdf");
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // The page is the view's size in points.
  const QList<double> box = MediaBox(pdf);
  ASSERT_EQ(box.size(), 4);
  // At 96 dots per inch this is 0.75, so a view 200 units wide gives a page of 150 points.
  const double points = 72.0 / view->logicalDpiY();
  EXPECT_NEAR(box[2] - box[0], view->width() * points, 1);
  EXPECT_NEAR(box[3] - box[1], view->height() * points, 1);
  // The image is what the view shows.
  ASSERT_TRUE(data->hasImage());
  // Both images are brought to one format without alpha, so that pixel() values differ only where
  // the colours do.
  const QImage copied = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32);
  const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(copied.size(), shown.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) differing += copied.pixel(x, y) != shown.pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The red line is in it.
  int red = 0;
  for (int y = 0; y < copied.height(); ++y)
    for (int x = 0; x < copied.width(); ++x) {
      const QColor c = copied.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
  // Two blank images would also match pixel for pixel; this makes sure that the plot was drawn.
  EXPECT_GT(red, 20);
}

// A print leaves the selection out; the copy shows it, as the screen does.
TEST(FigurePrinting, SelectionRectanglesAreNotPrinted) {
  TVFigBindForwarders(TVFigRuntimeForwarders());
  FigDocument doc;
  ASSERT_EQ(doc.load("menu \"Select\" tvselect(1)\n"
                     "figure \"F\"\ndraw plot([0 10], [0 10], '_r')\n",
                     "select.tv", kW, kH),
            0)
      << doc.output.toStdString();
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  QTest::qWait(50);
  TVFigViewObjC* view = window.figView();
  auto render = [&](bool printing) {
    // A new QImage has uninitialised pixels, so the comparisons below rely on renderFigure
    // painting the whole area.
    QImage image(view->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_EQ(view->renderFigure(painter, printing), 0);
    return image;
  };
  const QImage plain = render(false);
  // With nothing selected both modes agree, so a later difference between them comes from the
  // selection.
  EXPECT_EQ(render(true), plain);
  const QList<QAction*> entries = window.docMenus()->menus().first()->actions();
  ASSERT_EQ(entries.size(), 1);
  // The entry's data carries the number by which execMenuEntry finds the command to run, here
  // tvselect(1).
  ASSERT_EQ(window.docMenus()->execMenuEntry(entries[0]->data().toLongLong()), 0);
  ASSERT_EQ(TV_GetSelectedSubPlot(doc.tv(), doc.id), 0);
  EXPECT_NE(render(false), plain);
  // Checked while the selection still exists: the printed form must equal the picture taken before
  // it was made.
  EXPECT_EQ(render(true), plain);
  EXPECT_FALSE(view->printing());
  TVFigBindForwarders(TVFigForwarders{});
}

}  // namespace
