// Every host reads a document text alike: the same bytes open to the same document in the application (a .tv
// opened as Open State opens it), in tv_writestate's loader and in tv_render_png's figure image.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "bridge_fixture.h"
#include "runtime/tv_instance.h"
#include "tools/tv_figure_image.h"

namespace {

QString TitleIn(TV_struct* tv, int64_t id) {
  const char* text = nullptr;
  int64_t length = 0;
  if (!tv || TV_GetTVTitle(tv, id, &text, &length) != 0) return QStringLiteral("(no title)");
  return QString::fromUtf8(text, qsizetype(length));
}

struct HostTexts : AppFixture {
  QString Write(const QByteArray& bytes) {
    QFile file(dir.filePath(QStringLiteral("doc.tv")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
};

// Titles worked out by hand from the code charts: é is C3 A9 in UTF-8, E9 in Latin-1, 8E in Mac Roman; ü C3 BC
// (FC), ß C3 9F (DF).
TEST_F(HostTexts, EveryHostReadsADocumentTextAlike) {
  const struct {
    const char* what;
    QByteArray head;  // the document's first lines
    const char* title;
  } cases[] = {
      {"a byte-order mark before a comment", "\xEF\xBB\xBF% marked\ntitle \"Marked \xC3\xA9\"\n", "Marked \xC3\xA9"},
      {"a byte-order mark before the first statement", "\xEF\xBB\xBFtitle \"First\"\n", "First"},
      {"a byte-order mark before a declared Latin-1", "\xEF\xBB\xBF% charset=iso-8859-1\ntitle \"Caf\xE9\"\n",
       "Caf\xC3\xA9"},
      {"undeclared Latin-1", "title \"Gr\xFC\xDF" "e\"\n", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"declared Mac Roman", "% charset=macintosh\ntitle \"\x8E\"\n", "\xC3\xA9"},
      {"UTF-8", "title \"Caf\xC3\xA9\"\n", "Caf\xC3\xA9"},
  };
  ASSERT_EQ(Start(BuiltBundle()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray text = c.head + "variable x\ninit x = 1\nfigure \"A\"\ndraw plot(1:3, [x 2 3])\n";
    const QString title = QString::fromUtf8(c.title);

    TVFigureImage figure;  // tv_render_png
    const int drawn = figure.load(text, QStringLiteral("doc.tv"), 64, 48);
    EXPECT_EQ(drawn, 0) << figure.message(drawn).toStdString();
    EXPECT_EQ(TitleIn(figure.runtime(), figure.id()), title);

    std::unique_ptr<TVObjC> writer = TVMakeBridge();  // tv_writestate's loader
    ASSERT_NE(writer, nullptr);
    int64_t id = -1;
    EXPECT_EQ(TVLoadAndInitDocument(writer->getTVPtr(), "doc.tv", text.toStdString(), &id), 0);
    EXPECT_EQ(TitleIn(*writer->getTVPtr(), id), title);

    alerts.clear();  // the application
    EXPECT_EQ(controller->openState(Write(text)), 0);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts[0].informative.toStdString());
    ASSERT_NE(controller->mainWindow(), nullptr);
    EXPECT_EQ(controller->mainWindow()->windowTitle(), title + TVFigWinObjC::kTitleSuffix);
  }
}

}  // namespace
