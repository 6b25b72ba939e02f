#include "service/json_text.h"

#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace nuvelta {

bool is_empty_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return !value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() == 0;
    // -0.0 equals 0.0 and is empty; NaN equals nothing and is not.
    case Json::value_t::number_float: return value.get<double>() == 0.0;
    case Json::value_t::string: return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary: return value.empty();
    case Json::value_t::discarded: return true;
  }
  return true;
}

// The pointer refers into `object`, so it must not be used after that object is changed or
// destroyed.
const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_empty_member(const Json& object, std::string_view key) {
  const Json* member = find_member(object, key);
  return member == nullptr || is_empty_value(*member);
}

namespace {

// Walks containers itself because the library's compact dump puts no blanks after its separators;
// scalars are left to the library. It calls itself once per nesting level, so stack use grows with
// the depth of the value.
void dump_spaced(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // The name is dumped as a JSON string to get its quotes and escapes.
        out += Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ": ";
        dump_spaced(member, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        dump_spaced(element, out);
      }
      out += ']';
      break;
    }
    default: out += value.dump(-1, ' ', false, Json::error_handler_t::replace); break;
  }
}

}  // namespace

std::string json_dump_spaced(const Json& value) {
  std::string out;
  dump_spaced(value, out);
  return out;
}

std::string decimal_text(double number) {
  // The library writes infinities and NaN as "null".
  if (!std::isfinite(number)) return Json(number).dump();
  // The shortest digits that read back as the same number, as d.ddde±x.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  if (error != std::errc()) return Json(number).dump();
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text.front());
  // With one digit, as in "1e-05", the 'e' is at index 1 and there is no point to skip.
  if (e > 1) digits.append(text.substr(2, e - 2));
  std::string_view exponent_text = text.substr(e + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  // from_chars does not accept a leading '+', so the sign is noted above and removed.
  exponent_text.remove_prefix(1);  // the sign
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;
  // Written out: the point stands `point` digits from the left.
  const long point = static_cast<long>(exponent) + 1;
  const auto count = static_cast<long>(digits.size());
  // 1e-5 has point -4, so four zeros go between "0." and the digit 1: "0.00001".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    // 12.0 has digits "12" and point 2, so no zeros are added; 1e22 has one digit and point 23, so
    // 22 zeros follow.
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";  // a number sent with a point keeps it
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string exact_number_text(std::string_view json_number) {
  std::string_view text = json_number;
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::string(text);
  const auto fallback = [&] {
    return decimal_text(std::strtod(std::string(json_number).c_str(), nullptr));
  };
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::string_view mantissa = text.substr(0, e - out.size());
  std::string_view exponent_text = text.substr(mantissa.size() + 1);
  const bool negative_exponent = !exponent_text.empty() && exponent_text.front() == '-';
  if (!exponent_text.empty() && (exponent_text.front() == '-' || exponent_text.front() == '+')) {
    exponent_text.remove_prefix(1);
  }
  // The exponent saturates: beyond the bound it falls back anyway.
  long exponent = 0;
  for (const char c : exponent_text) {
    if (c < '0' || c > '9') return fallback();
    exponent = std::min(exponent * 10 + (c - '0'), 10 * kMaxExactExponent);
  }
  if (negative_exponent) exponent = -exponent;

  const std::size_t point = mantissa.find('.');
  std::string digits(mantissa.substr(0, point));
  if (point != std::string_view::npos) digits.append(mantissa.substr(point + 1));
  // Where the point stands, counted from the left of `digits`.
  long position = static_cast<long>(point == std::string_view::npos ? mantissa.size() : point);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return fallback();
  digits.erase(0, first);
  position -= static_cast<long>(first);
  position += exponent;
  const auto count = static_cast<long>(digits.size());
  if (position > count + kMaxExactExponent || position < -kMaxExactExponent) return fallback();
  if (position <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-position), '0');
    out += digits;
  } else if (position >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(position - count), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(position));
    out += '.';
    out.append(digits, static_cast<std::size_t>(position));
  }
  return out;
}

std::string json_text_utf8(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  // Applies to a float standing alone; one inside an array or object keeps the library's notation,
  // which may have an exponent.
  if (value.is_number_float()) return decimal_text(value.get<double>());
  return json_dump_spaced(value);
}

QString json_text(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return QString::fromStdString(json_text_utf8(value));
}

// A member that is present but null gives "null", not the fallback.
QString member_text(const Json& object, std::string_view key, const QString& fallback) {
  const Json* member = find_member(object, key);
  return member == nullptr ? fallback : json_text(*member);
}

// A surrogate pair counts as one and an unpaired surrogate also counts as one.
qsizetype code_point_count(const QString& text) {
  qsizetype count = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

// Moves over whole pairs so that a cut never splits one: two code points of "a😀b" are three UTF-16
// units. A count of zero or less gives an empty string.
QString left_code_points(const QString& text, qsizetype count) {
  qsizetype i = 0;
  const qsizetype size = text.size();
  for (qsizetype taken = 0; taken < count && i < size; ++taken) {
    if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ++i;
    ++i;
  }
  return text.left(i);
}

namespace {

std::string tagged(char tag, std::string_view text) {
  std::string key;
  key.reserve(text.size() + 1);
  key.push_back(tag);
  key.append(text);
  return key;
}

}  // namespace

// The leading tag keeps kinds apart: 7 and 7.0 both give "n7", while the string "7" gives "s7".
std::string id_key(const Json& id) {
  switch (id.type()) {
    case Json::value_t::number_integer:
      return tagged('n', std::to_string(id.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return tagged('n', std::to_string(id.get<std::uint64_t>()));
    case Json::value_t::number_float: {
      const double number = id.get<double>();
      // An integral float is the same id as the integer it equals.
      constexpr double kLimit = 9.2e18;
      // The limit lies just under the largest 64-bit signed integer, about 9.22e18, because
      // casting a float beyond that range is undefined. Larger or fractional numbers use the
      // library's text instead, so 2.5 gives "n2.5".
      if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < kLimit) {
        return tagged('n', std::to_string(static_cast<std::int64_t>(number)));
      }
      return tagged('n', id.dump());
    }
    case Json::value_t::string:
      return tagged('s', id.get_ref<const std::string&>());
    case Json::value_t::null:
      return tagged('z', {});
    default:
      return tagged('j', json_dump_spaced(id));
  }
}

std::string_view IdSet::key_at(std::uint32_t index) const {
  const std::size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(start, ends_[index] - start);
}

std::size_t IdSet::slot_of(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0 || key_at(held - 1) == key) return slot;
  }
}

void IdSet::grow() {
  // At most half full, so that a look-up ends after a few slots.
  std::vector<std::uint32_t> table(std::max<std::size_t>(16, slots_.size() * 2), 0);
  slots_.swap(table);
  for (std::uint32_t index = 0; index < ends_.size(); ++index) {
    slots_[slot_of(key_at(index))] = index + 1;
  }
}

bool IdSet::contains(const Json& id) const {
  if (slots_.empty()) return false;
  return slots_[slot_of(id_key(id))] != 0;
}

bool IdSet::insert(const Json& id) {
  const std::string key = id_key(id);
  if (!slots_.empty() && slots_[slot_of(key)] != 0) return false;
  if ((ends_.size() + 1) * 2 > slots_.size()) grow();
  if (text_.size() + key.size() > std::numeric_limits<std::uint32_t>::max() ||
      ends_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("too many ids");
  }
  text_ += key;
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  slots_[slot_of(key)] = static_cast<std::uint32_t>(ends_.size());
  return true;
}

void IdSet::clear() {
  std::string().swap(text_);
  std::vector<std::uint32_t>().swap(ends_);
  std::vector<std::uint32_t>().swap(slots_);
}

}  // namespace nuvelta
