#pragma once

#include <QObject>

#include <optional>
#include <string>

#include "service/json.h"
#include "service/json_text.h"

namespace nuvelta {

// Who is logged in: the login token as the service sent it, the user record
// and the owned set (the ids of the titles the user has bought, as the last
// profile listed them). The login sets the first two, every profile replaces
// the record and the owned set, and the logout clears all three. Every
// change is told by `changed`.
class Session : public QObject {
  Q_OBJECT

 public:
  explicit Session(QObject* parent = nullptr);

  const std::optional<std::string>& token() const { return token_; }
  const std::optional<Json>& user() const { return user_; }
  const IdSet& owned() const { return owned_; }
  // True while a non-empty token and a non-empty user record (an object
  // with at least one member) are held. A token without a user record, or
  // with an empty one, counts as logged out.
  bool is_logged_in() const;

  // After a login: the token (nothing for a reply without one) and the user.
  void log_in(std::optional<std::string> token, Json user);
  // After a profile: its user record and its owned set.
  void replace_user(Json user);
  void replace_owned(IdSet owned);
  // Forgets the token, the user and the owned set.
  void log_out();

 signals:
  void changed();

 private:
  std::optional<std::string> token_;
  std::optional<Json> user_;
  IdSet owned_;
};

}  // namespace nuvelta
