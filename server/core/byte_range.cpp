#include "core/byte_range.h"

#include <limits>

namespace nuvelta::server {

namespace {

constexpr std::size_t kMaxDigits = 18;
constexpr std::string_view kUnit = "bytes=";

struct Spec {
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

std::optional<Spec> parse(std::string_view header) {
  if (!header.starts_with(kUnit)) return std::nullopt;
  const std::string_view spec = header.substr(kUnit.size());
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  Spec out;
  if (!parse_number(spec.substr(0, dash), out.first) ||
      !parse_number(spec.substr(dash + 1), out.last)) {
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
  const std::optional<Spec> spec = parse(*header);
  if (!spec) return answer;
  if (!spec->first) {  // the last N bytes
    const std::size_t suffix = *spec->last;
    if (suffix == 0 || size == 0) {
      answer.kind = RangeAnswer::Kind::Unsatisfiable;
      return answer;
    }
    answer.kind = RangeAnswer::Kind::Part;
    answer.length = suffix < size ? suffix : size;
    answer.first = size - answer.length;
    return answer;
  }
  if (*spec->first >= size) {
    answer.kind = RangeAnswer::Kind::Unsatisfiable;
    return answer;
  }
  const std::size_t last = spec->last && *spec->last < size ? *spec->last : size - 1;
  answer.kind = RangeAnswer::Kind::Part;
  answer.first = *spec->first;
  answer.length = last - *spec->first + 1;
  return answer;
}

}  // namespace nuvelta::server
