// The runtime's dialog callback: with a text buffer, a modal input dialog (the prompt over an editable text,
// OK and, when asked, Cancel; Return presses OK when OK is the default, Shift+Return starts a new line);
// without one, an alert with OK and, when asked, Cancel.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>

class TVInputDialog : public QDialog {
 public:
  static const char* const kOKTitle;      // "OK"
  static const char* const kCancelTitle;  // "Cancel"

  TVInputDialog(const QString& title, const QString& prompt, const QString& text, bool withCancel, bool okDefault);
  QLabel* label() const { return label_; }
  QPlainTextEdit* field() const { return field_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }  // null without Cancel

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  QPlainTextEdit* field_;
  QPushButton* ok_;
  QPushButton* cancel_ = nullptr;
  bool okDefault_;
};

// The callback of the runtime's dialog built-in (texts UTF-8; `data` unused). With a text buffer the edited
// text replaces the buffer's when its UTF-8 is shorter than the capacity, else the buffer becomes empty.
// Answers 1 for OK.
int TVDialogCallback(const char* title, int64_t titleLength, const char* prompt, int64_t promptLength, char* text,
                     int64_t capacity, int64_t* textLength, int withCancel, int okDefault, void* data);
