#include "account/purchase_table.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>

#include "kit/kit_accessible.h"
#include "kit/theme.h"
#include "service/shown_text.h"

namespace nuvelta {

namespace {

constexpr int kRowsAskedFor = 5;
constexpr int kRowHeight = 28;
constexpr int kTitleColumn = 1;

struct ColumnSpec {
  const char* heading;
  int width;
  Qt::Alignment alignment;
  QHeaderView::ResizeMode resize;
};

// The columns `id`, `title` and `date`, in this order.
const ColumnSpec kColumns[kPurchaseColumns] = {
    {"ID", 60, Qt::AlignCenter, QHeaderView::Fixed},
    {"Tytuł", 400, Qt::AlignLeft | Qt::AlignVCenter, QHeaderView::Stretch},
    {"Data zakupu", 160, Qt::AlignCenter, QHeaderView::Fixed},
};

}  // namespace

void PurchaseModel::replace(PurchaseRows rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int PurchaseModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(rows_.size(), std::numeric_limits<int>::max()));
}

int PurchaseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kPurchaseColumns;
}

QVariant PurchaseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole: {
      const QString cell = rows_.cell(row, index.column());
      return cell.isEmpty() ? cell : isolated(cell);
    }
    case Qt::AccessibleTextRole: return spoken(rows_.cell(row, index.column()));
    case Qt::TextAlignmentRole: return static_cast<int>(kColumns[index.column()].alignment);
    default: return {};
  }
}

QVariant PurchaseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kPurchaseColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kColumns[section].heading);
  if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignCenter);
  return {};
}

PurchaseTable::PurchaseTable(QWidget* parent) : QTableView(parent) {
  model_ = new PurchaseModel(this);
  setModel(model_);
  setStyleSheet(table_style_sheet());
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setSortingEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table for the next control; the arrows move in it.
  setTabKeyNavigation(false);
  // Reached by Tab, never by a click, so that a mouse user sees it as before.
  setFocusPolicy(Qt::TabFocus);
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Every row is as high as the others: a million of them lay out at once.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(kRowHeight);
  rows->setDefaultSectionSize(kRowHeight);
  QHeaderView* header = horizontalHeader();
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(0);
  for (int column = 0; column < kPurchaseColumns; ++column) {
    header->setSectionResizeMode(column, kColumns[column].resize);
    header->resizeSection(column, kColumns[column].width);
  }
}

void PurchaseTable::show_rows(PurchaseRows rows) {
  model_->replace(std::move(rows));
}

int PurchaseTable::row_count() const {
  return model_->rowCount();
}

PurchaseRow PurchaseTable::shown_row(int row) const {
  if (row < 0 || row >= row_count()) return {};
  return model_->rows().row(static_cast<std::size_t>(row));
}

QSize PurchaseTable::sizeHint() const {
  return {QTableView::sizeHint().width(),
          horizontalHeader()->sizeHint().height() + kRowsAskedFor * kRowHeight};
}

void PurchaseTable::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // The current row is where the keyboard is: its title, the first row's
  // when there was none.
  const QModelIndex current = currentIndex();
  if (row_count() > 0 && (!current.isValid() || current.column() != kTitleColumn)) {
    const int row = current.isValid() ? current.row() : 0;
    selectionModel()->setCurrentIndex(model_->index(row, kTitleColumn),
                                      QItemSelectionModel::NoUpdate);
  }
  viewport()->update();
  // The toolkit tells screen readers of the current cell while the focus
  // comes in, before it tells them of the table's own focus, which then
  // takes the place of the cell's: the cell is told again afterwards.
  if (QAccessible::isActive()) {
    QMetaObject::invokeMethod(this, &PurchaseTable::announce_current_cell, Qt::QueuedConnection);
  }
}

void PurchaseTable::announce_current_cell() {
  const QModelIndex current = currentIndex();
  if (!hasFocus() || !current.isValid()) return;
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
  if (table == nullptr || table->tableInterface() == nullptr) return;
  QAccessibleInterface* cell = table->tableInterface()->cellAt(current.row(), current.column());
  const int child = cell != nullptr ? table->indexOfChild(cell) : -1;
  if (child < 0) return;
  QAccessibleEvent event(this, QAccessible::Focus);
  event.setChild(child);
  QAccessible::updateAccessibility(&event);
}

void PurchaseTable::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(viewport());
  paint_focus_mark(painter, viewport()->rect());
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  const QRect row = visualRect(model_->index(current.row(), 0))
                        .united(visualRect(model_->index(current.row(), kPurchaseColumns - 1)));
  if (row.isValid()) paint_focus_mark(painter, row);
}

}  // namespace nuvelta
