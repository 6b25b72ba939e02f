#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "service/api_request.h"
#include "service/json.h"

namespace nuvelta {

// What the user bar shows in each state. The name and the balance from the
// service are isolated (`isolated`). A balance that is absent is "0 pkt"; one
// that is neither a number nor a string is no balance: an empty label.
struct UserBarTexts {
  QString username;
  QString balance;
  bool logged_in = false;
};

UserBarTexts user_bar_texts(bool logged_in, const std::optional<Json>& user);

// The token a login reply hands out: a string as it is; any other set value
// in its text form; nothing when the member is absent or empty.
std::optional<std::string> token_from_reply(const Json& reply);

// Why a token cannot be sent in the "Authorization" header (control
// characters, or longer than kMaxTokenBytes); nothing when it can.
std::optional<std::string> token_problem(std::string_view token);

// The user record a login reply hands out: the member `user` when it is an
// object, otherwise an empty record (the client then counts as a guest).
Json user_from_reply(const Json& reply);

// What a login reply that passed the success test comes to: the token and
// the user record to keep, or, when the reply hands out a token that cannot
// be sent, a failed login with its box and console line (nothing is kept).
struct LoginReading {
  std::optional<std::string> token;
  Json user = Json::object();
  std::optional<QString> failure_text;  // the text of the "Błąd" box
  std::string failure_line;             // the console line that says why
};

LoginReading read_login_reply(const Json& reply);

}  // namespace nuvelta
