#pragma once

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

// One call to the service: builds the request, sends it, and gives back the
// reply or nothing on every failure. Every step writes its console line
// through `log`; the token never appears in one.
std::optional<Json> api_exchange(std::string_view endpoint, const std::optional<Json>& payload,
                                 const std::optional<std::string>& token,
                                 const ApiSettings& settings, const LogLine& log);

}  // namespace nuvelta
