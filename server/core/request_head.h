#pragma once

// Reading the head of an HTTP/1.1 request before the HTTP library does, to
// decide where the request ends and whether it is taken at all. The library
// then parses only the bytes framed here, so what it sees can never run past
// the limits below (a body it would expand, a body without a length, a
// header list without end).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvelta::server {

inline constexpr std::size_t kMaxRequestLineBytes = 8192;
inline constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;
// Request bodies of api.php are a few small members.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} * 1024;
inline constexpr std::string_view kApiPath = "/api.php";

// Why a request is answered without being handled.
enum class Refusal {
  None,
  BadRequest,      // no valid request line, a bare CR or LF, a length that is no number, ...
  // A header whose name is no token (a space before the colon) or whose
  // value holds a control character (a NUL): answered 400 on every path,
  // since the head cannot be read the same way by everyone.
  MalformedHeader,
  UriTooLong,      // request line over kMaxRequestLineBytes
  HeadTooLarge,    // no end of the head within kMaxHeadBytes
  EncodedBody,     // Content-Encoding: bodies are never expanded
  ChunkedBody,     // Transfer-Encoding: only bodies of a declared length are taken
  LengthRequired,  // POST, PUT or PATCH without Content-Length
  BodyTooLarge,    // Content-Length over kMaxBodyBytes
  Timeout,         // the request did not arrive in time (decided by the caller)
  Busy,            // too many connections (decided by the caller)
};

struct RequestHead {
  enum class State { Incomplete, Complete, Refused };
  State state = State::Incomplete;
  Refusal refusal = Refusal::None;
  // The request line names api.php; known once the request line is complete.
  bool api = false;
  std::size_t head_bytes = 0;  // up to and including the empty line
  std::size_t body_bytes = 0;  // the declared Content-Length
  bool expects_continue = false;
  // The client ends the connection after this request (Connection: close,
  // or HTTP/1.0 without keep-alive).
  bool closes = false;
  // The head as the HTTP library gets it: without Expect (answered by the
  // caller), and with Range only when it asks for one plain byte range.
  std::string forwarded;
};

// Looks at the bytes of a request received so far (the head comes first).
RequestHead read_request_head(std::string_view received);

// Follows a request's head as its bytes arrive, looking at each byte once,
// and tells when read_request_head() may have something new to say: the
// request line has ended, the head has ended, a line break is no CRLF, or a
// limit is passed. Until then that would say Incomplete, so a head that
// trickles in is not parsed again and again.
class HeadScanner {
 public:
  // `received`: the bytes seen before and any that have come since.
  bool worth_parsing(std::string_view received);
  // For the next request.
  void reset() { *this = HeadScanner(); }

 private:
  std::size_t checked_ = 0;  // bytes looked at
  bool line_ended_ = false;
  bool line_told_ = false;
  bool head_ended_ = false;
  bool bad_break_ = false;
};

// The path of a request target, percent-decoded, without query or fragment.
std::string target_path(std::string_view target);

}  // namespace nuvelta::server
