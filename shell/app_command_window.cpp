/*
 * Shows the runtime's output in a text widget whose written part is locked, and turns clicks on
 * help links into runtime commands. Each append goes to the end of the document and through
 * afterInsert, which moves the lock there, scrolls and paints; typing and pasting then ask
 * mayChange before they alter anything. A click goes from the text view's link handler to
 * followLink, which checks and builds the command, echoes it and hands it to the runner set from
 * outside. The text can also be saved as a plain UTF-8 file.
 */
#include "shell/app_command_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>

#include "shell/bridge.h"

const char* const TVCommandWindow::kDefaultFileName = "Command Window.txt";
const char* const TVCommandWindow::kSaveErrorTitle = "Save Error";

// --- Text view ------------------------------------------------------------------------------------------------

TVCommandTextView::TVCommandTextView(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(true);
  // Output is inserted through cursors on the same document, so an undo stack would let the user
  // take it back and leave cliCommandStart_ beyond the text.
  setUndoRedoEnabled(false);
  // No automatic substitutions: a command is taken as typed.
  setAutoFormatting(QTextEdit::AutoNone);
}

bool TVCommandTextView::mayChange(int from, int to) const { return from >= cliCommandStart_ && to >= from; }

void TVCommandTextView::keyPressEvent(QKeyEvent* event) {
  const QTextCursor cursor = textCursor();
  int from = cursor.selectionStart();
  const int to = cursor.selectionEnd();
  // Keys that only move or copy are always allowed.
  const bool edits = !event->text().isEmpty() || event->key() == Qt::Key_Backspace ||
                     event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut) ||
                     event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo) ||
                     event->matches(QKeySequence::Redo);
  const bool moveOrCopy = event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll) ||
                          (event->modifiers() & Qt::ControlModifier && event->text().isEmpty());
  if (edits && !moveOrCopy) {
    // Backspace with no selection removes the character before the cursor.
    if (event->key() == Qt::Key_Backspace && from == to) --from;
    // With cliCommandStart_ at 120 and the cursor there, typing tests [120, 120) and passes, while
    // Backspace tests [119, 120) and is refused. At position 0 Backspace gives from = -1, which is
    // refused as well.
    if (!mayChange(from, to)) {
      QApplication::beep();
      return;
    }
  }
  QTextEdit::keyPressEvent(event);
}

bool TVCommandTextView::canInsertFromMimeData(const QMimeData* source) const {
  const QTextCursor cursor = textCursor();
  return mayChange(cursor.selectionStart(), cursor.selectionEnd()) && QTextEdit::canInsertFromMimeData(source);
}

void TVCommandTextView::insertFromMimeData(const QMimeData* source) {
  const QTextCursor cursor = textCursor();
  // An insertion replaces the selection, so both its ends are tested, not just the cursor. The
  // test is repeated here since a paste can arrive without canInsertFromMimeData being asked.
  if (!mayChange(cursor.selectionStart(), cursor.selectionEnd())) {
    QApplication::beep();
    return;
  }
  // Pasted text comes as plain text, like typed text.
  if (source->hasText()) insertPlainText(source->text());
}

void TVCommandTextView::mouseReleaseEvent(QMouseEvent* event) {
  const QString href = anchorAt(event->position().toPoint());
  if (!href.isEmpty() && linkHandler_ && linkHandler_(href)) return;
  QTextEdit::mouseReleaseEvent(event);
}

// --- Window ---------------------------------------------------------------------------------------------------

TVCommandWindow::TVCommandWindow(QWidget* parent) : QMainWindow(parent), view_(new TVCommandTextView(this)) {
  setWindowTitle(QStringLiteral("Command Window"));
  setCentralWidget(view_);
  resize(560, 400);
  view_->setLinkHandler([this](const QString& href) { return followLink(href); });
}

bool TVCommandWindow::followLink(const QString& href) {
  if (!isHelpLink(href)) return false;
  const QString command = helpCommandForLink(href);
  if (command.isNull()) {
    // A topic with characters no help topic has is refused.
    QApplication::beep();
    return true;
  }
  write(command + QLatin1Char('\n'), QColor(Qt::gray));
  if (run_) run_(command);
  return true;
}

namespace {

void ScrollToEnd(QTextEdit* view) {
  QTextCursor end = view->textCursor();
  end.movePosition(QTextCursor::End);
  view->setTextCursor(end);
  view->ensureCursorVisible();
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

}  // namespace

void TVCommandWindow::write(const QString& text, const QColor& color) {
  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format;
  // The colour is set on every write, since text inserted without a format takes over that of the
  // text before it, such as an error's red.
  format.setForeground(color.isValid() ? QBrush(color) : view_->palette().text());
  cursor.insertText(text, format);
  afterInsert(cursor);
}

void TVCommandWindow::writeRichText(const QString& html) {
  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertHtml(html);
  cursor.movePosition(QTextCursor::End);
  afterInsert(cursor);
}

void TVCommandWindow::afterInsert(const QTextCursor& end) {
  // Text the user had typed lies before the new output and becomes locked with it.
  view_->setCliCommandStart(int32_t(end.position()));
  ScrollToEnd(view_);
  // Output shows while the engine is still running, painted at once at most every kRepaintMs.
  if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kRepaintMs) {
    view_->viewport()->repaint();
    sinceRepaint_.start();
  } else {
    // sinceRepaint_ is not restarted here, so steady output still gets painted: after a repaint at
    // 0 ms, a write at 20 ms only queues one and a write at 60 ms repaints.
    view_->viewport()->update();
  }
}

void TVCommandWindow::clc() {
  view_->clear();
  // A boundary left at its old value would refuse edits in the emptied document until the next
  // output.
  view_->setCliCommandStart(0);
}

void TVCommandWindow::startCommandWindow(const QString& version, const QString& copyright) {
  const int fontSize = int(view_->font().pointSizeF() > 0 ? view_->font().pointSizeF() : 10);
  const QString banner = TVObjC::htmlBanner(version, copyright, fontSize);
  if (!banner.isNull()) writeRichText(banner);
}

namespace {

// The characters a help topic may hold: names, qualified names and the language's operators.
bool IsTopicCharacter(QChar c) {
  static const QString kOperators = QStringLiteral("+-*/\\^'=<>~&|!@");
  return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c == QLatin1Char('.') ||
         c == QLatin1Char(':') || kOperators.contains(c);
}

// A plain (qualified) name may follow the command unquoted.
bool IsPlainTopic(const QString& topic) {
  if (topic.isEmpty() || !(topic.at(0).unicode() < 128 && topic.at(0).isLetterOrNumber())) return false;
  for (QChar c : topic)
    if (!(c.unicode() < 128 && c.isLetterOrNumber()) && c != QLatin1Char('_') && c != QLatin1Char('.') &&
        c != QLatin1Char(':'))
      return false;
  return true;
}

}  // namespace

bool TVCommandWindow::isHelpLink(const QString& href) { return href.startsWith(QStringLiteral("help:")); }

QString TVCommandWindow::helpCommandForLink(const QString& href) {
  if (!isHelpLink(href)) return QString();
  // Escapes are decoded before the character test, so an escaped character is judged like a plain
  // one: help:%2B gives the topic + and the command help '+'. An empty topic passes the loop and
  // ends as help ''.
  const QString topic = QUrl::fromPercentEncoding(href.mid(5).toUtf8());
  for (QChar c : topic)
    if (!IsTopicCharacter(c)) return QString();
  QString command;
  if (topic == QStringLiteral("oror")) {
    command = QStringLiteral("help '||'");
  } else if (IsPlainTopic(topic)) {
    command = QStringLiteral("help %1").arg(topic);
  } else {
    // A string literal: its quotes doubled.
    QString quoted = topic;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    command = QStringLiteral("help '%1'").arg(quoted);
  }
  // This runs after the quoting and covers both forms: help:a__b becomes help a::b.
  command.replace(QStringLiteral("__"), QStringLiteral("::"));
  return command;
}

bool TVCommandWindow::saveTo(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = view_->toPlainText().toUtf8();
  // After a short write the new data is discarded and a file already at path keeps its old
  // content; it is replaced only by commit.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void TVCommandWindow::saveDocumentAs() {
  // open() returns at once, so the panel must outlive this method: it lives on the heap and
  // deletes itself on close. Cancelling emits no fileSelected and saves nothing.
  auto* panel = new QFileDialog(this);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->selectFile(QString::fromUtf8(kDefaultFileName));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (saveTo(path)) return;
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kSaveErrorTitle),
                    QStringLiteral("Cannot save to file %1").arg(path), QMessageBox::Ok, this);
    box.exec();
  });
  panel->open();
}
