#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "service/console_text.h"

namespace nuvelta {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  RedirectPolicy redirects = RedirectPolicy::SameOrigin;
  std::string current_url;  // the address of the answer being read
  std::string refused_redirect;
  std::string refusal;  // what was wrong with it
  std::size_t max_body_bytes = 0;
  std::string body;
  bool body_too_large = false;
  long status = 0;
  std::string reason;
  bool http_error = false;
  bool connected = false;
  // Between the connection, or a status line, and the end of its headers.
  bool reading_head = false;
  Clock::time_point last_activity = Clock::now();
};

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Gives one part of the address in ASCII lower case, because schemes and host names compare
// without regard to case. A part that is missing or cannot be read gives an empty string. The text
// from curl_url_get belongs to the caller, hence the copy and curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  for (char& c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return value;
}

bool has_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url, part, &text, 0);
  curl_free(text);
  return code == CURLUE_OK;
}

// The authority of a full address holds an "@": what stands before it is a
// user name (empty, perhaps) and a password.
bool authority_has_at(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  return authority.find('@') != std::string_view::npos;
}

bool has_credentials(CURLU* url) {
  return has_part(url, CURLUPART_USER) || has_part(url, CURLUPART_PASSWORD) ||
         has_part(url, CURLUPART_OPTIONS);
}

// `location` resolved against `base`, with the scheme, host and port of both;
// nothing when either cannot be read. A target with credentials is named
// without them.
struct Origins {
  std::string target;
  bool same = false;
  bool credentials = false;
};

std::optional<Origins> compare_origins(const std::string& base, std::string_view location) {
  std::unique_ptr<CURLU, UrlDeleter> from(curl_url());
  std::unique_ptr<CURLU, UrlDeleter> to(curl_url());
  if (!from || !to) return std::nullopt;
  if (curl_url_set(from.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(to.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string relative(location);
  if (curl_url_set(to.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  Origins origins;
  char* full = nullptr;
  if (curl_url_get(to.get(), CURLUPART_URL, &full, 0) == CURLUE_OK && full != nullptr) {
    origins.target = full;
    curl_free(full);
  }
  origins.credentials = has_credentials(to.get()) || authority_has_at(origins.target);
  if (origins.credentials) {
    // Named in the console without what must not be read there.
    curl_url_set(to.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(to.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(to.get(), CURLUPART_OPTIONS, nullptr, 0);
    origins.target.clear();
    if (curl_url_get(to.get(), CURLUPART_URL, &full, 0) == CURLUE_OK && full != nullptr) {
      origins.target = full;
      curl_free(full);
    }
  }
  origins.same =
      url_part(from.get(), CURLUPART_SCHEME) == url_part(to.get(), CURLUPART_SCHEME) &&
      url_part(from.get(), CURLUPART_HOST) == url_part(to.get(), CURLUPART_HOST) &&
      url_part(from.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) ==
          url_part(to.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return origins;
}

// Compares the header name without regard to ASCII case. `name` must be given in lower case, as
// only the characters of `line` are folded. The colon has to follow at once, so "Location-X: 1"
// does not match "location".
bool header_is(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->last_activity = Clock::now();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found\r\n"
    const std::size_t code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      std::string_view rest = line.substr(code_start + 1);
      long code = 0;
      std::size_t i = 0;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 3) {
        code = code * 10 + (rest[i] - '0');
        ++i;
      }
      transfer->status = code;
      std::string_view reason = rest.substr(i);
      while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
      }
      // Whatever its length, the text of the failure stays one short line.
      transfer->reason = shortened_for_console(reason, kMaxReasonPhraseBytes);
    }
    transfer->reading_head = true;
  } else if (transfer->status >= 300 && transfer->status <= 399 && header_is(line, "location")) {
    const std::string_view location = trimmed(line.substr(9));
    if (!location.empty()) {
      const std::optional<Origins> origins = compare_origins(transfer->current_url, location);
      if (origins && origins->credentials) {
        // The HTTP client would send them as its own Basic credentials.
        transfer->refused_redirect = origins->target;
        transfer->refusal = "redirect to an address with a user name or password refused";
        return 0;
      }
      if (!origins || (transfer->redirects == RedirectPolicy::SameOrigin && !origins->same)) {
        transfer->refused_redirect = origins ? origins->target : std::string(location);
        transfer->refusal = "redirect to another address refused";
        return 0;  // stop: this redirect is not followed
      }
      transfer->current_url = origins->target;
    }
  } else if (transfer->status >= 200 && transfer->status <= 299 &&
             header_is(line, "content-length")) {
    // The body's room at once, within the bound: a body of tens of megabytes
    // grown as it comes would be copied as it grows and take half as much
    // again meanwhile. Room that is not filled is never touched.
    const std::string_view value = trimmed(line.substr(15));
    std::size_t announced = 0;
    const auto [end, error] =
        std::from_chars(value.data(), value.data() + value.size(), announced);
    if (error == std::errc() && end == value.data() + value.size()) {
      transfer->body.reserve(std::min(announced, transfer->max_body_bytes));
    }
  } else if (line == "\r\n" || line == "\n") {
    transfer->reading_head = false;
    if (transfer->status >= 400 && transfer->status <= 599) {
      transfer->http_error = true;
      return 0;  // stop here: the body of an error status is not read
    }
  }
  return length;
}

// Collects the body piece by piece. The size is checked before appending, so the stored body never
// exceeds the limit; a body of exactly `max_body_bytes` is still accepted.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->last_activity = Clock::now();
  if (transfer->body.size() + length > transfer->max_body_bytes) {
    transfer->body_too_large = true;
    return 0;
  }
  transfer->body.append(data, length);
  return length;
}

int on_connected(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/,
                 int /*conn_primary_port*/, int /*conn_local_port*/) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->reading_head = true;
  transfer->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Used when the status line has no reason phrase, as with HTTP/2. Codes outside the list get a
// general name: 418 gives "Client Error" and 599 gives "Server Error".
std::string standard_reason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return status < 500 ? "Client Error" : "Server Error";
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The status stays 0 and the body empty; a caller that knows the status sets it afterwards.
HttpResult failure(HttpResult::Outcome outcome, std::string error) {
  HttpResult result;
  result.outcome = outcome;
  result.error = std::move(error);
  return result;
}

}  // namespace

bool url_has_credentials(std::string_view url) {
  if (authority_has_at(url)) return true;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return false;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return false;  // the HTTP client cannot read it either
  }
  return has_credentials(parsed.get());
}

void init_http() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult http_exchange(const HttpRequest& request, const HttpLimits& limits) {
  init_http();
  if (url_has_credentials(request.url)) {
    return failure(HttpResult::Outcome::HttpFailure,
                   "the address holds a user name or password; it is not fetched");
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return failure(HttpResult::Outcome::OtherFailure, "libcurl could not start");

  Transfer transfer;
  transfer.redirects = limits.redirects;
  transfer.current_url = request.url;
  transfer.max_body_bytes = limits.max_body_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& header) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  for (const auto& header : request.headers) add_header(header);

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (limits.low_speed_bytes > 0 && limits.low_speed_time.count() > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(limits.low_speed_time.count()));
  }
  // Requests go straight to their address: proxy variables of the
  // environment are not obeyed.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
  if (request.method == HttpRequest::Method::Post) {
    // A body over 1 KiB would otherwise wait for "100 Continue" first.
    add_header("Expect:");
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  curl_multi_add_handle(multi.get(), handle);
  const Clock::time_point started = Clock::now();
  bool read_timed_out = false;
  bool total_timed_out = false;
  bool abandoned = false;
  for (;;) {
    if (limits.wanted && !limits.wanted->load()) {
      abandoned = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) break;
    const Clock::time_point now = Clock::now();
    if (transfer.connected && now - transfer.last_activity > limits.read_timeout) {
      read_timed_out = true;
      break;
    }
    if (limits.total_timeout.count() > 0 && now - started > limits.total_timeout) {
      total_timed_out = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 20, nullptr);
  }

  CURLcode code = CURLE_FAILED_INIT;
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
      code = message->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), handle);

  if (abandoned) return failure(HttpResult::Outcome::OtherFailure, "the exchange was abandoned");
  if (total_timed_out) {
    return failure(HttpResult::Outcome::HttpFailure,
                   "Timeout was reached: the exchange took longer than " +
                       std::to_string(limits.total_timeout.count()) + " ms in all");
  }
  if (!transfer.refusal.empty()) {
    return failure(HttpResult::Outcome::HttpFailure, "HTTP " + std::to_string(transfer.status) +
                                                         ": " + transfer.refusal + ": " +
                                                         transfer.refused_redirect);
  }
  if (read_timed_out) {
    return failure(HttpResult::Outcome::HttpFailure,
                   "Timeout was reached: no data from the server for " +
                       std::to_string(limits.read_timeout.count()) + " ms");
  }
  if (transfer.http_error) {
    std::string reason =
        transfer.reason.empty() ? standard_reason(transfer.status) : transfer.reason;
    HttpResult result = failure(HttpResult::Outcome::HttpFailure,
                                "HTTP " + std::to_string(transfer.status) + " " + reason);
    result.status = transfer.status;
    return result;
  }
  if (transfer.body_too_large) {
    return failure(HttpResult::Outcome::OtherFailure,
                   "the reply is larger than " + std::to_string(limits.max_body_bytes) + " bytes");
  }
  if (code == CURLE_OUT_OF_MEMORY && transfer.reading_head) {
    // What libcurl reports as "Out of memory" for a line it will not take in.
    return failure(HttpResult::Outcome::HttpFailure,
                   "the reply's status line or one of its header lines is longer than " +
                       std::to_string(CURL_MAX_HTTP_HEADER) +
                       " bytes, more than the HTTP client reads");
  }
  if (code != CURLE_OK) {
    std::string error = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') error += std::string(": ") + error_buffer;
    return failure(HttpResult::Outcome::HttpFailure, error);
  }

  HttpResult result;
  result.outcome = HttpResult::Outcome::Ok;
  result.status = transfer.status;
  result.body = std::move(transfer.body);
  return result;
}

}  // namespace nuvelta
