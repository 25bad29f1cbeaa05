// The preferences window: the user's settings in panels (memory, plug-ins, library paths, figures, export,
// advanced). Apply hands them to the running application; OK applies them and writes them to the settings
// store; closing without OK leaves the store as it was.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <functional>

#include "shell/base_path_source.h"
#include "shell/base_settings.h"

class QSettings;

class TVPrefsWindow : public QDialog {
 public:
  // values: the settings the application runs with (edited in place); store: where OK writes them; onApply:
  // what Apply asks of the application once the values are taken from the panels.
  TVPrefsWindow(TVUserSettings* values, QSettings* store, std::function<void()> onApply, QWidget* parent = nullptr);

  // Values into the controls, and controls into the values (memory sizes corrected, fields showing the result).
  void updatePanel();
  void getPanelValues();
  void apply();
  void ok();

  // Row editing of the two lists: a path appended, the selected rows removed (a beep without a selection), a
  // URL template appended and opened for editing.
  void addPaths(const QStringList& folders);
  void addExtPaths(const QStringList& files);
  void deleteSelectedPaths();
  void deleteSelectedExtPaths();
  void addURL();
  // The other plug-in folder: set from a chosen folder (its check box on), or typed (on when not empty).
  void chooseExtPath(const QString& folder);
  void editExtOtherPathField();

  // The controls, for the application and the tests.
  QSpinBox* memMinField() const { return memMin_; }
  QSpinBox* memMaxField() const { return memMax_; }
  QLineEdit* extOtherField() const { return extOther_; }
  QCheckBox* extCheck(int which) const { return ext_[which]; }  // 0 message, 1 bundle, 2 user, 3 system, 4 other
  TVPathSource* paths() { return &paths_; }
  TVPathSource* extPaths() { return &extPaths_; }
  QTableView* pathTable() const { return pathTable_; }
  QTableView* extTable() const { return extTable_; }
  QCheckBox* pathAppCheck() const { return pathApp_; }
  QPlainTextEdit* startupText() const { return startup_; }
  QLabel* fontField(int which) const { return fonts_[which]; }  // 0 command, 1 source, 2 figure
  QCheckBox* figureCheck(int which) const { return figure_[which]; }  // 0 colours, 1 thick lines, 2 highlight
  QDoubleSpinBox* exportField(int which) const { return export_[which]; }  // 0 width, 1 height, 2 font size
  QComboBox* exportUnit() const { return unit_; }
  // 0 warnings, 1 optimisation, 2 drag rate limit, 3 discard assert, 4 ignore private, 5 sandbox mode.
  QCheckBox* advancedCheck(int which) const { return advanced_[which]; }

  // The URL template added by addURL.
  static const char* const kURLTemplate;

 private:
  void deleteSelected(QTableView* table, TVPathSource* source);

  TVUserSettings* values_;
  QSettings* store_;
  std::function<void()> apply_;
  QSpinBox* memMin_;
  QSpinBox* memMax_;
  QCheckBox* ext_[5];
  QLineEdit* extOther_;
  TVPathSource paths_, extPaths_;
  QTableView* pathTable_;
  QTableView* extTable_;
  QCheckBox* pathApp_;
  QPlainTextEdit* startup_;
  QLabel* fonts_[3];
  QCheckBox* figure_[3];
  QDoubleSpinBox* export_[3];
  QComboBox* unit_;
  QCheckBox* advanced_[6];
};
