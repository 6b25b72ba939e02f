#pragma once

// Small pure decisions of the api: reading query values and body members,
// paging, and shaping replies. Nothing here touches the database or the
// network.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvelta::server {

using Json = nlohmann::ordered_json;

inline constexpr std::int64_t kDefaultPageLimit = 10;
inline constexpr std::int64_t kMinPageLimit = 1;
inline constexpr std::int64_t kMaxPageLimit = 50;

// A page number: digits only, no leading zero, at least 1 and at most
// kMaxPage; no value means page 1. Anything else is refused, so that a reply
// never names a page other than the one asked for.
inline constexpr std::uint64_t kMaxPage = 999'999'999'999'999'999;
std::optional<std::uint64_t> parse_page(std::optional<std::string_view> text);

// The page size: a whole number (sign allowed) clamped to 1..50; no value, or
// one that is no whole number, gives the default.
std::int64_t clamp_limit(std::optional<std::string_view> text);

struct Pagination {
  std::uint64_t current_page;
  std::uint64_t total_pages;
  std::int64_t per_page;
  bool has_next_page;
  std::optional<std::int64_t> offset;  // none when the page lies past the end
};
Pagination paginate(std::int64_t total_items, std::uint64_t page, std::int64_t limit);
Json pagination_json(const Pagination& pagination);

// A movie id as the catalogue gave it: a positive integer, or a string of
// digits holding one, written as the catalogue writes it (no leading zero,
// so that "01" is not 1). Anything else (floats, signs, spaces, other
// types) is refused.
std::optional<std::int64_t> parse_movie_id(const Json& value);

// The token of an "Authorization: Bearer <64 hex digits>" header, in lower
// case; nothing for any other header.
std::optional<std::string> bearer_token(std::string_view header);

// Parses a request body: an empty one counts as {}; anything but an object
// is refused.
std::optional<Json> parse_body(std::string_view body);

// True when a Content-Type value declares JSON: application/json in any
// case, with or without parameters such as a charset. Bodies declared
// otherwise (forms, plain text) are refused, which also closes api.php to the
// "simple" cross-origin requests a web page may send without asking.
bool declares_json(std::string_view content_type);

// "http://127.0.0.1:8080": where this server can be reached, for absolute
// URLs. A wildcard listening address is given as the loopback one.
std::string public_origin(std::string_view host, int port);

struct MovieRow {
  std::int64_t id = 0;
  std::string title;
  std::string description;
  std::string genre;
  std::int64_t cost = 0;
  std::int64_t plays = 0;
  std::int64_t views = 0;
  std::string poster;  // relative to the folder of api.php; empty: no poster
  bool poster_absolute = false;
};

// The movie record of the catalogue and the hot lists. A title without a
// poster has no poster_url member.
Json movie_record(const MovieRow& movie, std::string_view origin);

Json ok_reply();
Json error_reply(std::string_view message);

}  // namespace nuvelta::server
