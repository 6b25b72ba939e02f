#pragma once

#include <QString>

#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

#include "service/json.h"

namespace nuvelta {

// Empty values: null, false, the number 0, "", [] and {}. Every other
// value, such as "0" or a string of blanks, is set.
bool is_empty_value(const Json& value);

// The member `key` of `object`, or nullptr when `object` is not an object
// or has no such member.
const Json* find_member(const Json& object, std::string_view key);

// True when the member is absent or holds an empty value.
bool is_empty_member(const Json& object, std::string_view key);

// The text form of a value as it goes into labels, cells and filters:
// a string unchanged, an integer in decimal digits, a number with a
// fraction in its shortest form with a point (12.0 stays "12.0"), always
// written out in decimal digits, never with an exponent (1e22 is
// "10000000000000000000000.0", 1e-5 is "0.00001"), anything else as compact
// JSON text ("null", "true", "[1, 2]").
std::string json_text_utf8(const Json& value);
// A number with a point in the text form above: the shortest digits that
// read back as the same number, without an exponent.
std::string decimal_text(double number);
QString json_text(const Json& value);

// The number whose JSON text is `json_number`, written out with exactly the
// digits of that text: without an exponent as it stands
// ("12345678901234567890123", "12.50"), with one moved into place
// ("1.5e3" is "1500.0", "25e-3" is "0.025", a point kept as for 12.0).
// When the exponent would write out more than kMaxExactExponent zeros, or
// the digits are all zeros, the number's `decimal_text`. `json_number` must
// be a JSON number.
std::string exact_number_text(std::string_view json_number);
inline constexpr long kMaxExactExponent = 400;

// The member's text form, or `fallback` when the member is absent.
QString member_text(const Json& object, std::string_view key, const QString& fallback);

// JSON text with ", " between members and ": " after names, characters
// outside ASCII written as themselves: {"endpoint": "movies", "page": 2}.
std::string json_dump_spaced(const Json& value);

// Unicode-aware text helpers: lengths and cuts count code points.
qsizetype code_point_count(const QString& text);
QString left_code_points(const QString& text, qsizetype count);

// The key under which an id is compared: numbers by value (7 and 7.0 are
// one id), strings by their exact text, and a number never equals a string.
std::string id_key(const Json& id);

// A set of ids compared as JSON values, kept compactly: the keys side by
// side in one buffer and an open-addressed table of where each one is, so
// that a million ids take some twenty bytes each and are let go at once.
class IdSet {
 public:
  bool contains(const Json& id) const;
  // Adds the id; false when it was already there.
  bool insert(const Json& id);
  void clear();
  bool empty() const { return ends_.empty(); }
  std::size_t size() const { return ends_.size(); }

 private:
  std::string_view key_at(std::uint32_t index) const;
  // The slot that holds `key`, or the empty one where it would go.
  std::size_t slot_of(std::string_view key) const;
  void grow();

  std::string text_;                 // the keys side by side
  std::vector<std::uint32_t> ends_;  // where each key ends in text_
  std::vector<std::uint32_t> slots_;  // 0 for none, else a key's index + 1
};

}  // namespace nuvelta
