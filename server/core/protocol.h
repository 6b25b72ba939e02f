#pragma once

// Small pure decisions of the api: reading query values and body members,
// paging, and shaping replies. Nothing here touches the database or the
// network.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The page size: a whole number (sign allowed) clamped to 1..50; no value
// gives the default; anything else (no whole number) is refused.
std::optional<std::int64_t> clamp_limit(std::optional<std::string_view> text);

// The query of a request target ("/api.php?endpoint=movies&page=2"): each
// name with its first value, percent-decoded ('+' is a space). A value
// keeps every '=' it holds ("page=1%20OR%201=1" is "1 OR 1=1", never 1).
// Nothing when an escape is broken (a '%' not followed by two hex digits).
using QueryValues = std::map<std::string, std::string, std::less<>>;
std::optional<QueryValues> parse_query(std::string_view target);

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

// A numeric IPv4 or IPv6 address in its canonical text form (an
// IPv4-mapped IPv6 address as the IPv4 one); empty when `text` is none.
std::string canonical_address(std::string_view text);

// The client's address of a request that came from `peer`: the peer
// itself, or, when the peer is one of `trusted` proxies (canonical
// addresses), the rightmost address of its X-Forwarded-For list (the
// values of every such header, joined by commas) that is not itself a
// trusted proxy. A list that names no such address, or whose entry there
// is no address, leaves the peer.
std::string forwarded_client(std::string_view peer, std::string_view forwarded_for,
                             const std::vector<std::string>& trusted);

// The network a client key belongs to, for the login queue's standing:
// "192.0.2.0/24" for an IPv4 key, the /48 of an IPv6 one ("2001:db8:1::/48");
// empty for anything else.
std::string client_network(std::string_view client);

// A login's standing in the queue (lower goes first): -1 for an address
// the account has logged in from, else the address's recent failures plus
// one for every kNetworkFailuresPerStanding recent failures of its network
// (counted as it waits), so that strangers moving through the addresses of
// one network go behind clients elsewhere.
inline constexpr int kNetworkFailuresPerStanding = 8;
double login_standing(int standing, double network_failures);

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
