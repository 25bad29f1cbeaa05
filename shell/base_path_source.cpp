/*
 * Holds an ordered list of paths and presents it to views as a one-column table. Each change is
 * announced through the model's signals: reset and fill as a model reset, add and remove as row
 * changes, setData as changed data. Filling from "a;;b" gives two rows, which joined returns as
 * "a;b".
 */
#include "shell/base_path_source.h"
#include <algorithm>

void TVPathSource::reset() {
  beginResetModel();
  paths_.clear();
  endResetModel();
}

void TVPathSource::add(const QString& path) {
  const int row = numberOfPaths();
  beginInsertRows(QModelIndex(), row, row);
  paths_.append(path);
  endInsertRows();
}

bool TVPathSource::remove(int index) {
  if (index < 0 || index >= numberOfPaths()) return false;
  beginRemoveRows(QModelIndex(), index, index);
  paths_.removeAt(index);
  endRemoveRows();
  return true;
}

void TVPathSource::removeRows(QList<int> rows) {
  // Sorted and without duplicates, the rows can go from the highest down, so a removal never
  // shifts one still to be removed. Rows {3, 1, 3} take out 3, then 1; a second 3 would take the
  // row that moved up.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) remove(*it);
}

QString TVPathSource::pathAt(int index) const {
  return index >= 0 && index < numberOfPaths() ? paths_[index] : QString();
}

void TVPathSource::fill(const QString& joined) {
  beginResetModel();
  paths_ = joined.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  endResetModel();
}

QString TVPathSource::joined() const { return paths_.join(QLatin1Char(';')); }

int TVPathSource::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : numberOfPaths(); }

int TVPathSource::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant TVPathSource::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
  return pathAt(index.row());
}

bool TVPathSource::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.row() < 0 || index.row() >= numberOfPaths()) return false;
  paths_[index.row()] = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags TVPathSource::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}
