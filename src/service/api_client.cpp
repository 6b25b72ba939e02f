#include "service/api_client.h"

#include <QString>

#include <exception>
#include <vector>

#include "service/api_request.h"
#include "service/json_text.h"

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
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets behind it stay uncounted.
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
      // With a limit of 2, "[[" passes and the third open bracket stops the scan. Whether brackets
      // match is left to the parser.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string as_text(const std::string& bytes) {
  // The round trip through QString replaces malformed UTF-8 with replacement characters, so a raw
  // body can be logged as valid text.
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

}  // namespace

namespace {

// Builds the reply as the library's own parser does, with one difference:
// a balance (the `credits` of the member `user`, and `new_balance`) that is
// a number with a point or an exponent, or an integer too large for 64 bits,
// is kept as the text of its exact digits, which a double would round.
class ReplyBuilder {
 public:
  explicit ReplyBuilder(Json& root, ListTaker* taker = nullptr) : root_(root), taker_(taker) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (!open_.empty() && open_.back().next == Member::Balance) {
      return put(Json(exact_number_text(text)));
    }
    return put(Json(value));
  }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    Open& object = open_.back();
    if (open_.size() == 1) {
      object.next = name == "user"          ? Member::User
                    : name == "new_balance" ? Member::Balance
                    : taker_ != nullptr && name == taker_->member ? Member::Taken
                                            : Member::Other;
    } else {
      object.next = object.is_user && name == "credits" ? Member::Balance : Member::Other;
    }
    member_ = &(*object.value)[name];
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

 private:
  enum class Member { Other, User, Balance, Taken };
  struct Open {
    Json* value;
    bool is_user;  // the top-level member `user`
    Member next;   // what the value about to come is
    bool taken = false;  // the array whose elements go to the taker
  };

  // Where the next value goes: the root, the end of the open array, or the
  // member just named.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.back().taken) {
      // An element of the taken list: a value goes at once, a container
      // once it is closed.
      if (!value.is_array() && !value.is_object()) {
        taker_->take(std::move(value));
        return nullptr;
      }
      element_ = std::move(value);
      return &element_;
    }
    Json& container = *open_.back().value;
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    const bool is_user =
        open_.size() == 1 && open_.back().next == Member::User && container.is_object();
    const bool taken =
        open_.size() == 1 && open_.back().next == Member::Taken && container.is_array();
    Json* placed = place(std::move(container));
    open_.push_back({placed, is_user, Member::Other, taken});
    if (taken) taker_->start();
    return true;
  }

  bool close() {
    open_.pop_back();
    // An element of the taken list is whole.
    if (!open_.empty() && open_.back().taken) taker_->take(std::move(element_));
    return true;
  }

  Json& root_;
  ListTaker* taker_;
  std::vector<Open> open_;
  Json* member_ = nullptr;
  Json element_;  // the element of the taken list being read
};

}  // namespace

std::optional<Json> parse_reply(std::string_view body) {
  return parse_reply(body, nullptr);
}

std::optional<Json> parse_reply(std::string_view body, ListTaker* taker) {
  if (nesting_exceeds(body, kMaxReplyDepth)) return std::nullopt;
  Json parsed;
  ReplyBuilder builder(parsed, taker);
  if (!Json::sax_parse(body, &builder)) return std::nullopt;
  return parsed;
}

namespace {

void log_exception(const LogLine& log) {
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere the bare throw would end the program.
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
    // The request is built before anything is logged, so if building throws, the console shows the
    // error without a request line.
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

// Takes no log: an exception becomes an OtherFailure result, which finish_exchange reports like
// any other failed transfer.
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
  std::optional<Json> parsed;
  if (result.outcome == HttpResult::Outcome::Ok) {
    try {
      parsed = parse_reply(result.body);
    } catch (...) {
      log_exception(log);
      return std::nullopt;
    }
  }
  return finish_read_exchange(result, std::move(parsed), log);
}

std::optional<Json> finish_read_exchange(const HttpResult& result, std::optional<Json> parsed,
                                         const LogLine& log) {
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

    std::optional<Json> reply = std::move(parsed);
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
  // The reason has already been logged, and no transfer is started.
  if (!request) return std::nullopt;
  return finish_exchange(run_transfer(*request, settings.limits), log);
}

}  // namespace nuvelta
