#pragma once

// The operations of api.php: one call in, one JSON reply out. Every refusal
// is an ordinary reply with status "error" and a message for the user.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/account_limits.h"
#include "core/password_checkers.h"
#include "core/login_queue.h"
#include "core/machine.h"
#include "core/protocol.h"
#include "core/store.h"
#include "core/throttle.h"

namespace nuvelta::server {

struct ApiCall {
  std::map<std::string, std::string, std::less<>> query;  // first value of each name
  std::string body;
  std::optional<std::string> authorization;  // the header's value, when sent
  std::string client_address;                // the peer's IP address (an IPv6 one as its /64)
};

struct ApiSettings {
  std::chrono::seconds token_lifetime{24 * 60 * 60};
  bool members_only_catalogue = false;
  std::string origin;     // "http://127.0.0.1:8080", for absolute URLs
  std::string clip_path;  // "media/clip.webm", on this server
  AccountLimits accounts;
  int password_slots = default_password_slots();
};

class ApiService {
 public:
  // Workers for logins, which may wait: as many as wait at most, those
  // being checked, and a few more to turn newcomers away at once.
  static int login_workers(int password_slots);

  // Passwords are checked by `checkers`, which must have
  // settings.password_slots helpers.
  ApiService(Store& store, PasswordCheckers& checkers, ApiSettings settings);

  // Never throws: a failure inside becomes an "error" reply.
  Json handle(const ApiCall& call);

  // A reply that comes later: its maker (which never waits), and where it
  // goes, from any thread.
  using ReplyMaker = std::function<Json()>;
  using Deliver = std::function<void(ReplyMaker)>;
  // Gives where the reply of a call goes when it comes later (an empty one
  // when it cannot: the call then waits); called at most once, during
  // handle().
  using LaterReplies = std::function<Deliver()>;

  // As handle(call), except that a catalogue page does not wait for its
  // views to be counted: handle() then gives nothing, and the reply's maker
  // goes to what `later` gave once they are counted or have waited their
  // time, from another thread (or at once). Never throws.
  std::optional<Json> handle(const ApiCall& call, const LaterReplies& later);

  // Ends every wait inside (for a password check), for a quick stop.
  void shut_down();

 private:
  struct Caller {
    bool sent_token = false;
    std::optional<UserRow> user;  // set when the token names a live session
  };

  Caller identify(const ApiCall& call);
  std::optional<Json> dispatch(std::string_view endpoint, const ApiCall& call,
                               const LaterReplies* later);

  Json login(const Json& body, const std::string& client);
  Json logout(const ApiCall& call);
  Json forgot_password(const Json& body, const std::string& client);
  std::optional<Json> movies(const ApiCall& call, const Caller& caller,
                             const LaterReplies* later);
  Json movies_reply(CataloguePage page, bool counted) const;
  Json get_hot(const Caller& caller);
  // Needs a live session, as every operation of an account.
  Json profile(const ApiCall& call);
  Json purchase(const UserRow& user, const Json& body);
  Json stream(const UserRow& user, const Json& body);

  Store& store_;
  PasswordCheckers& checkers_;
  ApiSettings settings_;
  // Failures of an account from an address (refused for a while), of an
  // account from anywhere and from an address for any account (slowed).
  FailureThrottle pair_failures_;
  FailureThrottle account_failures_;
  FailureThrottle address_failures_;
  RateLimiter account_logins_;  // successful ones
  // Accounts and the addresses they have logged in from: these go first.
  RecentSuccesses known_pairs_;
  // The turns at the password checkers, shared fairly.
  LoginQueue login_queue_;
  RateLimiter resets_by_address_;
  RateLimiter resets_by_email_;  // per e-mail and client address
  // Checked against when a login names no account, so that a wrong name
  // takes as long as a wrong password. Made on first need.
  const std::string& decoy_hash(int slot);
  std::once_flag decoy_once_;
  std::string decoy_hash_;
};

}  // namespace nuvelta::server
