// The modal control panel and the runtime's dialog callback: the panel's layout and the tag of the pressed
// button; the input dialog's texts, buttons and returned text; the alert; and a document's dialog built-in
// answered through the application's callback.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <string>
#include <vector>

#include "fig_fixture.h"
#include "modal_driver.h"
#include "runtime/tv_runtime.h"
#include "shell/dlg_input.h"
#include "shell/dlg_panel.h"
#include "shell/doc_menus.h"
#include "shell/fig_window.h"

namespace {

TVDialogControl Control(int32_t kind, const std::u16string* text = nullptr) {
  return {kind, 0, text ? text->data() : nullptr, text ? int64_t(text->size()) : 0, 0};
}

// The push button titled `title` among the widget's children, else null.
QPushButton* Button(QWidget* w, const QString& title) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == title) return b;
  return nullptr;
}

// Bottom-left corner of a control in panel points, y up.
QPoint PanelPoint(const QWidget* c) { return {c->x(), TVDialogF::kHeight - c->y() - c->height()}; }

TEST(DialogPanel, OnlyTheEndButtonAnswersZero) {
  ModalDriver driver;
  std::vector<QString> titles;
  QPoint end;
  driver.whenModal([&](QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>()) titles.push_back(b->text());
    if (QPushButton* b = Button(w, "End")) {
      end = PanelPoint(b);
      b->click();
    }
  });
  TVDialogF panel;
  int32_t ret = -1;
  EXPECT_EQ(panel.runWithControls(nullptr, 0, &ret), 0);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(titles, std::vector<QString>{"End"});
  EXPECT_EQ(end, QPoint(TVDialogF::kEndX, TVDialogF::kEndY));
  EXPECT_EQ(panel.dialog(), nullptr);  // released after the run
}

TEST(DialogPanel, ButtonsCountInListOrderAndRowsStepDown) {
  const std::u16string first = u"First", second = u"Second", label = u"Gain", below = u"Below", skipped = u"No";
  const TVDialogControl controls[] = {
      Control(kTVDialogLabel, &label),  Control(kTVDialogButton, &first), Control(kTVDialogCheckBox),
      Control(9, &skipped),             Control(kTVDialogNewLine),        Control(kTVDialogLabel, &below),
      Control(kTVDialogButton, &second),
  };
  for (const char* press : {"First", "Second"}) {
    ModalDriver driver;
    QPoint labelAt, firstAt, boxAt, belowAt, secondAt;
    int boxes = 0, labels = 0;
    driver.whenModal([&](QWidget* w) {
      for (QLabel* l : w->findChildren<QLabel*>()) {
        ++labels;
        if (l->text() == "Gain") labelAt = PanelPoint(l);
        if (l->text() == "Below") belowAt = PanelPoint(l);
      }
      const QList<QCheckBox*> checks = w->findChildren<QCheckBox*>();
      boxes = int(checks.size());
      if (!checks.isEmpty()) boxAt = PanelPoint(checks.first());
      firstAt = PanelPoint(Button(w, "First"));
      secondAt = PanelPoint(Button(w, "Second"));
      Button(w, press)->click();
    });
    TVDialogF panel;
    int32_t ret = -1;
    EXPECT_EQ(panel.runWithControls(controls, int32_t(std::size(controls)), &ret), 0);
    EXPECT_EQ(ret, std::string(press) == "First" ? 1 : 2);
    EXPECT_EQ(labels, 2);  // the unknown kind is skipped
    EXPECT_EQ(boxes, 1);
    // Left to right on the first row; the check box 2 points lower; the second row 32 points down at x 16.
    EXPECT_EQ(labelAt, QPoint(TVDialogF::kLeft, TVDialogF::kFirstRowY));
    EXPECT_GT(firstAt.x(), labelAt.x());
    EXPECT_EQ(firstAt.y(), TVDialogF::kFirstRowY);
    EXPECT_GT(boxAt.x(), firstAt.x());
    EXPECT_EQ(boxAt.y(), TVDialogF::kFirstRowY - 2);
    EXPECT_EQ(belowAt, QPoint(TVDialogF::kLeft, TVDialogF::kFirstRowY - TVDialogF::kRowStep));
    EXPECT_EQ(secondAt.y(), TVDialogF::kFirstRowY - TVDialogF::kRowStep);
    EXPECT_GT(secondAt.x(), belowAt.x());
  }
}

// A kind the panel cannot show refuses the whole list before anything is shown; closing the panel is "End".
TEST(DialogPanel, UnsupportedKindsAndClosing) {
  const std::u16string title = u"B";
  for (int32_t kind : {2, 5, 6, 7}) {
    ModalDriver driver;
    driver.whenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    const TVDialogControl controls[] = {Control(kTVDialogButton, &title), Control(kind)};
    TVDialogF panel;
    int32_t ret = -7;
    EXPECT_EQ(panel.runWithControls(controls, 2, &ret), kTVDialogUnsupported) << kind;
    EXPECT_EQ(ret, -7);
    QTest::qWait(20);
    EXPECT_EQ(driver.seen, 0) << kind;
  }
  ModalDriver driver;
  driver.whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  const TVDialogControl controls[] = {Control(kTVDialogButton, &title)};
  TVDialogF panel;
  int32_t ret = -1;
  EXPECT_EQ(panel.runWithControls(controls, 1, &ret), 0);
  EXPECT_EQ(ret, 0);
}

// --- The dialog callback ---------------------------------------------------------------------------------

struct Shown {
  QString windowTitle, prompt, text;
  bool hasCancel = false;
};

TEST(DialogCallback, TheInputDialogEditsTheBuffer) {
  struct Case {
    const char* title;
    const char* typed;      // the field's new text (null: as shown)
    const char* press;      // "OK", "Cancel" or "Return"
    int okDefault;
    int answer;
    const char* buffer;     // afterwards
  };
  const Case cases[] = {
      {"Gain", "2*pi", "OK", 1, 1, "2*pi"},
      {"", nullptr, "Cancel", 1, 0, "1, 2"},
      {"", "[1 2\n3 4]", "OK", 0, 1, "[1 2\n3 4]"},
      {"", "7", "Return", 1, 1, "7"},
      {"", "\xc3\xa9t\xc3\xa9", "OK", 1, 1, "\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& k : cases) {
    ModalDriver driver;
    Shown shown;
    driver.whenModal([&](QWidget* w) {
      auto* dialog = static_cast<TVInputDialog*>(w);
      shown = {dialog->windowTitle(), dialog->label()->text(), dialog->field()->toPlainText(),
               dialog->cancelButton() != nullptr};
      if (k.typed) dialog->field()->setPlainText(QString::fromUtf8(k.typed));
      if (std::string(k.press) == "Return") {
        dialog->field()->moveCursor(QTextCursor::End);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
      } else {
        (std::string(k.press) == "OK" ? dialog->okButton() : dialog->cancelButton())->click();
      }
    });
    char buffer[64] = "1, 2";
    int64_t length = 4;
    const int answer = TVDialogCallback(k.title, int64_t(std::strlen(k.title)), "Values", 6, buffer, sizeof buffer,
                                        &length, 1, k.okDefault, nullptr);
    EXPECT_EQ(answer, k.answer) << k.typed;
    EXPECT_EQ(std::string(buffer, size_t(length)), k.buffer) << k.typed;
    EXPECT_EQ(buffer[length], 0);
    if (*k.title) {
      EXPECT_EQ(shown.windowTitle, QString::fromUtf8(k.title));
    }
    EXPECT_EQ(shown.prompt, "Values");
    EXPECT_EQ(shown.text, "1, 2");
    EXPECT_TRUE(shown.hasCancel);
  }
}

// Without OK as the default, Return starts a new line; a text that does not fit leaves the buffer empty;
// without the cancel flag there is no Cancel button.
TEST(DialogCallback, ReturnLongTextsAndNoCancel) {
  ModalDriver driver;
  driver.whenModal([](QWidget* w) {
    auto* dialog = static_cast<TVInputDialog*>(w);
    dialog->field()->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    QTest::keyClicks(dialog->field(), "3");
    dialog->okButton()->click();
  });
  char buffer[16] = "1";
  int64_t length = 1;
  EXPECT_EQ(TVDialogCallback("", 0, "p", 1, buffer, sizeof buffer, &length, 1, 0, nullptr), 1);
  EXPECT_EQ(std::string(buffer, size_t(length)), "1\n3");

  ModalDriver longer;
  bool cancel = true;
  longer.whenModal([&](QWidget* w) {
    auto* dialog = static_cast<TVInputDialog*>(w);
    cancel = dialog->cancelButton() != nullptr;
    dialog->field()->setPlainText(QString(16, QChar('x')));
    dialog->okButton()->click();
  });
  EXPECT_EQ(TVDialogCallback("", 0, "p", 1, buffer, sizeof buffer, &length, 0, 1, nullptr), 1);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(cancel);
}

TEST(DialogCallback, MessagesAreAlerts) {
  struct Case {
    const char* title;
    int withCancel;
    const char* press;
    int answer;
    const char* text;
    const char* informative;
  };
  const Case cases[] = {
      {"Saved", 0, "OK", 1, "Saved", "All done"},
      {"", 1, "Cancel", 0, "All done", ""},
      {"", 1, "OK", 1, "All done", ""},
  };
  for (const Case& k : cases) {
    ModalDriver driver;
    QString text, informative;
    std::vector<QString> buttons;
    driver.whenModal([&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      text = box->text();
      informative = box->informativeText();
      for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text());
      for (QAbstractButton* b : box->buttons())
        if (b->text() == k.press) {
          b->click();
          break;
        }
    });
    int64_t length = 0;
    EXPECT_EQ(TVDialogCallback(k.title, int64_t(std::strlen(k.title)), "All done", 8, nullptr, 0, &length,
                               k.withCancel, 1, nullptr),
              k.answer);
    EXPECT_EQ(text, k.text);
    EXPECT_EQ(informative, k.informative);
    EXPECT_EQ(buttons.size(), size_t(k.withCancel ? 2 : 1));
  }
}

// A document's menu entry opens a value dialog through the callback: the values come back evaluated, and a
// text that is no list of as many expressions is shown again.
TEST(DialogCallback, ADocumentEditsItsValues) {
  TVFigBindForwarders(TVFigRuntimeForwarders());
  FigDocument doc;
  ASSERT_EQ(doc.load("variable x\ninit x = 2\nmenu \"Set\" x = dialog('Value', x)\n"
                     "figure \"F\"\ndraw plot(1:3, [x, x, 1])\n",
                     "dlg.tv", 200, 150),
            0)
      << doc.output.toStdString();
  TV_SetDialogCallback(doc.tv(), &TVDialogCallback, nullptr);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  ASSERT_EQ(window.docMenus()->menus().size(), 1);
  const int64_t entry = window.docMenus()->menus().first()->actions().first()->data().toLongLong();
  std::vector<QString> texts, prompts;
  ModalDriver first;
  std::function<void(QWidget*)> answer = [&](QWidget* w) {
    auto* dialog = static_cast<TVInputDialog*>(w);
    texts.push_back(dialog->field()->toPlainText());
    prompts.push_back(dialog->label()->text());
    if (texts.size() > 2) {
      dialog->cancelButton()->click();
      return;
    }
    dialog->field()->setPlainText(texts.size() == 1 ? "5, 6" : "4 + 1");
    dialog->okButton()->click();
    if (texts.size() == 1) first.whenModal(answer);
  };
  first.whenModal(answer);
  EXPECT_EQ(window.docMenus()->execMenuEntry(entry), 0) << doc.output.toStdString();
  EXPECT_EQ(texts, (std::vector<QString>{"2", "5, 6"}));
  // The text shown again says why it was not taken.
  EXPECT_EQ(prompts, (std::vector<QString>{"Value", "Value\n\nThe text was not taken: 1 value is asked for, separated "
                                                    "by commas; the text gives 2."}));
  EXPECT_EQ(doc.scalar("x"), 5);
  // Cancelled, the handler ends without changing the variable.
  ModalDriver second;
  second.whenModal([](QWidget* w) { static_cast<TVInputDialog*>(w)->cancelButton()->click(); });
  EXPECT_EQ(window.docMenus()->execMenuEntry(entry), 0);
  EXPECT_EQ(second.seen, 1);
  EXPECT_EQ(doc.scalar("x"), 5);
  TVFigBindForwarders(TVFigForwarders{});
}

// A value too large for the text the dialog edits (10^5 doubles) is shown cut short, the dialog says so, and
// OK with the text as shown gives the value back whole, at once: no dialog is shown again.
TEST(DialogCallback, ALargeValueAcceptedUnchangedComesBackWhole) {
  TVFigBindForwarders(TVFigRuntimeForwarders());
  FigDocument doc;
  ASSERT_EQ(doc.load("variable d, same\ninit d = (1:1e5)/7 - 3000\ninit same = 0\n"
                     "menu \"Set\" same = double(isequal(dialog('Press OK', d), d))\n"
                     "figure \"F\"\ndraw plot(1:3, [1, 2, 1])\n",
                     "big.tv", 200, 150),
            0)
      << doc.output.toStdString();
  TV_SetDialogCallback(doc.tv(), &TVDialogCallback, nullptr);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  const int64_t entry = window.docMenus()->menus().first()->actions().first()->data().toLongLong();
  QString prompt, text;
  ModalDriver driver;
  driver.whenModal([&](QWidget* w) {
    auto* dialog = static_cast<TVInputDialog*>(w);
    prompt = dialog->label()->text();
    text = dialog->field()->toPlainText();
    dialog->okButton()->click();
    // A dialog shown again would be cancelled here, and counted.
    driver.whenModal([](QWidget* again) { static_cast<TVInputDialog*>(again)->cancelButton()->click(); });
  });
  EXPECT_EQ(window.docMenus()->execMenuEntry(entry), 0) << doc.output.toStdString();
  EXPECT_EQ(driver.seen, 1);
  EXPECT_FALSE(text.contains(QStringLiteral("11285.7142857143"))) << "the last value, 1e5 / 7 - 3000, is shown";
  EXPECT_TRUE(prompt.startsWith(QStringLiteral("Press OK\n\nA value is too large to edit here"))) << prompt.toStdString();
  EXPECT_EQ(doc.scalar("same"), 1) << doc.output.toStdString();
  TVFigBindForwarders(TVFigForwarders{});
}

}  // namespace
