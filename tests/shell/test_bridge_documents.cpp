// The bridge's documents: character-set normalisation and loading, instance queries, expressions and the
// document texts raw and rendered.
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "engine/zia_context.h"
#include "runtime/tv_errors.h"

namespace {

// Drives one bridge per test: document bytes go in through readTVFile, an id comes back, and the
// later calls for titles, texts, data and expressions use that id. The charset table and the
// banner test need no bridge and call static functions of TVObjC. Documents loaded within one test
// stay side by side in its bridge, so the ids and the order of loading matter there, while gtest
// builds a new fixture object for the next test.
class BridgeDocuments : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests use bridge_ without a null
  // check.
  void SetUp() override {
    bridge_ = TVMakeBridge();
    ASSERT_NE(bridge_, nullptr);
  }
  // The path is the same for every document and only the name varies, so a title that falls back
  // to "bare.tv" must come from the name. A failed load is reported but does not stop the test:
  // the caller gets whatever id readTVFile left, starting from -1.
  int64_t Load(const QByteArray& text, const char* name = "doc.tv", bool* isTVD = nullptr) {
    int64_t id = -1;
    const int code = bridge_->readTVFile(&id, QString::fromUtf8(name), QStringLiteral("/docs/doc.tv"), text, isTVD);
    EXPECT_EQ(code, 0) << text.constData();
    return id;
  }
  std::unique_ptr<TVObjC> bridge_;
};

// Expected bytes worked out by hand from the code charts: é C3 A9, € E2 82 AC, ü C3 BC, ß C3 9F, • E2 80 A2.
TEST(BridgeDocumentText, CharsetsAreConvertedAndOtherBytesReadAsLatin1) {
  // The byte arrays are built from C literals and end at the first NUL, so no row can hold a NUL
  // byte.
  struct Case {
    const char* what;
    QByteArray in, out;
  };
  // Byte 80 under the declared iso-8859-1 becomes the euro sign, as in Windows-1252, while
  // undeclared bytes map straight to code points: 82 becomes U+0082, written C2 82. The rejected
  // sequences would decode to U+D800 (ED A0 80), an overlong slash (C0 AF) and U+110000 (F4 90 80
  // 80). Literals are split before "e" because a hex escape would take that letter in as another
  // digit.
  const Case cases[] = {
      {"declared Windows-1252 (iso-8859-1)", "% charset=iso-8859-1\nCaf\xe9 \x80\n",
       "% charset=iso-8859-1\nCaf\xc3\xa9 \xe2\x82\xac\n"},
      {"declared Mac Roman", "// charset=macintosh\n\x8e\xa5\n", "// charset=macintosh\n\xc3\xa9\xe2\x80\xa2\n"},
      {"declaration on the second line", "title \"x\"\n% charset=iso-latin-1\n\xfc\n",
       "title \"x\"\n% charset=iso-latin-1\n\xc3\xbc\n"},
      {"undeclared Latin-1", "title \"Gr\xfc\xdf" "e\"\n", "title \"Gr\xc3\xbc\xc3\x9f" "e\"\n"},
      {"unknown charset, Latin-1 bytes", "% charset=klingon\n\xe9\n", "% charset=klingon\n\xc3\xa9\n"},
      {"UTF-8 kept", "title \"Caf\xc3\xa9\"\n", "title \"Caf\xc3\xa9\"\n"},
      {"declared UTF-8 kept", "% charset=utf-8\n\xe2\x82\xac\n", "% charset=utf-8\n\xe2\x82\xac\n"},
      {"a truncated UTF-8 sequence is Latin-1", "\xe2\x82", "\xc3\xa2\xc2\x82"},
      {"an encoded surrogate is not UTF-8", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
      {"empty", "", ""},
      {"a byte-order mark is dropped", "\xef\xbb\xbftitle \"\xc3\xa9\"\n", "title \"\xc3\xa9\"\n"},
      {"a mark before a declaration: the text after it is converted", "\xef\xbb\xbf% charset=iso-8859-1\n\xe9\n",
       "% charset=iso-8859-1\n\xc3\xa9\n"},
      {"a mark alone", "\xef\xbb\xbf", ""},
      {"a four-byte sequence kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"an overlong form is not UTF-8", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"above U+10FFFF is not UTF-8", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(TVObjC::normalizedDocumentText(c.in), c.out) << c.what;
}

TEST_F(BridgeDocuments, DocumentsWithCharsetsAndLatin1BytesLoad) {
  struct Case {
    QByteArray text;
    const char* title;  // UTF-8
  };
  const Case cases[] = {
      {"% charset=iso-8859-1\ntitle \"Caf\xe9 \x80\"\nvariable v\ninit v = 1\n", "Caf\xc3\xa9 \xe2\x82\xac"},
      {"title \"Gr\xfc\xdf" "e\"\n", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"% charset=macintosh\ntitle \"\x8e\"\n", "\xc3\xa9"},
      {"title \"plain\"\n", "plain"},
  };
  for (const Case& c : cases) {
    // Starts as true so that the false checked below must have been written by readTVFile.
    bool isTVD = true;
    const int64_t id = Load(c.text, "doc.tv", &isTVD);
    // Stops at a failed load, since the title of id -1 would say nothing about the charset.
    ASSERT_GE(id, 0);
    EXPECT_FALSE(isTVD);
    EXPECT_EQ(bridge_->title(id), QString::fromUtf8(c.title));
  }
}

TEST_F(BridgeDocuments, FromAFileTheNameIsItsLastComponent) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.tv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("% charset=iso-8859-1\nversion {@ v\xe9\n@}\n");
  // Closing flushes the buffered bytes to disk before the bridge opens the same path.
  file.close();
  int64_t id = -1;
  bool isTVD = true;
  ASSERT_EQ(bridge_->readTVFile(&id, path, &isTVD), 0);
  EXPECT_FALSE(isTVD);
  EXPECT_EQ(bridge_->title(id), QStringLiteral("report.tv")) << "no title: the file name";
  // The blank after the opening mark is dropped, while the newline before the closing mark stays
  // part of the text.
  EXPECT_EQ(bridge_->rawVersion(id), QString::fromUtf8("v\xc3\xa9\n"));
  // Missing files and folders: 10060, nothing loaded.
  for (const QString& bad : {dir.filePath(QStringLiteral("missing.tv")), dir.path()}) {
    // Any value but -1 would do: it shows that a failed read overwrites the id.
    id = 7;
    EXPECT_EQ(bridge_->readTVFile(&id, bad, nullptr), TV_ERR_SRC_NOT_AVAILABLE) << bad.toStdString();
    EXPECT_EQ(id, -1);
  }
  EXPECT_EQ(bridge_->getInstanceIDs().size(), 1u);
}

TEST_F(BridgeDocuments, InstancesIdsAndDocumentTypes) {
  const int64_t a = Load("title \"A\"\ndocopen \"Text\" \"txt\" disp(1)\ndocopen \"CSV\" \"csv\" disp(2)\n"
                         "docsave \"Data\" \"dat\" disp(3)\n");
  const int64_t b = Load("title \"B\"\n", "b.tv");
  EXPECT_EQ(bridge_->getInstanceIDs(), (std::vector<int64_t>{a, b}));
  QStringList types, suffixes;
  bridge_->docTypes(a, false, &types, &suffixes);
  EXPECT_EQ(types, (QStringList{"Text", "CSV"}));
  EXPECT_EQ(suffixes, (QStringList{"txt", "csv"}));
  // Emptied before each call so that entries from the call before cannot satisfy the next check.
  types.clear();
  bridge_->docTypes(a, true, &types, nullptr);
  EXPECT_EQ(types, QStringList{"Data"});
  types.clear();
  bridge_->docTypes(b, false, &types, &suffixes);
  // Neither a document without docopen lines nor an id nobody has may add a type; the one check
  // below covers both calls.
  bridge_->docTypes(99, false, &types, &suffixes);
  EXPECT_TRUE(types.isEmpty());
  // Renumbering: the id it has afterwards, -1 for an id nobody has.
  EXPECT_EQ(bridge_->changeTVFileId(b, 40), 40);
  // The renumbered document keeps its place after the first one.
  EXPECT_EQ(bridge_->getInstanceIDs(), (std::vector<int64_t>{a, 40}));
  EXPECT_EQ(bridge_->title(40), QStringLiteral("B"));
  EXPECT_EQ(bridge_->changeTVFileId(b, 41), -1);
  EXPECT_EQ(bridge_->loadVariables(a, QStringLiteral("x = 1")), 0) << "no variable of that name: nothing kept";
  EXPECT_EQ(bridge_->getMainInteractiveFigureId(), a);
  EXPECT_EQ(bridge_->clearTV(false), 0);
  EXPECT_TRUE(bridge_->getInstanceIDs().empty());
}

TEST_F(BridgeDocuments, DataTextsSetVariables) {
  const int64_t id = Load("variable k, t\ninit [k, t] = deal(3, 'a')\n");
  EXPECT_EQ(bridge_->loadVariables(id, QString::fromUtf8("t = 'caf\xc3\xa9';")), 0);
  // The last character must be U+00E9, which is 233. Had the UTF-8 bytes been stored one by one,
  // the last would be A9, which is 169.
  EXPECT_EQ(bridge_->evalExpr(QStringLiteral("double(tvvariables(%1).t(end))").arg(id)).trimmed(),
            QStringLiteral("233"));
  EXPECT_NE(bridge_->loadVariables(id, QStringLiteral("k = [1 2")), 0) << "a syntax error is reported";
}

TEST_F(BridgeDocuments, ExpressionsGiveTheirDisplayOrTheMessage) {
  Load("variable k\ninit k = 3\n");
  const QString two = bridge_->evalExpr(QStringLiteral("1+1"));
  EXPECT_TRUE(two.contains(QLatin1Char('2'))) << two.toStdString();
  EXPECT_EQ(bridge_->evalExpr(QStringLiteral("1, 2")), bridge_->getErrorMsg(126));
  // Only some text is required here, so the wording of the message may change freely.
  EXPECT_EQ(bridge_->evalExpr(QStringLiteral("undefinedThing + 1")).isEmpty(), false);
  // Qt compares a null and an empty string as equal, so this accepts either.
  EXPECT_EQ(bridge_->evalExpr(QStringLiteral("")), QString());
  {
    // While this guard lives, the expression that worked above is refused with a message; the
    // braces end its life before the test does.
    TVObjC::Busy busy(*bridge_);
    EXPECT_EQ(bridge_->evalExpr(QStringLiteral("1+1")), bridge_->getErrorMsg(ZIA_ERR_ILLEGAL));
  }
}

TEST_F(BridgeDocuments, TextsRawAndRendered) {
  const int64_t id = Load("title \"T\"\nversion {@ =Version 1.2=\n@}\nhelp {@\nSome *help* text.\n@}\n");
  EXPECT_EQ(bridge_->title(id), QStringLiteral("T"));
  EXPECT_EQ(bridge_->rawVersion(id), QStringLiteral("=Version 1.2=\n"));
  EXPECT_EQ(bridge_->rawHelp(id), QStringLiteral("Some *help* text.\n"));
  const QByteArray rtf = bridge_->rtfHelp(id, 14);
  EXPECT_TRUE(rtf.startsWith("{\\rtf")) << rtf.constData();
  EXPECT_TRUE(rtf.contains("help")) << rtf.constData();
  // Ties the bridge's output to the static renderer: the same text, size and format letter must
  // give identical bytes.
  EXPECT_EQ(rtf, TVObjC::renderMarkup("Some *help* text.\n", 14, 'r'));
  const QString html = bridge_->htmlHelp(id, 14);
  EXPECT_TRUE(html.contains(QStringLiteral("<p"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("help"))) << html.toStdString();
  EXPECT_EQ(html, QString::fromUtf8(TVObjC::renderMarkup("Some *help* text.\n", 14, 'h')));
  EXPECT_FALSE(bridge_->htmlVersion(id, 12).isEmpty());
  EXPECT_FALSE(bridge_->rtfVersion(id, 12).isEmpty());
  // Set texts replace the document's.
  ASSERT_EQ(bridge_->setHelp(id, QStringLiteral("other")), 0);
  ASSERT_EQ(bridge_->setTitle(id, QString::fromUtf8("\xc3\xa9t\xc3\xa9")), 0);
  ASSERT_EQ(bridge_->setVersion(id, QStringLiteral("2")), 0);
  EXPECT_EQ(bridge_->rawHelp(id), QStringLiteral("other"));
  EXPECT_EQ(bridge_->title(id), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(bridge_->rawVersion(id), QStringLiteral("2"));
  // Without texts: null, rendered or not.
  const int64_t bare = Load("variable v\n", "bare.tv");
  EXPECT_TRUE(bridge_->rawVersion(bare).isNull());
  EXPECT_TRUE(bridge_->rawHelp(bare).isNull());
  EXPECT_TRUE(bridge_->rtfHelp(bare, 12).isNull());
  EXPECT_TRUE(bridge_->htmlVersion(bare, 12).isNull());
  EXPECT_EQ(bridge_->title(bare), QStringLiteral("bare.tv"));
}

TEST(BridgeBanner, MarkupAndRenderedForms) {
  const QByteArray markup = TVObjC::bannerMarkup(QStringLiteral("1.0"), QStringLiteral("(c) Us"));
  const QByteArray expected = QByteArray("==1.0==\n") + ZIA_GetVersionString() + "\n\n(c) Us.\\\\\\\\\n";
  EXPECT_EQ(markup, expected);
  const QString html = TVObjC::htmlBanner(QStringLiteral("1.0"), QStringLiteral("(c) Us"), 14);
  EXPECT_TRUE(html.contains(QStringLiteral("<h"))) << html.toStdString();
  EXPECT_EQ(html.count(QStringLiteral("<br />")), 2) << html.toStdString();
  EXPECT_TRUE(TVObjC::rtfBanner(QStringLiteral("1.0"), QStringLiteral("(c) Us"), 14).startsWith("{\\rtf"));
}

}  // namespace
