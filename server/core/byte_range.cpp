/*
 * Turns a Range header into a slice of a file in two steps: parse() checks the syntax without
 * knowing the size, then answer_range() fits the numbers to the file. Both public functions rely
 * on parse(), so a header that is_single_byte_range() rejects leaves the answer at its default,
 * Whole, and never becomes Unsatisfiable.
 */
#include "core/byte_range.h"

#include <limits>

namespace nuvelta::server {

namespace {

// Eighteen digits stay below 10^18, so the sum in parse_number() cannot overflow a 64-bit size_t.
constexpr std::size_t kMaxDigits = 18;
constexpr std::string_view kUnit = "bytes=";

struct RequestedRange {
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
};

// "123", or nothing for the empty string; none when it is no number.
bool parse_number(std::string_view text, std::optional<std::size_t>& out) {
  if (text.empty()) {
    out.reset();
    return true;
  }
  if (text.size() > kMaxDigits) return false;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  out = value;
  return true;
}

std::optional<RequestedRange> parse(std::string_view header) {
  if (!header.starts_with(kUnit)) return std::nullopt;
  const std::string_view requested = header.substr(kUnit.size());
  // Splits at the first dash; in "0-1,5-9" the rest is "1,5-9", whose comma fails as a non-digit.
  const std::size_t dash = requested.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  RequestedRange out;
  if (!parse_number(requested.substr(0, dash), out.first) ||
      !parse_number(requested.substr(dash + 1), out.last)) {
    return std::nullopt;
  }
  if (!out.first && !out.last) return std::nullopt;
  if (out.first && out.last && *out.first > *out.last) return std::nullopt;
  return out;
}

}  // namespace

bool is_single_byte_range(std::string_view header) {
  return parse(header).has_value();
}

RangeAnswer answer_range(std::optional<std::string_view> header, std::size_t size) {
  RangeAnswer answer;
  if (!header) return answer;
  const std::optional<RequestedRange> requested = parse(*header);
  if (!requested) return answer;
  // parse() rejects a lone "-", so last is set here.
  if (!requested->first) {  // the last N bytes
    const std::size_t suffix = *requested->last;
    if (suffix == 0 || size == 0) {
      answer.kind = RangeAnswer::Kind::Unsatisfiable;
      return answer;
    }
    answer.kind = RangeAnswer::Kind::Part;
    answer.length = suffix < size ? suffix : size;
    answer.first = size - answer.length;
    return answer;
  }
  // Also catches every empty file, so size - 1 below cannot wrap.
  if (*requested->first >= size) {
    answer.kind = RangeAnswer::Kind::Unsatisfiable;
    return answer;
  }
  // Both ends are inclusive: "bytes=900-4999" of 1000 bytes gives last 999 and length 100.
  const std::size_t last = requested->last && *requested->last < size ? *requested->last : size - 1;
  answer.kind = RangeAnswer::Kind::Part;
  answer.first = *requested->first;
  answer.length = last - *requested->first + 1;
  return answer;
}

}  // namespace nuvelta::server
