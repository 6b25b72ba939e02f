#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "account/purchase_rows.h"

namespace nuvelta {

// The purchase rows for the table: the cells isolated where they are
// painted, spoken without the marks, each aligned as its column is.
class PurchaseModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit PurchaseModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows `rows` in place of those there were.
  void replace(PurchaseRows rows);
  const PurchaseRows& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  PurchaseRows rows_;
};

// The purchase table: column headings only, rows of 28 pixels, no scroll
// bar; it asks for room for five rows and takes what the tab gives it. It
// takes the focus by Tab alone; while it has it, the theme's focus mark runs
// along its rows' area and along its current row, which is then the title of
// the first row unless the user moved it.
class PurchaseTable : public QTableView {
  Q_OBJECT

 public:
  explicit PurchaseTable(QWidget* parent = nullptr);

  // Shows `rows` in place of those there were.
  void show_rows(PurchaseRows rows);
  // What the table shows: its rows, and the texts of one.
  int row_count() const;
  PurchaseRow shown_row(int row) const;

  QSize sizeHint() const override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void announce_current_cell();

  PurchaseModel* model_ = nullptr;
};

}  // namespace nuvelta
