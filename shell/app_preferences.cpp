/*
 * Builds the preferences dialog and moves values between its controls and one settings object that
 * the caller owns. The constructor makes a tab for each group of settings and then calls
 * updatePanel, which fills the controls; getPanelValues makes the return trip. Both copy groups of
 * check boxes by array index, so the order of the texts in the constructor must agree with the
 * order used in those two methods. apply reads the panels and then notifies the application, and
 * ok goes through apply before it writes the store. Fonts go another way: their buttons write to
 * the settings object directly.
 */
#include "shell/app_preferences.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

const char* const TVPrefsWindow::kURLTemplate = "http://host/path";

namespace {

// QSpinBox works in int, whose largest value is 2147483647, so this limit fits. A larger setting
// is cut to it when updatePanel fills the field.
constexpr int kMaxFieldMiB = 1000000000;

// The view does not take ownership of the source; the sources are members of the window and are
// also read directly by getPanelValues.
QTableView* PathTable(TVPathSource* source, QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setModel(source);
  table->horizontalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  // Whole rows must be selected because deleteSelected asks for selectedRows, which reports a row
  // only when all its columns are selected.
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setDragDropMode(QAbstractItemView::NoDragDrop);
  return table;
}

QPushButton* Button(const char* text, QWidget* parent, std::function<void()> action) {
  // The texts are decoded as UTF-8 because some of them hold the character "…".
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a text field
  // could press one of these instead of OK.
  button->setAutoDefault(false);
  // The parent is the context of the connection: once that page is destroyed the action can no
  // longer run with a dangling window pointer.
  QObject::connect(button, &QPushButton::clicked, parent, std::move(action));
  return button;
}

// The font a setting names: its family, else the user's font of its kind.
QFont FontOf(const TVFontSetting& setting, bool fixedPitch) {
  QFont font = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  if (!setting.family.isEmpty()) font.setFamily(setting.family);
  // Zero or a negative size means none is set and keeps the base font's size; setPointSizeF
  // accepts only sizes above zero.
  if (setting.size > 0) font.setPointSizeF(setting.size);
  return font;
}

}  // namespace

// Keeps the two pointers without owning them, so the settings and the store must outlive the
// window. The widgets have Qt parents, which delete them.
TVPrefsWindow::TVPrefsWindow(TVUserSettings* values, QSettings* store, std::function<void()> onApply, QWidget* parent)
    : QDialog(parent), values_(values), store_(store), apply_(std::move(onApply)) {
  setWindowTitle(QStringLiteral("Preferences"));
  auto* tabs = new QTabWidget(this);

  // Memory.
  auto* memory = new QWidget(tabs);
  auto* memoryForm = new QFormLayout(memory);
  memMin_ = new QSpinBox(memory);
  memMax_ = new QSpinBox(memory);
  // The range must be set before updatePanel runs: a spin box starts with 0 to 99, so a setting of
  // 512 MiB would show as 99 and be written back as 99 by Apply.
  for (QSpinBox* field : {memMin_, memMax_}) {
    field->setRange(0, kMaxFieldMiB);
    field->setSuffix(QStringLiteral(" MiB"));
  }
  memoryForm->addRow(QStringLiteral("Initial memory:"), memMin_);
  memoryForm->addRow(QStringLiteral("Maximum memory:"), memMax_);
  memoryForm->addRow(new QLabel(QStringLiteral("The initial size takes effect at the next start."), memory));
  tabs->addTab(memory, QStringLiteral("Memory"));

  // Plug-ins.
  auto* plugins = new QWidget(tabs);
  auto* pluginsLayout = new QVBoxLayout(plugins);
  // The position in this array is the index in ext_ and in extCheck. Box 4 belongs to the folder
  // field below it, and chooseExtPath and editExtOtherPathField switch it by that number.
  const char* extTexts[5] = {"Show the messages of plug-ins", "Plug-ins of the application",
                             "Plug-ins of the user", "Plug-ins of this computer", "Plug-ins in the folder:"};
  for (int k = 0; k < 5; ++k) {
    ext_[k] = new QCheckBox(QString::fromUtf8(extTexts[k]), plugins);
    pluginsLayout->addWidget(ext_[k]);
  }
  auto* otherRow = new QHBoxLayout;
  extOther_ = new QLineEdit(plugins);
  // textEdited reports typing only, not setText. With textChanged, updatePanel would tick the box
  // whenever a folder is stored, even when the user had left that box off.
  QObject::connect(extOther_, &QLineEdit::textEdited, this, [this] { editExtOtherPathField(); });
  otherRow->addWidget(extOther_);
  otherRow->addWidget(Button("Choose…", plugins, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose"));
    // A cancelled dialog returns an empty string, which must not replace the folder already in the
    // field.
    if (!folder.isEmpty()) chooseExtPath(folder);
  }));
  pluginsLayout->addLayout(otherRow);
  pluginsLayout->addWidget(new QLabel(QStringLiteral("Plug-in files:"), plugins));
  extTable_ = PathTable(&extPaths_, plugins);
  pluginsLayout->addWidget(extTable_);
  auto* extButtons = new QHBoxLayout;
  extButtons->addWidget(Button("Add…", plugins, [this] {
    // Needs no test for a cancelled dialog: the list is then empty and the loop in addExtPaths
    // does nothing.
    addExtPaths(QFileDialog::getOpenFileNames(this, QStringLiteral("Add"), QString(),
                                              QStringLiteral("Plug-ins (*.so *.dylib)")));
  }));
  extButtons->addWidget(Button("Remove", plugins, [this] { deleteSelectedExtPaths(); }));
  extButtons->addStretch();
  pluginsLayout->addLayout(extButtons);
  tabs->addTab(plugins, QStringLiteral("Plug-ins"));

  // Library paths and the start-up text.
  auto* pathsPage = new QWidget(tabs);
  auto* pathsLayout = new QVBoxLayout(pathsPage);
  pathTable_ = PathTable(&paths_, pathsPage);
  pathsLayout->addWidget(pathTable_);
  auto* pathButtons = new QHBoxLayout;
  pathButtons->addWidget(Button("Add…", pathsPage, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Add"));
    if (!folder.isEmpty()) addPaths({folder});
  }));
  pathButtons->addWidget(Button("Add URL", pathsPage, [this] { addURL(); }));
  pathButtons->addWidget(Button("Remove", pathsPage, [this] { deleteSelectedPaths(); }));
  pathButtons->addStretch();
  pathsLayout->addLayout(pathButtons);
  pathApp_ = new QCheckBox(QStringLiteral("Search the application's documents and libraries"), pathsPage);
  pathsLayout->addWidget(pathApp_);
  pathsLayout->addWidget(new QLabel(QStringLiteral("Start-up commands:"), pathsPage));
  startup_ = new QPlainTextEdit(pathsPage);
  pathsLayout->addWidget(startup_);
  tabs->addTab(pathsPage, QStringLiteral("Paths"));

  // Fonts and figures.
  auto* figures = new QWidget(tabs);
  auto* figuresForm = new QFormLayout(figures);
  const char* fontTexts[3] = {"Command font:", "Source font:", "Figure font:"};
  for (int k = 0; k < 3; ++k) {
    fonts_[k] = new QLabel(figures);
    auto* row = new QHBoxLayout;
    row->addWidget(fonts_[k], 1);
    // k is captured by value because the loop variable is gone by the time the button is clicked.
    // Fonts 0 and 1, the command and source fonts, start from the fixed-pitch font; font 2 starts
    // from the application's.
    row->addWidget(Button("Set…", figures, [this, k] {
      TVFontSetting& setting = k == 0 ? values_->cmdFont : k == 1 ? values_->srcFont : values_->figFont;
      bool chosen = false;
      const QFont font = QFontDialog::getFont(&chosen, FontOf(setting, k < 2), this);
      if (!chosen) return;
      setting.family = font.family();
      // A font sized in pixels reports a point size of -1; FontOf then passes over it and uses the
      // base font's size.
      setting.size = font.pointSizeF();
      updatePanel();
    }));
    figuresForm->addRow(QString::fromUtf8(fontTexts[k]), row);
  }
  const char* figureTexts[3] = {"Colours in the command window", "Thick lines", "Highlight interactive figures"};
  for (int k = 0; k < 3; ++k) {
    figure_[k] = new QCheckBox(QString::fromUtf8(figureTexts[k]), figures);
    figuresForm->addRow(figure_[k]);
  }
  tabs->addTab(figures, QStringLiteral("Figures"));

  // Export size.
  auto* exporting = new QWidget(tabs);
  auto* exportForm = new QFormLayout(exporting);
  const char* exportTexts[3] = {"Width:", "Height:", "Font size:"};
  for (int k = 0; k < 3; ++k) {
    export_[k] = new QDoubleSpinBox(exporting);
    // The default upper limit of 99.99 would cut larger sizes.
    export_[k]->setRange(0, 1e6);
    // setValue rounds to these two decimals, so a stored 12.346 shows as 12.35, and the next Apply
    // stores 12.35.
    export_[k]->setDecimals(2);
    exportForm->addRow(QString::fromUtf8(exportTexts[k]), export_[k]);
  }
  unit_ = new QComboBox(exporting);
  // Each unit's tag travels as item data, so updatePanel and getPanelValues look units up by tag
  // and the list can be reordered or reworded freely.
  const struct {
    const char* text;
    int32_t tag;
  } units[] = {{"points", kTVUnitPoints}, {"millimetres", kTVUnitMillimetres}, {"centimetres", kTVUnitCentimetres},
               {"picas", kTVUnitPicas},   {"inches", kTVUnitInches}};
  for (const auto& u : units) unit_->addItem(QString::fromUtf8(u.text), u.tag);
  exportForm->addRow(QStringLiteral("Unit:"), unit_);
  tabs->addTab(exporting, QStringLiteral("Export"));

  // Advanced.
  auto* advanced = new QWidget(tabs);
  auto* advancedLayout = new QVBoxLayout(advanced);
  const char* advancedTexts[6] = {"Warnings for documents", "Optimise compiled code", "Limit the rate of drag events",
                                  "Discard assertions", "Ignore private functions", "Sandbox mode"};
  for (int k = 0; k < 6; ++k) {
    advanced_[k] = new QCheckBox(QString::fromUtf8(advancedTexts[k]), advanced);
    advancedLayout->addWidget(advanced_[k]);
  }
  advancedLayout->addStretch();
  tabs->addTab(advanced, QStringLiteral("Advanced"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
  // Apply needs its own connection, since the button box emits accepted or rejected only for
  // buttons such as OK and Cancel.
  QObject::connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { apply(); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { ok(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { close(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  // Has to come last, as it writes to controls on all the tabs.
  updatePanel();
}

void TVPrefsWindow::updatePanel() {
  // The division drops any part of a MiB: a setting of one and a half MiB shows as 1, and reading
  // the panel back then starts from 1.
  memMin_->setValue(int(values_->memMin / kTVMiB));
  memMax_->setValue(int(values_->memMax / kTVMiB));
  const bool ext[5] = {values_->extDisplayMsg, values_->extPathApp, values_->extPathUser, values_->extPathSystem,
                       values_->extPathOther};
  for (int k = 0; k < 5; ++k) ext_[k]->setChecked(ext[k]);
  extOther_->setText(values_->extPathOtherP);
  extPaths_.fill(values_->extPaths);
  paths_.fill(values_->paths);
  pathApp_->setChecked(values_->pathApp);
  startup_->setPlainText(values_->startup);
  const TVFontSetting* fonts[3] = {&values_->cmdFont, &values_->srcFont, &values_->figFont};
  for (int k = 0; k < 3; ++k) {
    const QFont font = FontOf(*fonts[k], k < 2);
    fonts_[k]->setText(QStringLiteral("%1 %2pt").arg(font.family()).arg(font.pointSizeF()));
  }
  const bool figure[3] = {values_->cmdUseColors, values_->thickLines, values_->figHilight};
  for (int k = 0; k < 3; ++k) figure_[k]->setChecked(figure[k]);
  export_[0]->setValue(values_->epsWidth);
  export_[1]->setValue(values_->epsHeight);
  export_[2]->setValue(values_->epsFontSize);
  const int unit = unit_->findData(values_->epsUnit);
  // findData gives -1 for a tag that is not in the list. Points are selected instead, so there is
  // always a current unit for getPanelValues to read.
  unit_->setCurrentIndex(unit >= 0 ? unit : unit_->findData(kTVUnitPoints));
  const bool advanced[6] = {values_->tvWarnings,    values_->optimization,  values_->mouseDragRateLimit,
                            values_->discardAssert, values_->ignorePrivate, values_->sandboxMode};
  for (int k = 0; k < 6; ++k) advanced_[k]->setChecked(advanced[k]);
}

// Also writes to the panel: the memory fields are set again from the corrected result, so they may
// differ from what was typed. Fonts are absent because their labels are only a display; the font
// buttons have already stored the choice.
void TVPrefsWindow::getPanelValues() {
  const TVMemoryFields memory = TVMemoryFromFields(memMin_->value(), memMax_->value());
  values_->memMin = memory.memMin;
  values_->memMax = memory.memMax;
  memMin_->setValue(int(memory.shownMinMiB));
  memMax_->setValue(int(memory.shownMaxMiB));
  values_->extDisplayMsg = ext_[0]->isChecked();
  values_->extPathApp = ext_[1]->isChecked();
  values_->extPathUser = ext_[2]->isChecked();
  values_->extPathSystem = ext_[3]->isChecked();
  values_->extPathOther = ext_[4]->isChecked();
  values_->extPathOtherP = extOther_->text();
  values_->extPaths = extPaths_.joined();
  // The whole list becomes one string, to which TVSettingsSearchPath can append further folders
  // with ";".
  values_->paths = paths_.joined();
  values_->pathApp = pathApp_->isChecked();
  values_->startup = startup_->toPlainText();
  values_->cmdUseColors = figure_[0]->isChecked();
  values_->thickLines = figure_[1]->isChecked();
  values_->figHilight = figure_[2]->isChecked();
  values_->epsWidth = export_[0]->value();
  values_->epsHeight = export_[1]->value();
  values_->epsFontSize = export_[2]->value();
  values_->epsUnit = unit_->currentData().toInt();
  values_->tvWarnings = advanced_[0]->isChecked();
  values_->optimization = advanced_[1]->isChecked();
  values_->mouseDragRateLimit = advanced_[2]->isChecked();
  values_->discardAssert = advanced_[3]->isChecked();
  values_->ignorePrivate = advanced_[4]->isChecked();
  values_->sandboxMode = advanced_[5]->isChecked();
}

// The panels are read first so that the callback finds the new values in the settings object.
void TVPrefsWindow::apply() {
  getPanelValues();
  // The callback may be empty, and calling an empty std::function throws.
  if (apply_) apply_();
}

// Going through apply means the store receives the same corrected values the application now runs
// with. Without a store OK still applies and closes.
void TVPrefsWindow::ok() {
  apply();
  if (store_) {
    TVStoreDefaults(*values_, *store_);
    // Writes the changes out now instead of leaving that to a later turn of the event loop.
    store_->sync();
  }
  close();
}

void TVPrefsWindow::addPaths(const QStringList& folders) {
  for (const QString& folder : folders) paths_.add(folder);
}

void TVPrefsWindow::addExtPaths(const QStringList& files) {
  for (const QString& file : files) extPaths_.add(file);
}

// Shared by both lists; the table must be the one that shows the given source, since row numbers
// from the one are used on the other.
void TVPrefsWindow::deleteSelected(QTableView* table, TVPathSource* source) {
  const QModelIndexList selected =
      table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
  if (selected.isEmpty()) {
    QApplication::beep();
    return;
  }
  // Plain row numbers are collected first because model indexes are not reliable once rows are
  // removed.
  QList<int> rows;
  for (const QModelIndex& index : selected) rows.append(index.row());
  source->removeRows(rows);
}

void TVPrefsWindow::deleteSelectedPaths() { deleteSelected(pathTable_, &paths_); }
void TVPrefsWindow::deleteSelectedExtPaths() { deleteSelected(extTable_, &extPaths_); }

void TVPrefsWindow::addURL() {
  paths_.add(QString::fromUtf8(kURLTemplate));
  // Relies on add having put the template in the last row: with three paths after the call, the
  // row is 2.
  const QModelIndex row = paths_.index(paths_.numberOfPaths() - 1, 0);
  // Leaves the new row as the only one selected, so that Remove pressed next does not also take
  // rows chosen earlier.
  pathTable_->selectionModel()->clearSelection();
  pathTable_->selectRow(row.row());
  pathTable_->edit(row);
}

// setText does not emit textEdited, so the box has to be ticked here explicitly.
void TVPrefsWindow::chooseExtPath(const QString& folder) {
  extOther_->setText(folder);
  ext_[4]->setChecked(true);
}

void TVPrefsWindow::editExtOtherPathField() { ext_[4]->setChecked(!extOther_->text().isEmpty()); }
