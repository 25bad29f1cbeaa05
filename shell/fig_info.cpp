/*
 * Builds a dialog with one tab per part and moves each part between a rendered text and its raw
 * markup. The read-only flag of a part's text view is the only record of whether that part is
 * being edited: edit() clears it, endEditing() sets it again, and the other methods ask editing().
 * Texts are read from the instance whenever they are shown, so the sheet keeps no copy of its own.
 * The figure view at the end creates its sheet on first use and points it at the current instance
 * on each access.
 */
#include "shell/fig_info.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shell/fig_view.h"

const char* const TVFigInfoSheet::kAboutTitle = "About";
const char* const TVFigInfoSheet::kHelpTitle = "Help";

TVFigInfoSheet::TVFigInfoSheet(QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->addTab(makeTab(kAbout), QString::fromUtf8(kAboutTitle));
  tabs_->addTab(makeTab(kHelp), QString::fromUtf8(kHelpTitle));
  layout->addWidget(tabs_);
  resize(480, 360);
}

// The click handlers capture part by value, so one set of handlers serves both tabs. The title
// field is made for the About tab alone.
QWidget* TVFigInfoSheet::makeTab(int part) {
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);
  if (part == kAbout) {
    title_ = new QLineEdit(tab);
    title_->setReadOnly(true);
    layout->addWidget(title_);
  }
  auto* view = new QTextEdit(tab);
  view->setReadOnly(true);
  layout->addWidget(view);
  auto* buttons = new QHBoxLayout;
  auto* edit = new QPushButton(QStringLiteral("Edit"), tab);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), tab);
  auto* ok = new QPushButton(QStringLiteral("OK"), tab);
  // Cancel has nothing to undo until edit() enables it.
  cancel->setEnabled(false);
  ok->setDefault(true);
  buttons->addWidget(edit);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  QObject::connect(edit, &QPushButton::clicked, this, [this, part] { this->edit(part); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this, part] { (void)endEditing(part, false); });
  QObject::connect(ok, &QPushButton::clicked, this, [this, part] { (void)closeSheet(part); });
  (part == kAbout ? about_ : help_) = view;
  (part == kAbout ? aboutEdit_ : helpEdit_) = edit;
  (part == kAbout ? aboutOK_ : helpOK_) = ok;
  (part == kAbout ? aboutCancel_ : helpCancel_) = cancel;
  return tab;
}

void TVFigInfoSheet::setReadOnly(bool on) {
  readOnly_ = on;
  for (int part : {kAbout, kHelp}) {
    // A running edit is dropped before its buttons vanish; otherwise the text would stay editable
    // in the read-only form with no Cancel button.
    if (on && editing(part)) (void)endEditing(part, false);
    editButton(part)->setVisible(!on);
    cancelButton(part)->setVisible(!on);
  }
}

void TVFigInfoSheet::render(int part) {
  QTextEdit* view = textView(part);
  // Clearing first leaves the view empty when there is no instance or the runtime gives a null
  // string.
  view->clear();
  if (!tv_) return;
  const QString html = part == kAbout ? tv_->htmlVersion(id_, kFontSize) : tv_->htmlHelp(id_, kFontSize);
  if (!html.isNull()) view->setHtml(html);
}

void TVFigInfoSheet::fill() {
  title_->setText(tv_ ? tv_->title(id_) : QString());
  render(kAbout);
  render(kHelp);
}

void TVFigInfoSheet::showPart(int tag) {
  if (tag == kAbout) tabs_->setCurrentIndex(0);
  // Any other tag passes both tests and leaves the current tab in front. The open() below returns
  // at once, unlike exec(), so callers must not expect the sheet to be finished.
  if (tag == kHelp) tabs_->setCurrentIndex(tabs_->count() - 1);
  open();
}

bool TVFigInfoSheet::editing(int part) const { return !textView(part)->isReadOnly(); }

void TVFigInfoSheet::edit(int part) {
  // The test for a running edit matters: a second start would load the markup again over what the
  // user has typed.
  if (readOnly_ || !tv_ || editing(part)) return;
  QTextEdit* view = textView(part);
  if (part == kAbout) title_->setReadOnly(false);
  // The markup as written, in the title's font, lines clipped rather than wrapped.
  view->setAcceptRichText(false);
  view->setPlainText(part == kAbout ? tv_->rawVersion(id_) : tv_->rawHelp(id_));
  view->setFont(title_->font());
  view->setLineWrapMode(QTextEdit::NoWrap);
  view->setReadOnly(false);
  editButton(part)->setEnabled(false);
  okButton(part)->setEnabled(true);
  cancelButton(part)->setEnabled(true);
}

int TVFigInfoSheet::endEditing(int part, bool confirm) {
  if (part != kAbout) part = kHelp;
  if (!editing(part)) return 0;
  QTextEdit* view = textView(part);
  int code = 0;
  if (confirm && tv_) {
    if (part == kAbout) {
      code = tv_->setTitle(id_, title_->text());
      if (code == 0 && titleHandler_) titleHandler_(title_->text());
      // The version is stored even when the title was refused, because the call sits in the
      // initialiser and only the assignment depends on code. With results 5 and 7 the answer is 5,
      // with 0 and 7 it is 7.
      if (const int version = tv_->setVersion(id_, view->toPlainText()); code == 0) code = version;
    } else {
      code = tv_->setHelp(id_, view->toPlainText());
    }
  }
  if (part == kAbout) {
    // Reading the title back drops a cancelled or refused input and shows what the instance holds.
    title_->setText(tv_ ? tv_->title(id_) : QString());
    title_->setReadOnly(true);
  }
  view->setReadOnly(true);
  view->setLineWrapMode(QTextEdit::WidgetWidth);
  // This replaces the view's contents, so it must follow the stores above, which take their text
  // from the view.
  render(part);
  editButton(part)->setEnabled(true);
  cancelButton(part)->setEnabled(false);
  return code;
}

int TVFigInfoSheet::closeSheet(int tag) {
  int code = 0;
  // The tag is tested here because endEditing() takes every value but About as Help; tag 0 would
  // otherwise confirm a Help edit.
  if ((tag == kAbout || tag == kHelp) && editing(tag)) code = endEditing(tag, true);
  done(0);
  return code;
}

// --- The figure view's sheet ------------------------------------------------------------------------------

TVFigInfoSheet* TVFigViewObjC::infoSheet() {
  // The view is the parent and so deletes the sheet with itself.
  if (!infoSheet_) infoSheet_ = new TVFigInfoSheet(this);
  infoSheet_->setInstance(tv_, instanceId_);
  return infoSheet_;
}

void TVFigViewObjC::setInfoSheetRO() { infoSheet()->setReadOnly(true); }

void TVFigViewObjC::setTVFileInfo() {
  // Filling asks the runtime for texts, so a request made during a runtime call is dropped, not
  // put off.
  if (tv_ && tv_->runtimeBusy()) return;
  infoSheet()->fill();
}

void TVFigViewObjC::showTVFileInfo(int tag) {
  if (tv_ && tv_->runtimeBusy()) return;
  TVFigInfoSheet* sheet = infoSheet();
  sheet->fill();
  sheet->showPart(tag);
}
