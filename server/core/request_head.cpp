#include "core/request_head.h"

#include <vector>

#include "core/byte_range.h"

namespace nuvelta::server {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The HTTP library refuses longer header lines; refusing them here keeps
// its answer from being a bare 400.
constexpr std::size_t kMaxHeaderLineBytes = 8192;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A field name's characters (RFC 9110 token).
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// A field value holds no control character but the tab.
bool clean_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every CR is followed by LF and every LF follows a CR: the HTTP library
// splits lines at LF alone, and the two readings must never differ.
bool line_breaks_are_crlf(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
      // A CR at the very end may be the first half of a CRLF still on its way.
      if (i + 1 < text.size()) return false;
    }
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// Whether the (possibly incomplete) request line names api.php. The path
// is known once a '?', '#' or ' ' follows it.
bool names_api(std::string_view line, bool complete) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view target = line.substr(space + 1);
  const std::size_t end = target.find_first_of("?# ");
  // A path that has not ended may be only the start of a longer one, so no match is claimed yet.
  if (end == std::string_view::npos && !complete) return false;
  return target_path(target.substr(0, end)) == kApiPath;
}

bool valid_length(std::string_view value, std::size_t& out) {
  // Eighteen digits keep the sum below 10^18, which a 64-bit size_t holds, so the loop needs no
  // overflow test.
  if (value.empty() || value.size() > 18) return false;
  std::size_t length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  out = length;
  return true;
}

// Works on a copy that keeps what is already known, such as `api`, so that a refusal still carries
// it.
RequestHead refused(RequestHead head, Refusal why) {
  head.state = RequestHead::State::Refused;
  head.refusal = why;
  head.forwarded.clear();
  return head;
}

}  // namespace

std::string target_path(std::string_view target) {
  // Cut before decoding, so that an escaped "%3F" stays part of the path instead of ending it.
  target = target.substr(0, target.find_first_of("?#"));
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // An escape needs two hex digits after the '%'; "%2" at the end and "%zz" stay as sent.
    // Decoding happens once: "%2561" gives "%61", not "a".
    if (target[i] == '%' && i + 2 < target.size()) {
      const int high = hex_value(target[i + 1]);
      const int low = hex_value(target[i + 2]);
      if (high >= 0 && low >= 0) {
        path += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    path += target[i];
  }
  return path;
}

RequestHead read_request_head(std::string_view received) {
  RequestHead head;
  const std::size_t line_end = received.find(kCrLf);
  const std::string_view line = received.substr(0, line_end);
  head.api = names_api(line, line_end != std::string_view::npos);
  // Also when no line end has come yet (npos).
  if (line_end > kMaxRequestLineBytes) {
    if (line.size() > kMaxRequestLineBytes) return refused(head, Refusal::UriTooLong);
    if (!line_breaks_are_crlf(received)) return refused(head, Refusal::BadRequest);
    return head;
  }

  // METHOD SP TARGET SP VERSION, nothing else.
  const std::size_t first_space = line.find(' ');
  const std::size_t second_space =
      first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
  if (first_space == 0 || second_space == std::string_view::npos ||
      second_space == first_space + 1 ||
      line.find(' ', second_space + 1) != std::string_view::npos) {
    return refused(head, Refusal::BadRequest);
  }
  const std::string_view method = line.substr(0, first_space);
  const std::string_view version = line.substr(second_space + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused(head, Refusal::BadRequest);

  const std::size_t end = received.find("\r\n\r\n", line_end);
  const std::string_view so_far =
      received.substr(0, end == std::string_view::npos ? received.size() : end + 4);
  if (!line_breaks_are_crlf(so_far)) return refused(head, Refusal::BadRequest);
  if (end == std::string_view::npos) {
    if (received.size() > kMaxHeadBytes) return refused(head, Refusal::HeadTooLarge);
    return head;
  }
  head.head_bytes = end + 4;
  if (head.head_bytes > kMaxHeadBytes) return refused(head, Refusal::HeadTooLarge);

  std::string forwarded(line);
  forwarded += kCrLf;
  std::vector<std::string_view> ranges;
  int lengths = 0;
  bool closes_token = false;
  bool keep_alive_token = false;
  bool encoded = false;
  bool chunked = false;
  std::size_t cursor = line_end + 2;
  while (cursor < end + 2) {
    const std::size_t next = received.find(kCrLf, cursor);
    const std::string_view header = received.substr(cursor, next - cursor);
    cursor = next + 2;
    if (header.size() > kMaxHeaderLineBytes) return refused(head, Refusal::HeadTooLarge);
    if (header.front() == ' ' || header.front() == '\t') {
      return refused(head, Refusal::BadRequest);  // a folded line
    }
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return refused(head, Refusal::BadRequest);
    // No white space before the colon ("Transfer-Encoding : chunked"), no
    // NUL or other control character in a value: refused, never read in a
    // kinder way than some other reader of the same bytes would.
    const std::string_view name = header.substr(0, colon);
    if (!is_token(name) || !clean_value(header.substr(colon + 1))) {
      return refused(head, Refusal::MalformedHeader);
    }
    const std::string_view value = trim(header.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      ++lengths;
      if (!valid_length(value, head.body_bytes)) return refused(head, Refusal::BadRequest);
    } else if (iequals(name, "Transfer-Encoding")) {
      chunked = true;
    } else if (iequals(name, "Content-Encoding")) {
      encoded = true;
    } else if (iequals(name, "Expect")) {
      head.expects_continue = head.expects_continue || iequals(value, "100-continue");
      continue;
    } else if (iequals(name, "Connection")) {
      for (std::string_view rest = value; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view token = trim(rest.substr(0, comma));
        closes_token = closes_token || iequals(token, "close");
        keep_alive_token = keep_alive_token || iequals(token, "keep-alive");
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    } else if (iequals(name, "Range")) {
      ranges.push_back(value);
      continue;
    }
    // The HTTP library percent-decodes header values ("application%2Fjson"
    // would become application/json); an escaped '%' makes it see them as
    // they were sent.
    forwarded += header.substr(0, colon + 1);
    for (const char c : header.substr(colon + 1)) {
      if (c == '%') {
        forwarded += "%25";
      } else {
        forwarded += c;
      }
    }
    forwarded += kCrLf;
  }
  if (lengths > 1) return refused(head, Refusal::BadRequest);
  if (chunked) return refused(head, Refusal::ChunkedBody);
  if (encoded) return refused(head, Refusal::EncodedBody);
  if (head.body_bytes > kMaxBodyBytes) return refused(head, Refusal::BodyTooLarge);
  if (lengths == 0 && (method == "POST" || method == "PUT" || method == "PATCH")) {
    return refused(head, Refusal::LengthRequired);
  }
  if (ranges.size() == 1 && is_single_byte_range(ranges.front())) {
    forwarded += "Range: ";
    forwarded += ranges.front();
    forwarded += kCrLf;
  }
  forwarded += kCrLf;
  if (head.body_bytes == 0) head.expects_continue = false;
  head.closes = closes_token || (version == "HTTP/1.0" && !keep_alive_token);
  head.forwarded = std::move(forwarded);
  head.state = RequestHead::State::Complete;
  return head;
}

bool HeadScanner::worth_parsing(std::string_view received) {
  const std::size_t size = received.size();
  // Continues at checked_, so a head arriving in small pieces is not scanned from the start each
  // time. A CR at the end is not counted as checked, and the next call sees it with the byte that
  // follows.
  while (!head_ended_ && !bad_break_ && checked_ < size) {
    const std::size_t i = checked_;
    const char c = received[i];
    if (c == '\r') {
      if (i + 1 >= size) break;  // a CR at the end may be half of a CRLF on its way
      if (received[i + 1] != '\n') bad_break_ = true;
    } else if (c == '\n') {
      if (i == 0 || received[i - 1] != '\r') {
        bad_break_ = true;
      } else {
        line_ended_ = true;
        // Looks at the four bytes ending at i: "GET / HTTP/1.1" has 14 bytes, so with no headers
        // its head ends at i = 17.
        head_ended_ = i >= 3 && received.compare(i - 3, 4, "\r\n\r\n") == 0;
      }
    }
    ++checked_;
  }
  // Nothing here clears these flags, so once one is set every later call returns true as well.
  if (bad_break_ || head_ended_ || size > kMaxHeadBytes) return true;
  if (!line_ended_) return size > kMaxRequestLineBytes;
  // A finished request line earns one parse of its own, so that a bad one can be refused before
  // the headers arrive. After that the answer is false until the head ends, has a bad break or
  // grows too large.
  if (line_told_) return false;
  line_told_ = true;
  return true;
}

}  // namespace nuvelta::server
