/*
 * Turns login data into what the user bar shows and what a login keeps, with no state of its own.
 * `read_login_reply` takes the token first, tests it with `token_problem` and reads the user
 * record only if the token passes.
 */
#include "app/userbar.h"

#include "service/json_text.h"
#include "service/shown_text.h"

namespace nuvelta {

UserBarTexts user_bar_texts(bool logged_in, const std::optional<Json>& user) {
  // A login without a user record is shown as a guest too.
  if (!logged_in || !user) return {QStringLiteral("Gość"), QStringLiteral("Zaloguj się"), false};
  const Json* username = find_member(*user, "username");
  return {username != nullptr ? isolated(json_text(*username)) : QStringLiteral("Użytkownik"),
          balance_label(find_member(*user, "credits")), true};
}

std::optional<std::string> token_from_reply(const Json& reply) {
  const Json* token = find_member(reply, "token");
  if (token == nullptr) return std::nullopt;
  // Tested before `is_empty_value`, so an empty string comes back as a set but empty token;
  // callers have to test for both.
  if (token->is_string()) return token->get<std::string>();
  if (is_empty_value(*token)) return std::nullopt;
  return json_text_utf8(*token);
}

std::optional<std::string> token_problem(std::string_view token) {
  // Counts bytes, not characters; a token of exactly `kMaxTokenBytes` still passes.
  if (token.size() > kMaxTokenBytes) {
    return "dłuższy niż " + std::to_string(kMaxTokenBytes / 1024) + " KiB";
  }
  if (!is_header_safe(token)) return std::string("zawiera znaki sterujące");
  return std::nullopt;
}

Json user_from_reply(const Json& reply) {
  const Json* user = find_member(reply, "user");
  if (user != nullptr && user->is_object()) return *user;
  return Json::object();
}

LoginReading read_login_reply(const Json& reply) {
  LoginReading reading;
  reading.token = token_from_reply(reply);
  if (reading.token) {
    if (const std::optional<std::string> problem = token_problem(*reading.token)) {
      // Dropped so that the caller cannot keep it; `user` stays the empty object. A reply with no
      // token at all does not come here and sets no failure.
      reading.token.reset();
      reading.failure_text =
          QStringLiteral(
              "Nie udało się zalogować: serwis przysłał token, którego nie można "
              "wysłać (") +
          QString::fromStdString(*problem) + QStringLiteral(").");
      reading.failure_line =
          "BŁĄD: token z odpowiedzi logowania nie nadaje się do nagłówka "
          "Authorization (" +
          *problem + "); logowanie nie powiodło się";
      return reading;
    }
  }
  reading.user = user_from_reply(reply);
  return reading;
}

}  // namespace nuvelta
