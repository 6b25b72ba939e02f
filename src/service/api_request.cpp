/*
 * Turns an endpoint, an optional JSON payload and an optional token into the query, headers and
 * body of a request, and words the console lines about it. The query built first feeds both the
 * URL, percent-encoded, and the parameter line, as JSON. The functions share no state, so each
 * result depends on its arguments alone.
 */
#include "service/api_request.h"

#include "service/json_text.h"

namespace nuvelta {

bool is_header_safe(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below 0x20,
    // rejecting all non-ASCII text.
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xc2 && i + 1 < value.size()) {
      const auto next = static_cast<unsigned char>(value[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

bool is_sendable_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxTokenBytes && is_header_safe(token);
}

ApiRequest build_api_request(std::string_view endpoint, const std::optional<Json>& payload,
                             const std::optional<std::string>& token) {
  ApiRequest request;
  request.query.push_back({"endpoint", Json(std::string(endpoint))});
  request.headers.emplace_back("Content-Type: application/json");
  if (token && is_sendable_token(*token)) {
    request.headers.push_back("Authorization: Bearer " + *token);
  }
  if (!payload) return request;
  // A movies payload that is not an object skips this branch and travels as the body.
  if (endpoint == "movies" && payload->is_object()) {
    for (const char* name : {"page", "limit"}) {
      if (const Json* value = find_member(*payload, name)) request.query.push_back({name, *value});
    }
    return request;
  }
  // With the default handler, dump throws on invalid UTF-8; replace writes U+FFFD instead.
  request.body = payload->dump(-1, ' ', false, Json::error_handler_t::replace);
  return request;
}

namespace {

void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High half first: a space, 0x20, becomes %20, and a two-byte character such as C5 BC
      // becomes %C5%BC.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
}

}  // namespace

std::string encode_query(const std::vector<QueryParam>& query) {
  std::string out;
  for (const auto& param : query) {
    // Every pair adds at least its '=', so out is empty only before the first one.
    if (!out.empty()) out += '&';
    append_encoded(out, param.name);
    out += '=';
    append_encoded(out, json_text_utf8(param.value));
  }
  return out;
}

std::string request_url(std::string_view base_url, const std::vector<QueryParam>& query) {
  std::string url(base_url);
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += encode_query(query);
  return url;
}

std::string request_line(std::string_view endpoint, std::string_view base_url) {
  std::string name(endpoint);
  for (char& c : name) {
    // Only ASCII letters change, whatever the locale; UTF-8 bytes stay intact.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return "[" + name + "] -> " + std::string(base_url);
}

std::string params_line(const std::vector<QueryParam>& query) {
  Json params = Json::object();
  // A repeated name keeps its last value here, while encode_query writes both.
  for (const auto& param : query) params[param.name] = param.value;
  return "PARAMS: " + json_dump_spaced(params);
}

std::string success_line(const Json& reply) {
  // Arrays and scalars have no keys to list; an empty object gives keys=[].
  if (!reply.is_object()) return "ODPOWIEDŹ OK";
  std::string keys;
  for (const auto& [name, value] : reply.items()) {
    if (!keys.empty()) keys += ", ";
    keys += name;
  }
  return "ODPOWIEDŹ OK: keys=[" + keys + "]";
}

}  // namespace nuvelta
