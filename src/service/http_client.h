#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta {

// Which redirects an exchange follows.
enum class RedirectPolicy {
  // Only to the same scheme, host and port: a request that carries a token or
  // a password never leaves the service it was meant for.
  SameOrigin,
  // To any http or https address (requests that carry nothing of ours).
  AnyWeb,
};

struct HttpLimits {
  // Limit for making a connection (the TLS handshake included).
  std::chrono::milliseconds connect_timeout;
  // Limit for each wait for data once connected.
  std::chrono::milliseconds read_timeout;
  // Limit for the exchange as a whole, so that a server that trickles its
  // answer cannot hold the caller for ever; zero: none.
  std::chrono::milliseconds total_timeout{0};
  long max_redirects = 5;
  RedirectPolicy redirects = RedirectPolicy::SameOrigin;
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // An exchange that moves fewer than `low_speed_bytes` a second for
  // `low_speed_time` fails; zero: no such limit.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // When set, the exchange is abandoned as soon as this reads false (within
  // a few tens of milliseconds, also while it waits for the server).
  std::shared_ptr<const std::atomic<bool>> wanted{};
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::vector<std::string>
      headers;  // "Name: value"; nothing else is added but the client's defaults
  std::optional<std::string> body;  // POST only
};

struct HttpResult {
  enum class Outcome {
    Ok,           // a status below 400 or above 599, the body read whole
    HttpFailure,  // no connection, a time-out, a status from 400 to 599, a bad address, ...
    OtherFailure  // anything else that went wrong while sending or reading,
                  // or an exchange abandoned because nobody wanted it any more
  };
  Outcome outcome = Outcome::OtherFailure;
  long status = 0;
  std::string body;
  std::string error;
};

// The most of a status's reason phrase that the text of a failure holds; a
// longer one is cut, its length said.
inline constexpr std::size_t kMaxReasonPhraseBytes = 256;

// Whether the address holds a user name, a password or login options
// ("user:password@", "user@", a bare "@"), which the HTTP client would send
// as credentials.
bool url_has_credentials(std::string_view url);

// One exchange, blocking the calling thread until it ends. Certificates are
// verified for https, no cookies are kept, no proxy is used whatever the
// environment says, redirects are followed up to `max_redirects` as the policy
// allows (a redirect it refuses is an HTTP failure), and custom headers such
// as "Authorization" are never sent on to another host or port. No request
// carries credentials of an address: an address with a user name or password
// is not fetched, and a redirect to one is refused. A status from 400 to 599
// fails without reading the body.
HttpResult http_exchange(const HttpRequest& request, const HttpLimits& limits);

// Makes libcurl ready; call once on the main thread before any other thread
// starts an exchange. Later calls do nothing.
void init_http();

}  // namespace nuvelta
