// A small modal panel built from a list of control records: labels, line breaks, push buttons and check
// boxes placed left to right on rows, with an "End" button at the bottom. It runs until a button is pressed
// and answers that button's tag (push buttons count from 1 in list order; "End", or closing the panel, is 0).
#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>

// One control of the panel.
struct TVDialogControl {
  int32_t kind;       // kTVDialog*; 2, 5, 6 and 7 are refused, any other value is skipped
  int64_t aux1;       // not read by the panel
  const char16_t* text;  // label text or button title (UTF-16)
  int64_t length;     // code units of text
  int64_t aux2;       // not read by the panel
};
static_assert(sizeof(TVDialogControl) == 40);
static_assert(offsetof(TVDialogControl, kind) == 0 && offsetof(TVDialogControl, aux1) == 8 &&
              offsetof(TVDialogControl, text) == 16 && offsetof(TVDialogControl, length) == 24 &&
              offsetof(TVDialogControl, aux2) == 32);

constexpr int32_t kTVDialogLabel = 0;
constexpr int32_t kTVDialogNewLine = 1;
constexpr int32_t kTVDialogButton = 3;
constexpr int32_t kTVDialogCheckBox = 4;
// The answer for a list that holds a kind the panel cannot show (nothing is shown).
constexpr int kTVDialogUnsupported = 1000;

class TVDialogF : public QObject {
 public:
  // Panel geometry in points, y up from the panel's bottom edge as the records are laid out.
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 200;
  static constexpr int kLeft = 16;
  static constexpr int kFirstRowY = 168;
  static constexpr int kRowStep = 32;
  static constexpr int kEndX = 10;
  static constexpr int kEndY = 10;
  static const char* const kEndTitle;  // "End"

  // Builds the panel from count records and runs it modally; *ret gets the pressed button's tag. Answers 0,
  // or kTVDialogUnsupported without showing anything.
  int runWithControls(const TVDialogControl* controls, int32_t count, int32_t* ret);
  // Ends the modal run with the button's tag.
  void buttonAction(int tag);
  // The panel while it runs, else null.
  QDialog* dialog() const { return dialog_; }

 private:
  QPointer<QDialog> dialog_;
};
