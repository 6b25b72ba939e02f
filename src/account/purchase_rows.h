#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "service/json.h"
#include "service/json_text.h"

namespace nuvelta {

// The purchase table's columns, in order: `id`, `title` and `date`.
inline constexpr int kPurchaseColumns = 3;

// One row of the purchase table: the texts of its cells, as the service
// sent them (cut to kProfileTextMaxLength characters), not yet isolated.
struct PurchaseRow {
  QString id;     // the text of `id`; empty when absent
  QString title;  // the text of `title`, or "Brak tytułu"
  QString date;   // the text of `purchase_date`; empty when absent

  bool operator==(const PurchaseRow&) const = default;
};

// The rows of the purchase table, kept compactly: the cells' texts side by
// side in one UTF-8 buffer, with where each ends, so that a million rows
// take a few tens of bytes each.
class PurchaseRows {
 public:
  void append(const PurchaseRow& row);
  void clear();
  std::size_t size() const { return ends_.size() / kPurchaseColumns; }
  bool empty() const { return ends_.empty(); }
  QString cell(std::size_t row, int column) const;
  PurchaseRow row(std::size_t index) const;

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;  // the end of each cell in text_
};

// The purchase list of a profile reply read entry by entry: each entry gives
// a row and, when it has an id that is not null, a member of the owned set.
// An entry that is not an object has none of the members and gives a row of
// defaults.
class PurchaseListReader {
 public:
  void start();
  void take(const Json& entry);

  PurchaseRows rows;
  IdSet owned;
};

}  // namespace nuvelta
