// The command window (output colours, the protected output, help links, saving) and the preferences window
// (values into the panels and back, the list editing, Apply and OK).
#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>

#include <memory>

#include "shell/app_command_window.h"
#include "shell/app_preferences.h"

namespace {

// Types the text as key presses into the view.
void Type(QWidget* view, const QString& text) {
  for (const QChar c : text) {
    // The key code is 0, so the view can recognise the character only by the event's text.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    // sendEvent delivers before it returns, so an event on the stack is enough and the caller can
    // check the view straight afterwards.
    QApplication::sendEvent(view, &press);
  }
}

// Sends a key code with no text, as needed for Backspace and Delete, which act by code rather than
// by a character.
void Key(QWidget* view, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
}

TEST(CommandWindow, OutputIsColouredAndProtected) {
  TVCommandWindow window;
  TVCommandTextView* view = window.textView();
  window.write(QStringLiteral("ok\n"));
  window.write(QStringLiteral("bad\n"), QColor(Qt::red));
  EXPECT_EQ(view->toPlainText(), QStringLiteral("ok\nbad\n"));
  // 3 characters of "ok\n" plus 4 of "bad\n": the command starts at 7, just behind the output.
  EXPECT_EQ(window.cliCommandStart(), 7);
  // The colour of each run of output.
  QTextCursor cursor(view->document());
  cursor.setPosition(4);
  // Selects the "a" of "bad". charFormat() describes the character before the cursor's position,
  // here the one at 4, so it lies well inside the red run.
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::red));

  // Typing at the end is allowed; inside the output it is refused, and so is a backspace into it.
  QTextCursor end = view->textCursor();
  end.movePosition(QTextCursor::End);
  view->setTextCursor(end);
  Type(view, QStringLiteral("x"));
  Key(view, Qt::Key_Backspace);
  // The first backspace removes the "x" and leaves the cursor at 7; this one would take the
  // newline at 6.
  Key(view, Qt::Key_Backspace);
  EXPECT_EQ(view->toPlainText(), QStringLiteral("ok\nbad\n")) << "the second backspace would reach the output";
  QTextCursor inside = view->textCursor();
  // Position 1 lies between "o" and "k", so both an insertion and a forward delete would alter the
  // output.
  inside.setPosition(1);
  view->setTextCursor(inside);
  Type(view, QStringLiteral("y"));
  Key(view, Qt::Key_Delete);
  EXPECT_EQ(view->toPlainText(), QStringLiteral("ok\nbad\n"));
  // An empty range at the boundary is an insertion behind the output and is allowed; 6 to 7 covers
  // the last newline and is refused.
  EXPECT_TRUE(view->mayChange(7, 7));
  EXPECT_FALSE(view->mayChange(6, 7));

  window.clc();
  EXPECT_TRUE(view->toPlainText().isEmpty());
  // The start has to fall back with the text: left at 7 it would lie beyond the end of the empty
  // document.
  EXPECT_EQ(window.cliCommandStart(), 0);
}

TEST(CommandWindow, TheBannerIsRenderedMarkup) {
  TVCommandWindow window;
  window.startCommandWindow(QStringLiteral("2.5"), QStringLiteral("Copyright Tarvolin"));
  const QString text = window.textView()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("2.5"))) << text.toStdString();
  // The full stop is not in the argument; the window adds it.
  EXPECT_TRUE(text.contains(QStringLiteral("Copyright Tarvolin."))) << text.toStdString();
  // characterCount() includes the document's closing paragraph separator, so one less is the end
  // of the text: the whole banner counts as output.
  EXPECT_EQ(window.cliCommandStart(), window.textView()->document()->characterCount() - 1);
}

TEST(CommandWindow, HelpLinksBecomeHelpCommands) {
  // The topic is percent-decoded, "__" becomes "::", and a topic with operator characters, or none
  // at all, is quoted. "%2Ba__b" thus gives '+a::b', while lti::step stays bare.
  const struct {
    const char* href;
    const char* command;  // null: not a help link
  } cases[] = {
      {"help:sin", "help sin"},
      {"help:oror", "help '||'"},
      {"help:%2B", "help '+'"},
      {"help:", "help ''"},
      {"help:lti__step", "help lti::step"},
      {"help:%2Ba__b", "help '+a::b'"},
      {"http://example.com", nullptr},
  };
  for (const auto& c : cases) {
    const QString command = TVCommandWindow::helpCommandForLink(QString::fromUtf8(c.href));
    // A null string means "not a help link"; the bare "help:" is one, and gives a command with an
    // empty topic.
    if (c.command) EXPECT_EQ(command, QString::fromUtf8(c.command)) << c.href;
    else EXPECT_TRUE(command.isNull()) << c.href;
  }
}

TEST(CommandWindow, SavesItsTextAsUtf8) {
  QTemporaryDir dir;
  TVCommandWindow window;
  window.write(QString::fromUtf8("caf\xc3\xa9 \xe2\x88\x9a\n"));
  const QString path = dir.filePath(QStringLiteral("out.txt"));
  ASSERT_TRUE(window.saveTo(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Compares raw bytes, so a byte order mark or a changed line end would fail too.
  EXPECT_EQ(file.readAll(), QByteArray("caf\xc3\xa9 \xe2\x88\x9a\n"));
  // The parent folder does not exist: saving reports failure instead of creating it.
  EXPECT_FALSE(window.saveTo(dir.filePath(QStringLiteral("missing/out.txt"))));
}

// Members are destroyed in reverse order, so the window goes before the store and the values it
// points to, and the store before the folder holding its file.
struct PrefsFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<QSettings> store;
  TVUserSettings values;
  int applied = 0;
  std::unique_ptr<TVPrefsWindow> window;
  void SetUp() override {
    store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    window = std::make_unique<TVPrefsWindow>(&values, store.get(), [this] { ++applied; });
  }
};

TEST_F(PrefsFixture, ValuesGoIntoThePanelsAndBack) {
  values.memMin = 16 * kTVMiB;
  values.extPaths = QStringLiteral("a.so;;b.so");
  values.paths = QStringLiteral("/x;/y");
  values.epsUnit = kTVUnitInches;
  values.optimization = false;
  // The panels do not follow the values by themselves; this copies them over. Memory is held in
  // bytes but shown in MiB, so 16 * kTVMiB appears as 16.
  window->updatePanel();
  EXPECT_EQ(window->memMinField()->value(), 16);
  EXPECT_EQ(window->extPaths()->numberOfPaths(), 2) << "empty parts are not rows";
  EXPECT_EQ(window->pathTable()->model()->rowCount(), 2);
  EXPECT_EQ(window->exportUnit()->currentData().toInt(), kTVUnitInches);
  EXPECT_FALSE(window->advancedCheck(1)->isChecked());

  // Memory fields are corrected in the values and in the fields.
  window->memMinField()->setValue(1);
  window->memMaxField()->setValue(100000);
  window->advancedCheck(5)->setChecked(true);
  // Reads the panels into the values and clamps memory on the way: 1 rises to the floor of 8 MiB,
  // 100000 drops to 65536, and the fields are rewritten to match.
  window->getPanelValues();
  EXPECT_EQ(values.memMin, kTVMemMinFloor);
  EXPECT_EQ(values.memMax, kTVMemCeiling);
  EXPECT_EQ(window->memMinField()->value(), 8);
  EXPECT_EQ(window->memMaxField()->value(), 65536);
  EXPECT_TRUE(values.sandboxMode);
  // The string is rebuilt from the rows, so the empty part between the two semicolons is gone.
  EXPECT_EQ(values.extPaths, QStringLiteral("a.so;b.so"));
  EXPECT_EQ(values.paths, QStringLiteral("/x;/y"));
  EXPECT_EQ(values.epsUnit, kTVUnitInches);
}

TEST_F(PrefsFixture, ListsAreEditedInPlace) {
  window->addPaths({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
  window->pathTable()->selectRow(0);
  // Select adds to the row already chosen, leaving rows 0 and 2 selected with a gap. Once row 0 is
  // removed "/c" moves to index 1, so a deletion that ignored the shift would miss it.
  window->pathTable()->selectionModel()->select(window->paths()->index(2, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window->deleteSelectedPaths();
  EXPECT_EQ(window->paths()->array(), QStringList{QStringLiteral("/b")});
  window->pathTable()->clearSelection();
  window->deleteSelectedPaths();  // nothing selected: a beep, nothing removed
  EXPECT_EQ(window->paths()->numberOfPaths(), 1);
  window->addURL();
  EXPECT_EQ(window->paths()->pathAt(1), QString::fromUtf8(TVPrefsWindow::kURLTemplate));
  // The new row alone is selected.
  EXPECT_EQ(window->pathTable()->selectionModel()->selectedRows().size(), 1);

  window->chooseExtPath(QStringLiteral("/plugins"));
  EXPECT_TRUE(window->extCheck(4)->isChecked());
  window->extOtherField()->clear();
  // Called directly after the field is emptied: an empty path takes back the tick that choosing a
  // folder had set.
  window->editExtOtherPathField();
  EXPECT_FALSE(window->extCheck(4)->isChecked());
}

TEST_F(PrefsFixture, ApplyRunsForThisSessionAndOkWritesTheStore) {
  window->figureCheck(1)->setChecked(true);
  window->apply();
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(values.thickLines);
  EXPECT_FALSE(store->contains(QStringLiteral("ThickLines"))) << "Apply writes nothing";
  window->ok();
  // OK runs the callback as well, hence the second call, and then stores the values.
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(store->value(QStringLiteral("ThickLines")).toBool(), true);
  TVUserSettings reread;
  // Loads through the same QSettings object into fresh settings, which shows that the loader reads
  // the key OK wrote.
  TVLoadDefaults(reread, *store);
  EXPECT_TRUE(reread.thickLines);
}

}  // namespace
