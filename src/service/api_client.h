#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/console_text.h"
#include "service/http_client.h"
#include "service/json.h"

namespace nuvelta {

// Replies nested deeper than this are refused as not JSON.
inline constexpr int kMaxReplyDepth = 256;

// The parsed body, or nothing when it is not JSON (an empty body included).
// A balance, the `credits` of the member `user` or the member `new_balance`,
// sent as a number with a point or an exponent, or as an integer beyond 64
// bits, comes as the string of its exact digits (`exact_number_text`), so
// that it is shown as the service sent it rather than as a double rounds it.
std::optional<Json> parse_reply(std::string_view body);

// Takes the elements of one array member at the top of a reply one at a
// time, as they are read, in place of the reply, which keeps the member as
// an empty array: a list of a million entries is never held as JSON values.
struct ListTaker {
  std::string member;
  // A list of the member begins (again, when the member is repeated: the
  // last one counts, as it does in a parsed object).
  std::function<void()> start;
  std::function<void(Json&& element)> take;
};

// The same, with the elements of `taker`'s member handed to it. What was
// taken before a body turns out not to be JSON is the caller's to drop.
std::optional<Json> parse_reply(std::string_view body, ListTaker* taker);

struct ApiSettings {
  std::string base_url;
  HttpLimits limits;
};

using LogLine = std::function<void(const std::string&)>;

// The first part of a call: the request as it is sent, after its request
// and parameter lines; nothing (after a failure line) when it cannot be made.
std::optional<HttpRequest> prepare_exchange(std::string_view endpoint,
                                            const std::optional<Json>& payload,
                                            const std::optional<std::string>& token,
                                            const ApiSettings& settings, const LogLine& log);
// The last part: the reply read from what the exchange brought, or nothing,
// with its console line.
std::optional<Json> finish_exchange(const HttpResult& result, const LogLine& log);
// The same for a body that has been read already (`parsed`, or nothing when
// it was no JSON) and perhaps let go since.
std::optional<Json> finish_read_exchange(const HttpResult& result, std::optional<Json> parsed,
                                         const LogLine& log);
// The transfer itself; every failure, an exception included, is a result.
HttpResult run_transfer(const HttpRequest& request, const HttpLimits& limits);

// One call to the service: builds the request, sends it, and gives back the
// reply or nothing on every failure. Every step writes its console line
// through `log`; the token never appears in one.
std::optional<Json> api_exchange(std::string_view endpoint, const std::optional<Json>& payload,
                                 const std::optional<std::string>& token,
                                 const ApiSettings& settings, const LogLine& log);

}  // namespace nuvelta
