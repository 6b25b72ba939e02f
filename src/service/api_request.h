#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/json.h"

namespace nuvelta {

struct QueryParam {
  std::string name;
  Json value;
};

// One request to the service, before it is sent.
struct ApiRequest {
  std::vector<QueryParam> query;     // `endpoint` first, then `page` and `limit` for movies
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // JSON text in UTF-8, or no body
};

// The request for `endpoint` with `payload`. The movies operation carries
// `page` and `limit` in the query and no body. "Authorization" is sent only
// with a token that `is_sendable_token`.
ApiRequest build_api_request(std::string_view endpoint, const std::optional<Json>& payload,
                             const std::optional<std::string>& token);

// The query parameters URL-encoded in their order: endpoint=movies&page=2&limit=5.
std::string encode_query(const std::vector<QueryParam>& query);

// `base_url` with the encoded query appended.
std::string request_url(std::string_view base_url, const std::vector<QueryParam>& query);

// Console lines of an exchange.
std::string request_line(std::string_view endpoint, std::string_view base_url);
std::string params_line(const std::vector<QueryParam>& query);
std::string success_line(const Json& reply);

// The longest token that goes into the "Authorization" header. Signed
// tokens run to kilobytes; a longer one, or one with control characters,
// fails the login that hands it out.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{16} * 1024;

// A token can travel in a header only when it holds no control characters
// (C0, DEL, and C1 written in UTF-8), which would end the header or be
// taken for one.
bool is_header_safe(std::string_view value);

// Whether a token is sent: not empty, header-safe and at most kMaxTokenBytes.
bool is_sendable_token(std::string_view token);

}  // namespace nuvelta
