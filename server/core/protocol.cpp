/*
 * Turns the text of a request into checked values and shapes the JSON of replies. The functions
 * share no state and depend on no order of calls. Numbers written as text take one path: a digit
 * check first, then saturating_value, which relies on that check. For paging, parse_page and
 * clamp_limit yield the page and the positive limit that paginate needs, and pagination_json
 * writes out its result. Client addresses go through canonical_address, so that different
 * spellings of one address compare equal as strings.
 */
#include "core/protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nuvelta::server {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Digits as a number is written: "0", or no leading zero.
bool canonical_digits(std::string_view text) {
  return all_digits(text) && (text.size() == 1 || text.front() != '0');
}

// Digits to a number, saturating at the largest uint64.
std::uint64_t saturating_value(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. The division
    // rounds down, so exactly the values for which value * 10 + digit still fits get past.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::uint64_t> parse_page(std::optional<std::string_view> text) {
  if (!text) return 1;
  // Eighteen digits are at most kMaxPage, so an accepted text never saturates; "0" passes here and
  // is refused below.
  if (!canonical_digits(*text) || text->size() > 18) return std::nullopt;
  const std::uint64_t page = saturating_value(*text);
  if (page == 0 || page > kMaxPage) return std::nullopt;
  return page;
}

std::optional<std::int64_t> clamp_limit(std::optional<std::string_view> text) {
  if (!text) return kDefaultPageLimit;
  std::string_view digits = *text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Leading zeros are fine here, unlike in a page number: "007" is 7. A sign alone leaves no
  // digits and is refused.
  if (!all_digits(digits)) return std::nullopt;
  // Whatever its digits, a negative number lies below the range, and "-0" gives the minimum as
  // well.
  if (negative) return kMinPageLimit;
  const std::uint64_t value = saturating_value(digits);
  // The cap comes before the cast: a saturated value cast straight to int64 would turn into -1 and
  // end up as 1 instead of 50.
  return std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::min<std::uint64_t>(value, kMaxPageLimit)), kMinPageLimit,
      kMaxPageLimit);
}

namespace {

// Percent-decodes `text` into `out`; false on a broken escape.
bool decode_component(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      // Both digits must lie inside the text: "%4" at the end is refused, while "%41" just fits
      // and gives 'A'.
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      const auto nibble = [](char h) {
        // Only hex digits get here, so anything above '9' is a letter; setting bit 0x20 makes it
        // lower case, and 'F' gives 15.
        return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
      };
      out += static_cast<char>(nibble(text[i + 1]) * 16 + nibble(text[i + 2]));
      i += 2;
    }
  }
  return true;
}

}  // namespace

std::optional<QueryValues> parse_query(std::string_view target) {
  QueryValues values;
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return values;
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  std::string name;
  std::string value;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    // Split first, decode after: an escaped "%26" or "%3D" thus stays part of its name or value
    // instead of separating items.
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    if (!decode_component(item.substr(0, equals), name)) return std::nullopt;
    // An item without '=' counts as a name with an empty value.
    if (!decode_component(
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1),
            value)) {
      return std::nullopt;
    }
    values.emplace(name, value);  // the first value of a name stays
  }
  return values;
}

Pagination paginate(std::int64_t total_items, std::uint64_t page, std::int64_t limit) {
  // A negative count is taken as an empty list, which still has one page, so page 1 has offset 0
  // even then.
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(total_items, 0));
  const auto per_page = static_cast<std::uint64_t>(limit);
  // Rounds up, and needs a limit above zero: 21 items at 10 a page make (21 + 9) / 10 = 3 pages.
  const std::uint64_t total_pages = std::max<std::uint64_t>(1, (total + per_page - 1) / per_page);
  Pagination result{page, total_pages, limit, page < total_pages, std::nullopt};
  // Computed only for a page that exists, which also keeps a huge page number from overflowing the
  // product. With 3 pages of 10, page 3 starts at 20 and page 4 has no offset.
  if (page <= total_pages) result.offset = static_cast<std::int64_t>((page - 1) * per_page);
  return result;
}

Json pagination_json(const Pagination& pagination) {
  // The ordered Json type keeps members in the order they are added, so this is their order in the
  // reply.
  Json out = Json::object();
  out["current_page"] = pagination.current_page;
  out["total_pages"] = pagination.total_pages;
  out["per_page"] = pagination.per_page;
  out["has_next_page"] = pagination.has_next_page;
  return out;
}

std::optional<std::int64_t> parse_movie_id(const Json& value) {
  // Goes before the is_number_integer test, which is true for unsigned numbers too; there, an id
  // above the int64 range would be converted without a check.
  if (value.is_number_unsigned()) {
    const auto id = value.get<std::uint64_t>();
    if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(id);
  }
  if (value.is_number_integer()) {
    const auto id = value.get<std::int64_t>();
    if (id <= 0) return std::nullopt;
    return id;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // At most 18 digits always fit an int64, so the cast below cannot change the value.
    if (!canonical_digits(text) || text.size() > 18) return std::nullopt;
    const auto id = static_cast<std::int64_t>(saturating_value(text));
    if (id == 0) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

std::optional<std::string> bearer_token(std::string_view header) {
  constexpr std::string_view kScheme = "bearer ";
  // Keeps the loop below from reading past the end of a short header.
  if (header.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (to_lower(header[i]) != kScheme[i]) return std::nullopt;
  }
  std::string_view token = header.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  if (token.size() != 64 || !std::all_of(token.begin(), token.end(), is_hex)) return std::nullopt;
  std::string out(token);
  // One token sent in upper or lower case gives the same string, so later comparisons need not
  // care about case.
  std::transform(out.begin(), out.end(), out.begin(), to_lower);
  return out;
}

std::optional<Json> parse_body(std::string_view body) {
  // True for an empty body as well, so no body and one of white space alone both become {}.
  if (std::all_of(body.begin(), body.end(),
                  [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; })) {
    return Json::object();
  }
  // With exceptions off, broken JSON comes back as a discarded value, which the next line refuses
  // along with arrays and plain values.
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool declares_json(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  constexpr std::string_view kJson = "application/json";
  // Equal lengths keep the index below within kJson and refuse longer types that merely begin the
  // same way.
  if (type.size() != kJson.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (to_lower(type[i]) != kJson[i]) return false;
  }
  return true;
}

std::string public_origin(std::string_view host, int port) {
  std::string name(host);
  // A wildcard address (IPv4 or IPv6, which on Linux takes IPv4 too) is
  // reached at the loopback one.
  if (name.empty() || name == "0.0.0.0" || name == "::" || name == "[::]") name = "127.0.0.1";
  // An IPv6 address needs brackets in a URL, or its own colons could not be told from the one
  // before the port.
  if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
  return "http://" + name + ":" + std::to_string(port);
}

std::string client_network(std::string_view client) {
  // A key may carry a prefix length after a '/'; only the address before it is read.
  const std::string text(client.substr(0, client.find('/')));
  in_addr v4{};
  char out[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    // The mask is applied in host byte order and the result put back in network order; it clears
    // the last of the four bytes, so 77 there becomes 0.
    v4.s_addr = htonl(ntohl(v4.s_addr) & 0xffffff00u);
    inet_ntop(AF_INET, &v4, out, sizeof out);
    return std::string(out) + "/24";
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return {};
  // Bytes 6 to 15 are cleared, which leaves the first 6 bytes, or 48 bits.
  std::memset(&v6.s6_addr[6], 0, 10);
  inet_ntop(AF_INET6, &v6, out, sizeof out);
  return std::string(out) + "/48";
}

double login_standing(int standing, double network_failures) {
  // A known address keeps its place ahead of the others, whatever its network has done.
  if (standing < 0) return standing;
  // Only full groups count: with 8 per step, 7 network failures add nothing and 17 add 2, so a
  // standing of 3 becomes 5.
  return standing + std::floor(network_failures / kNetworkFailuresPerStanding);
}

std::string canonical_address(std::string_view text) {
  const std::string input(text);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, input.c_str(), &v4) == 1) {
    inet_ntop(AF_INET, &v4, out, sizeof out);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, input.c_str(), &v6) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    // The last four bytes of a mapped address are the IPv4 one, already in network order, so they
    // are copied as they are.
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    inet_ntop(AF_INET, &v4, out, sizeof out);
    return out;
  }
  inet_ntop(AF_INET6, &v6, out, sizeof out);
  return out;
}

std::string forwarded_client(std::string_view peer, std::string_view forwarded_for,
                             const std::vector<std::string>& trusted) {
  const std::string from = canonical_address(peer);
  const auto is_trusted = [&](const std::string& address) {
    return !address.empty() && std::find(trusted.begin(), trusted.end(), address) != trusted.end();
  };
  // Any client can write this header itself, so it counts only when the connection comes from a
  // listed proxy. The comparison is by exact text, hence the need for canonical entries in
  // `trusted`.
  if (!is_trusted(from)) return std::string(peer);
  std::string_view rest = forwarded_for;
  while (!rest.empty()) {
    // Read from the right, since a proxy appends the address it saw and whatever stands further
    // left may be the client's own invention. For "A, B, P" with P a listed proxy, P is skipped
    // and B is returned; A is never looked at.
    const std::size_t comma = rest.rfind(',');
    std::string_view item =
        comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) continue;
    const std::string address = canonical_address(item);
    if (address.empty()) break;  // no address: the proxy's own stays
    if (!is_trusted(address)) return address;
  }
  return std::string(peer);
}

Json movie_record(const MovieRow& movie, std::string_view origin) {
  Json out = Json::object();
  out["id"] = movie.id;
  out["title"] = movie.title;
  out["description"] = movie.description;
  out["genre"] = movie.genre;
  out["cost"] = movie.cost;
  out["plays"] = movie.plays;
  out["views"] = movie.views;
  if (!movie.poster.empty()) {
    // The '/' is added here, so `origin` must come without one at its end, as public_origin gives
    // it.
    out["poster_url"] =
        movie.poster_absolute ? std::string(origin) + "/" + movie.poster : movie.poster;
  }
  return out;
}

Json ok_reply() {
  Json out = Json::object();
  out["status"] = "ok";
  return out;
}

Json error_reply(std::string_view message) {
  Json out = Json::object();
  out["status"] = "error";
  out["message"] = std::string(message);
  return out;
}

}  // namespace nuvelta::server
