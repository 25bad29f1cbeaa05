// The rows behind the window's two path lists (library folders and plug-in files): one path per row, in
// one column, edited in place. A table model over QtCore, so it works with or without a view.
#pragma once
#include <QAbstractTableModel>
#include <QStringList>

class TVPathSource : public QAbstractTableModel {
 public:
  void reset();
  void add(const QString& path);
  // Removes row index; false when there is no such row.
  bool remove(int index);
  // Removes the given rows, the last first; nothing for rows that do not exist.
  void removeRows(QList<int> rows);
  QString pathAt(int index) const;  // empty past the end
  int numberOfPaths() const { return static_cast<int>(paths_.size()); }
  const QStringList& array() const { return paths_; }

  // The rows of a ";"-separated list, empty parts skipped; and the rows joined again.
  void fill(const QString& joined);
  QString joined() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QStringList paths_;
};
