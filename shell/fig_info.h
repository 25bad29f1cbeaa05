// The document information sheet of a figure view: an About tab (the title and the version text) and a Help
// tab (the help text), both rendered from the document's markup. A part can be edited (the title becomes
// editable and the text view shows the raw markup) and then confirmed, which stores the texts in the
// instance, or cancelled. The read-only form only shows the texts and closes. Buttons are tagged by their
// part: 1 About, 2 Help.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <cstdint>
#include <functional>

#include "shell/bridge.h"

class TVFigInfoSheet : public QDialog {
 public:
  static constexpr int kAbout = 1;
  static constexpr int kHelp = 2;
  // Point size of the rendered texts.
  static constexpr int kFontSize = 12;
  static const char* const kAboutTitle;  // "About"
  static const char* const kHelpTitle;   // "Help"

  explicit TVFigInfoSheet(QWidget* parent = nullptr);
  void setInstance(TVObjC* tv, int64_t id) {
    tv_ = tv;
    id_ = id;
  }
  // The read-only form: no Edit and no Cancel buttons, and the texts are never editable.
  void setReadOnly(bool on);
  bool readOnly() const { return readOnly_; }
  // Called with the new title when a confirmed edit stored it (the window shows it).
  void setTitleHandler(std::function<void(const QString&)> handler) { titleHandler_ = std::move(handler); }

  // Fills the title and both text views from the instance (rendered).
  void fill();
  // Shows the sheet over its window with the part of the tag (1 About, 2 Help, else the current one).
  void showPart(int tag);
  // Starts editing a part: the raw markup, editable, Edit disabled, OK and Cancel enabled.
  void edit(int part);
  // Ends editing of the part (1 About, anything else Help), storing the texts when confirmed; the runtime's
  // code of the first store that failed (0 also when the part was not being edited).
  int endEditing(int part, bool confirm);
  // Closes the sheet, confirming the part of the tag first when it is being edited.
  int closeSheet(int tag);
  bool editing(int part) const;

  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* titleField() const { return title_; }
  QTextEdit* textView(int part) const { return part == kAbout ? about_ : help_; }
  QPushButton* editButton(int part) const { return part == kAbout ? aboutEdit_ : helpEdit_; }
  QPushButton* okButton(int part) const { return part == kAbout ? aboutOK_ : helpOK_; }
  QPushButton* cancelButton(int part) const { return part == kAbout ? aboutCancel_ : helpCancel_; }

 private:
  QWidget* makeTab(int part);
  void render(int part);

  TVObjC* tv_ = nullptr;
  int64_t id_ = -1;
  bool readOnly_ = false;
  std::function<void(const QString&)> titleHandler_;
  QTabWidget* tabs_;
  QLineEdit* title_ = nullptr;
  QTextEdit* about_ = nullptr;
  QTextEdit* help_ = nullptr;
  QPushButton *aboutEdit_ = nullptr, *aboutOK_ = nullptr, *aboutCancel_ = nullptr;
  QPushButton *helpEdit_ = nullptr, *helpOK_ = nullptr, *helpCancel_ = nullptr;
};
