#include "service/session.h"

#include <utility>

namespace nuvelta {

Session::Session(QObject* parent) : QObject(parent) {}

bool Session::is_logged_in() const {
  return token_ && !token_->empty() && user_ && user_->is_object() && !user_->empty();
}

void Session::log_in(std::optional<std::string> token, Json user) {
  token_ = std::move(token);
  user_ = std::move(user);
  emit changed();
}

void Session::replace_user(Json user) {
  user_ = std::move(user);
  emit changed();
}

void Session::replace_owned(IdSet owned) {
  owned_ = std::move(owned);
  emit changed();
}

void Session::log_out() {
  token_.reset();
  user_.reset();
  owned_.clear();
  emit changed();
}

}  // namespace nuvelta
