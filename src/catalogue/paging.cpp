/*
 * Turns the paging part of a movies reply into checked numbers and formats the texts that report
 * it. The reader validates the shape of the reply first, then reads the page numbers through one
 * tolerant number parser, and stops at the first fault. Callers need to look at the fault before
 * using the numbers, which stay zero when reading fails. The formatting functions take the
 * finished reading and change nothing.
 */
#include "catalogue/paging.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "service/json_text.h"

namespace nuvelta {

namespace {

// Compares plain characters, so the result does not depend on the locale and bytes above 127 are
// harmless, unlike with std::isspace.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<long long> read_digits(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // One sign at most is taken off; in "+-5" the minus is left over and fails the digit check.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Covers an empty text, blanks alone and a lone sign.
  if (text.empty()) return std::nullopt;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With 922337203685477580 read
    // so far, a next digit of 7 gives exactly the maximum and passes, while 8 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negating cannot overflow because the value is at most the maximum. The most negative long
  // long, whose magnitude is one larger, is therefore refused as text.
  return negative ? -value : value;
}

}  // namespace

std::optional<long long> read_whole_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // Compared as unsigned, because a cast made first could turn a huge number negative.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
        return std::nullopt;
      }
      return static_cast<long long>(number);
    }
    case Json::value_t::number_float: {
      const double truncated = std::trunc(value.get<double>());
      // Casting a double outside the range of long long is undefined. The bound lies a little
      // below 2^63, about 9.223e18, and NaN and infinity are refused too. A value of -2.7 becomes
      // -2.
      if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
      return static_cast<long long>(truncated);
    }
    case Json::value_t::string: return read_digits(value.get_ref<const std::string&>());
    default: return std::nullopt;
  }
}

PageReading read_movies_reply(const Json& reply, long long requested_page, long long page_size) {
  // Static because `page.data` may point at the empty list after this function has returned.
  static const Json kEmptyList = Json::array();
  static const Json kEmptyObject = Json::object();
  PageReading page;

  const Json* data = find_member(reply, "data");
  page.data = data != nullptr ? data : &kEmptyList;
  if (!page.data->is_array()) {
    page.fault = PageReading::Fault::DataNotList;
    return page;
  }
  const Json* pagination = find_member(reply, "pagination");
  if (pagination == nullptr) pagination = &kEmptyObject;
  if (!pagination->is_object()) {
    page.fault = PageReading::Fault::Unreadable;
    return page;
  }
  // The whole list is checked up front, so one element that is not an object refuses the page
  // before any record is used.
  for (const Json& record : *page.data) {
    if (!record.is_object()) {
      page.fault = PageReading::Fault::Unreadable;
      return page;
    }
  }

  // The fallback applies to an absent member; one that is present but unreadable gives nothing, so
  // a malformed number is not mistaken for a default.
  auto read = [&](std::string_view key, long long fallback) -> std::optional<long long> {
    const Json* member = find_member(*pagination, key);
    return member != nullptr ? read_whole_number(*member) : std::optional<long long>(fallback);
  };
  // Read first because it is the fallback for the total. With page 4 requested and an empty
  // `pagination`, both current and total become 4 and no next page is reported.
  const auto current = read("current_page", requested_page);
  if (!current) {
    page.fault = PageReading::Fault::Unreadable;
    return page;
  }
  const auto total = read("total_pages", *current);
  const auto per_page = read("per_page", page_size);
  if (!total || !per_page) {
    page.fault = PageReading::Fault::Unreadable;
    return page;
  }
  page.current_page = *current;
  page.total_pages = *total;
  page.per_page = *per_page;
  const Json* has_next = find_member(*pagination, "has_next_page");
  // The flag need not be a JSON boolean: whatever is_empty_value does not count as empty means
  // there is a next page.
  page.has_next_page = has_next != nullptr && !is_empty_value(*has_next);
  return page;
}

long long page_after(long long page) {
  // Stays at the maximum instead of wrapping, so the result is not always larger than the
  // argument.
  return page == std::numeric_limits<long long>::max() ? page : page + 1;
}

// The requested page is passed separately because the reading holds what the API answered, which
// may differ.
std::string pagination_line(long long requested_page, const PageReading& page) {
  return "DEBUG PAGINATION -> requested_page=" + std::to_string(requested_page) +
         ", api_current_page=" + std::to_string(page.current_page) +
         ", api_per_page=" + std::to_string(page.per_page) +
         ", total_pages=" + std::to_string(page.total_pages) +
         ", has_next_page=" + (page.has_next_page ? "True" : "False");
}

std::string paging_error_line(long long requested_page, long long current_page) {
  return "BŁĄD API PAGINACJI: żądano strony " + std::to_string(requested_page) +
         ", ale API zwróciło current_page=" + std::to_string(current_page) +
         ". Zatrzymuję dalsze dociąganie.";
}

std::string loaded_page_line(const PageReading& page, std::size_t received, int added) {
  return "Załadowano stronę " + std::to_string(page.current_page) + "/" +
         std::to_string(page.total_pages) + ", rekordów z API: " + std::to_string(received) +
         ", dodano nowych: " + std::to_string(added);
}

QString page_status_text(const PageReading& page) {
  const QString current = QString::number(page.current_page);
  const QString total = QString::number(page.total_pages);
  // The flag alone picks the text. A reply for page 3 of 3 with the flag set still invites further
  // scrolling.
  if (page.has_next_page) {
    return QStringLiteral("Strona %1/%2 — przewiń niżej po więcej").arg(current, total);
  }
  return QStringLiteral("Załadowano wszystko — strona %1/%2").arg(current, total);
}

}  // namespace nuvelta
