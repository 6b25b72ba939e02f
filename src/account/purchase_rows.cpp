/*
 * Keeps all cells in one string with a list of end offsets, and fills them from the entries of a
 * purchase list. Each append adds exactly three ends, which is what lets cell() find a row by
 * multiplying. PurchaseListReader appends one row per entry and collects the owned ids beside it.
 */
#include "account/purchase_rows.h"

#include <limits>
#include <stdexcept>

#include "account/profile_reply.h"

namespace nuvelta {

void PurchaseRows::append(const PurchaseRow& row) {
  for (const QString* cell : {&row.id, &row.title, &row.date}) {
    text_ += cell->toStdString();
    // Ends are 32-bit; past 4294967295 bytes they would wrap and cells would show the wrong text.
    if (text_.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("purchase table too large");
    }
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
}

void PurchaseRows::clear() {
  // Swapping with an empty string gives the memory back, which clear() need not do.
  std::string().swap(text_);
  std::vector<std::uint32_t>().swap(ends_);
}

QString PurchaseRows::cell(std::size_t row, int column) const {
  const std::size_t index = row * kPurchaseColumns + static_cast<std::size_t>(column);
  if (column < 0 || column >= kPurchaseColumns || index >= ends_.size()) return {};
  // A cell starts where the one before it ends: "7", "Ło", "" gives ends 1, 4, 4, so the title is
  // bytes 1 to 4.
  const std::size_t start = index == 0 ? 0 : ends_[index - 1];
  return QString::fromUtf8(text_.data() + start, static_cast<qsizetype>(ends_[index] - start));
}

PurchaseRow PurchaseRows::row(std::size_t index) const {
  return {cell(index, 0), cell(index, 1), cell(index, 2)};
}

void PurchaseListReader::start() {
  rows.clear();
  owned.clear();
}

void PurchaseListReader::take(const Json& entry) {
  const Json* id = find_member(entry, "id");
  if (id != nullptr && !id->is_null()) owned.insert(*id);
  const Json* title = find_member(entry, "title");
  rows.append({capped_profile_text(member_text(entry, "id", QString())),
               title != nullptr ? capped_profile_text(json_text(*title))
                                : QStringLiteral("Brak tytułu"),
               capped_profile_text(member_text(entry, "purchase_date", QString()))});
}

}  // namespace nuvelta
