#include "service/api_client.h"

#include <QString>

#include <exception>

#include "service/api_request.h"

namespace nuvelta {

namespace {

// Counts brackets outside strings; a cheap guard that keeps later recursive
// walks of a reply within a bounded depth.
bool nesting_exceeds(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string as_text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

}  // namespace

std::optional<Json> parse_reply(std::string_view body) {
  if (nesting_exceeds(body, kMaxReplyDepth)) return std::nullopt;
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

namespace {

void log_exception(const LogLine& log) {
  try {
    throw;
  } catch (const std::exception& error) {
    log(std::string("BŁĄD: ") + error.what() + "\n");
  } catch (...) {
    log("BŁĄD: unknown failure\n");
  }
}

}  // namespace

std::optional<HttpRequest> prepare_exchange(std::string_view endpoint,
                                            const std::optional<Json>& payload,
                                            const std::optional<std::string>& token,
                                            const ApiSettings& settings, const LogLine& log) {
  try {
    const ApiRequest api_request = build_api_request(endpoint, payload, token);
    log(request_line(endpoint, settings.base_url));
    log(params_line(api_request.query));

    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = request_url(settings.base_url, api_request.query);
    request.headers = api_request.headers;
    request.body = api_request.body;
    return request;
  } catch (...) {
    log_exception(log);
  }
  return std::nullopt;
}

HttpResult run_transfer(const HttpRequest& request, const HttpLimits& limits) {
  try {
    return http_exchange(request, limits);
  } catch (const std::exception& error) {
    HttpResult result;
    result.outcome = HttpResult::Outcome::OtherFailure;
    result.error = error.what();
    return result;
  } catch (...) {
    HttpResult result;
    result.outcome = HttpResult::Outcome::OtherFailure;
    result.error = "unknown failure";
    return result;
  }
}

std::optional<Json> finish_exchange(const HttpResult& result, const LogLine& log) {
  try {
    switch (result.outcome) {
      case HttpResult::Outcome::HttpFailure:
        log("BŁĄD HTTP: " + result.error + "\n");
        return std::nullopt;
      case HttpResult::Outcome::OtherFailure:
        log("BŁĄD: " + result.error + "\n");
        return std::nullopt;
      case HttpResult::Outcome::Ok: break;
    }

    std::optional<Json> reply = parse_reply(result.body);
    if (!reply) {
      // A long body would make a console line that no pane can wrap in
      // good time; its start tells what it is.
      log("BŁĄD: Nieprawidłowy JSON z API. RAW:\n" +
          as_text(shortened_for_console(result.body, kConsoleRawBytes)) + "\n");
      return std::nullopt;
    }
    log(success_line(*reply));
    return reply;
  } catch (...) {
    log_exception(log);
  }
  return std::nullopt;
}

std::optional<Json> api_exchange(std::string_view endpoint, const std::optional<Json>& payload,
                                 const std::optional<std::string>& token,
                                 const ApiSettings& settings, const LogLine& log) {
  const std::optional<HttpRequest> request =
      prepare_exchange(endpoint, payload, token, settings, log);
  if (!request) return std::nullopt;
  return finish_exchange(run_transfer(*request, settings.limits), log);
}

}  // namespace nuvelta
