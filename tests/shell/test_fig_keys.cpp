// Keys typed in a figure window reach the document through the runtime's entries bound by the application: its
// keydown handlers by key, the built-in shortcuts (the window's mode control follows the tool), and nothing
// for shortcut-modified keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "fig_fixture.h"
#include "runtime/tv_mouse_press.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"

namespace {

constexpr int kW = 320, kH = 240;

const char* const kDoc =
    "variable got\n"
    "init got = 0\n"
    "figure \"K\"\n"
    "draw plot(1:3, [got, got, got])\n"
    "keydown \"a\" got = got + 1\n"
    "keydown \"up\" got = 10\n";

TEST(FigureKeys, KeysInTheViewReachTheDocumentAndTheShortcuts) {
  FigDocument doc;
  ASSERT_EQ(doc.load(kDoc, "keys.tv", kW, kH), 0) << doc.output.toStdString();
  TVFigBindForwarders(TVFigRuntimeForwarders());
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = window.figView();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  // Settle the drawing area before counting redraws.
  view->repaint();
  QTest::qWait(50);
  ASSERT_EQ(doc.scalar("got"), 0);

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double got;  // the variable afterwards
  };
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, 1},       // the handler for "a"
      {Qt::Key_A, Qt::NoModifier, 2},
      {Qt::Key_A, Qt::ControlModifier, 2},  // a command key is not the document's
      {Qt::Key_Up, Qt::NoModifier, 10},     // the arrow reaches the handler named "up"
      {Qt::Key_B, Qt::NoModifier, 10},      // neither handler nor shortcut: nothing changes
  };
  for (const Case& k : cases) {
    QTest::qWait(1);
    view->repaint();
    ASSERT_FALSE(view->needsDisplay());
    QTest::keyClick(view, k.key, k.modifiers);
    EXPECT_EQ(doc.scalar("got"), k.got) << k.key;
    // A handler that ran leaves the rebuilt figure marked for display.
    if (k.modifiers == Qt::NoModifier && k.key != Qt::Key_B) {
      EXPECT_TRUE(view->needsDisplay()) << k.key;
    }
  }
  EXPECT_TRUE(window.message()->text().isEmpty()) << window.message()->text().toStdString();

  // A shortcut: the tool changes, and the window's mode control shows it.
  QTest::keyClick(view, Qt::Key_2);
  EXPECT_EQ(TV_GetAction(doc.tv()), 2);
  ASSERT_NE(window.modeMenuItem(2), nullptr);
  EXPECT_TRUE(window.modeMenuItem(2)->isChecked());
  QTest::keyClick(view, Qt::Key_1);
  EXPECT_EQ(TV_GetAction(doc.tv()), 1);
  EXPECT_TRUE(window.modeMenuItem(1)->isChecked());
  TVFigBindForwarders(TVFigForwarders{});
}

}  // namespace
