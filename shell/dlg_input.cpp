/*
 * Puts a modal question to the user and turns the outcome into 1 or 0. TVDialogCallback picks the
 * form by its text buffer: without one it runs a message box, with one it fills a TVInputDialog
 * from the buffer, runs it and copies the field back as UTF-8. Both forms block in exec() until
 * the user answers.
 */
#include "shell/dlg_input.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cstring>

const char* const TVInputDialog::kOKTitle = "OK";
const char* const TVInputDialog::kCancelTitle = "Cancel";

namespace {

QString FromUtf8(const char* bytes, int64_t length) {
  return bytes && length > 0 ? QString::fromUtf8(bytes, qsizetype(length)) : QString();
}

}  // namespace

TVInputDialog::TVInputDialog(const QString& title, const QString& prompt, const QString& text, bool withCancel,
                             bool okDefault)
    : okDefault_(okDefault) {
  setModal(true);
  if (!title.isEmpty()) setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(prompt, this);
  label_->setWordWrap(true);
  field_ = new QPlainTextEdit(this);
  field_->setPlainText(text);
  field_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A multi-line edit takes Return for itself, so the default button would not get the key; the
  // filter sees it before the field does.
  field_->installEventFilter(this);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QString::fromUtf8(kOKTitle), QDialogButtonBox::AcceptRole);
  if (withCancel) cancel_ = buttons->addButton(QString::fromUtf8(kCancelTitle), QDialogButtonBox::RejectRole);
  ok_->setDefault(okDefault);
  ok_->setAutoDefault(okDefault);
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(label_);
  layout->addWidget(field_);
  layout->addWidget(buttons);
  field_->setFocus();
}

bool TVInputDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Shift+Return, and plain Return when OK is not the default, go on to the field, which starts
    // a new line.
    if (enter && okDefault_ && !(key->modifiers() & Qt::ShiftModifier)) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

int TVDialogCallback(const char* title, int64_t titleLength, const char* prompt, int64_t promptLength, char* text,
                     int64_t capacity, int64_t* textLength, int withCancel, int okDefault, void*) {
  const QString titleText = FromUtf8(title, titleLength), promptText = FromUtf8(prompt, promptLength);
  if (!text) {
    // An alert: the title over the prompt, or the prompt alone.
    QMessageBox box;
    box.setText(titleText.isEmpty() ? promptText : titleText);
    if (!titleText.isEmpty()) box.setInformativeText(promptText);
    QPushButton* ok = box.addButton(QString::fromUtf8(TVInputDialog::kOKTitle), QMessageBox::AcceptRole);
    if (withCancel) box.addButton(QString::fromUtf8(TVInputDialog::kCancelTitle), QMessageBox::RejectRole);
    if (okDefault) box.setDefaultButton(ok);
    box.exec();
    // For buttons added by hand the value of exec() does not say which was pressed, so the clicked
    // button is compared.
    return box.clickedButton() == ok ? 1 : 0;
  }
  // The length must leave room for a terminator: with a capacity of 64, 63 bytes are shown, while
  // 64 start the field empty.
  const int64_t length = textLength && *textLength > 0 && *textLength < capacity ? *textLength : 0;
  TVInputDialog dialog(titleText, promptText, FromUtf8(text, length), withCancel != 0, okDefault != 0);
  dialog.raise();
  dialog.activateWindow();
  const int code = dialog.exec();
  // The field is read after Cancel too, so the buffer is rewritten either way and only the answer
  // tells the two apart.
  const QByteArray edited = dialog.field()->toPlainText().toUtf8();
  int64_t written = 0;
  // A text that does not fit is dropped whole rather than cut, so no UTF-8 character is split.
  if (capacity > 0 && edited.size() < capacity) {
    std::memcpy(text, edited.constData(), size_t(edited.size()));
    written = edited.size();
  }
  if (capacity > 0) text[written] = 0;
  if (textLength) *textLength = written;
  return code != 0 ? 1 : 0;
}
