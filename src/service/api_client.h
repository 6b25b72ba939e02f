#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_client.h"
#include "service/json.h"

namespace nuvelta {

// Replies nested deeper than this are refused as not JSON.
inline constexpr int kMaxReplyDepth = 256;

// The parsed body, or nothing when it is not JSON (an empty body included).
std::optional<Json> parse_reply(std::string_view body);

struct ApiSettings {
  std::string base_url;
  HttpLimits limits;
};

using LogLine = std::function<void(const std::string&)>;

// How much of a reply that is not JSON its console line shows.
inline constexpr std::size_t kConsoleRawBytes = 4096;
// The longest console entry; longer ones are cut (see console_entry).
inline constexpr std::size_t kConsoleEntryBytes = 8192;

// `text` cut to its first `limit` bytes (never inside a UTF-8 sequence),
// followed by "… (N bajtów)" with the whole length; whole when it fits.
std::string shortened_for_console(std::string_view text, std::size_t limit);
// A console entry as it is written: at most kConsoleEntryBytes and a mark.
std::string console_entry(std::string_view text);

// The first part of a call: the request as it is sent, after its request
// and parameter lines; nothing (after a failure line) when it cannot be made.
std::optional<HttpRequest> prepare_exchange(std::string_view endpoint,
                                            const std::optional<Json>& payload,
                                            const std::optional<std::string>& token,
                                            const ApiSettings& settings, const LogLine& log);
// The last part: the reply read from what the exchange brought, or nothing,
// with its console line.
std::optional<Json> finish_exchange(const HttpResult& result, const LogLine& log);
// The transfer itself; every failure, an exception included, is a result.
HttpResult run_transfer(const HttpRequest& request, const HttpLimits& limits);

// One call to the service: builds the request, sends it, and gives back the
// reply or nothing on every failure. Every step writes its console line
// through `log`; the token never appears in one.
std::optional<Json> api_exchange(std::string_view endpoint, const std::optional<Json>& payload,
                                 const std::optional<std::string>& token,
                                 const ApiSettings& settings, const LogLine& log);

}  // namespace nuvelta
