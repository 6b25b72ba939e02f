#include "core/api.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>

#include "core/crypto.h"
#include "core/log_limit.h"
#include "core/messages.h"
#include "core/options.h"

namespace nuvelta::server {

namespace {

using namespace std::chrono_literals;

constexpr int kHotListLength = 10;
// Workers beyond the logins that wait and those being checked, so that a
// newcomer is always looked at (and turned away, when the queue is full of
// better ones) at once.
constexpr int kSpareLoginWorkers = 8;
// How long an account's address that it logged in from goes first.
constexpr std::chrono::hours kRememberedAddresses{30 * 24};

// Requests for a new password: ten from one address at once, then one a
// minute; three for one e-mail address from one client address, then one
// every twenty minutes.
constexpr int kResetsPerAddress = 10;
constexpr std::chrono::minutes kAddressResetRefill{1};
constexpr int kResetsPerEmail = 3;
constexpr std::chrono::minutes kEmailResetRefill{20};

// Wall-clock seconds, for session times that go into the store. The throttles measure with
// ThrottleClock instead, so the two kinds of time must not be mixed.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Tells an absent parameter (nothing) from one given without a value (an empty view). The view
// borrows from the call and must not outlive it.
std::optional<std::string_view> query_value(const ApiCall& call, std::string_view name) {
  const auto it = call.query.find(name);
  if (it == call.query.end()) return std::nullopt;
  return std::string_view(it->second);
}

// A string member, or nothing when it is missing or of another type.
const std::string* string_member(const Json& body, std::string_view name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return nullptr;
  // The pointer leads into `body` itself, so it is good only while that object lives unchanged.
  return &it->get_ref<const std::string&>();
}

// The title that purchase and stream name in their body's movie_id; nothing
// when the member is missing or holds no valid id.
std::optional<std::int64_t> requested_movie(const Json& body) {
  const auto member = body.find("movie_id");
  if (member == body.end()) return std::nullopt;
  return parse_movie_id(*member);
}

// Logins and addresses compare without case for ASCII letters, as the
// database does.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The three login throttles differ only in how many failures they allow for free; the remaining
// settings keep their defaults.
FailureThrottle::Settings login_throttle_settings(int free_failures) {
  FailureThrottle::Settings settings;
  settings.free_failures = free_failures;
  return settings;
}

std::chrono::milliseconds login_refill(int per_minute) {
  // The time that gives back one login: 10 a minute makes 6000 ms. A rate of zero or less counts
  // as 1 a minute, and a rate above 60,000 still gives 1 ms instead of dividing down to zero.
  return std::chrono::milliseconds(std::max<std::int64_t>(1, 60'000 / std::max(1, per_minute)));
}

Json user_json(const UserRow& user) {
  Json out = Json::object();
  out["username"] = user.username;
  out["credits"] = user.credits;
  return out;
}

Json movie_list(const std::vector<MovieRow>& movies, std::string_view origin) {
  // Starting from an explicit array makes an empty result "[]" and not null.
  Json out = Json::array();
  for (const MovieRow& movie : movies) out.push_back(movie_record(movie, origin));
  return out;
}

Json ok_with_message(std::string_view message) {
  Json out = ok_reply();
  out["message"] = std::string(message);
  return out;
}

std::string bought_message(const PurchaseResult& result) {
  return "Kupiono film „" + result.title + "”. Pobrano " + std::to_string(result.cost) +
         " pkt, na koncie zostało " + std::to_string(result.balance) + " pkt.";
}

std::string too_few_points_message(const PurchaseResult& result) {
  return "Masz za mało punktów: film „" + result.title + "” kosztuje " +
         std::to_string(result.cost) + " pkt, a na koncie masz " + std::to_string(result.balance) +
         " pkt.";
}

}  // namespace

ApiService::ApiService(Store& store, PasswordCheckers& checkers, ApiSettings settings)
    : store_(store),
      checkers_(checkers),
      settings_(std::move(settings)),
      pair_failures_(login_throttle_settings(settings_.accounts.failures_per_address)),
      account_failures_(login_throttle_settings(settings_.accounts.account_failure_ceiling)),
      address_failures_(login_throttle_settings(settings_.accounts.address_failure_ceiling)),
      account_logins_(settings_.accounts.logins_per_minute,
                      login_refill(settings_.accounts.logins_per_minute)),
      known_pairs_(kRememberedAddresses),
      login_queue_(LoginQueue::Settings{settings_.password_slots,
                                        settings_.accounts.checks_per_account,
                                        std::max(1, settings_.password_slots / 2),
                                        kMaxWaitingLogins, settings_.accounts.login_wait}),
      resets_by_address_(kResetsPerAddress, kAddressResetRefill),
      resets_by_email_(kResetsPerEmail, kEmailResetRefill) {}

// Made on the first login that needs it, in the slot that login already holds, and shared from
// then on; later callers' slots are ignored. Callers that arrive meanwhile wait for it, and if
// hashing throws, the next caller tries again. The hashed text is a fresh token that is not kept.
const std::string& ApiService::decoy_hash(int slot) {
  std::call_once(decoy_once_, [this, slot] { decoy_hash_ = checkers_.hash(slot, new_token()); });
  return decoy_hash_;
}

int ApiService::login_workers(int password_slots) {
  return static_cast<int>(kMaxWaitingLogins) + password_slots + kSpareLoginWorkers;
}

void ApiService::shut_down() {
  login_queue_.close();
}

Json ApiService::handle(const ApiCall& call) {
  return *handle(call, LaterReplies());
}

std::optional<Json> ApiService::handle(const ApiCall& call, const LaterReplies& later) {
  try {
    const std::optional<std::string_view> endpoint = query_value(call, "endpoint");
    if (!endpoint || endpoint->empty()) return error_reply(messages::kMissingEndpoint);
    return dispatch(*endpoint, call, later ? &later : nullptr);
  } catch (const std::exception& error) {
    log_line("request failed", std::string("request failed: ") + error.what());
  } catch (...) {
    log_line("request failed", "request failed");
  }
  return error_reply(messages::kInternal);
}

ApiService::Caller ApiService::identify(const ApiCall& call) {
  Caller caller;
  if (!call.authorization) return caller;
  // Set before the header is parsed, so a malformed header counts as a token that was sent. The
  // caller is then told that the session is invalid, not that a login is required.
  caller.sent_token = true;
  if (const std::optional<std::string> token = bearer_token(*call.authorization)) {
    // Sessions are stored under the token's digest, so the token has to be digested before the
    // lookup.
    caller.user = store_.session_user(token_digest(*token), unix_now());
  }
  return caller;
}

std::optional<Json> ApiService::dispatch(std::string_view endpoint, const ApiCall& call,
                                         const LaterReplies* later) {
  struct Operation {
    std::string_view name;
    bool needs_account;
    bool takes_body;
  };
  static constexpr std::array kOperations = {
      Operation{"login", false, true},   Operation{"forgot_password", false, true},
      Operation{"movies", false, false}, Operation{"get_hot", false, false},
      Operation{"profile", true, false}, Operation{"purchase", true, true},
      Operation{"stream", true, true},   Operation{"logout", true, false},
  };
  const auto operation =
      std::find_if(kOperations.begin(), kOperations.end(),
                   [endpoint](const Operation& candidate) { return candidate.name == endpoint; });
  if (operation == kOperations.end()) return error_reply(messages::kUnknownEndpoint);
  const bool needs_account = operation->needs_account;
  const bool needs_body = operation->takes_body;

  // The profile and its session in one query.
  if (endpoint == "profile") return profile(call);
  // The hot lists, or the page, and the session in one snapshot (a page's
  // views are counted without waiting here).
  std::optional<Store::Reading> reading;
  if (endpoint == "get_hot" || (endpoint == "movies" && later != nullptr)) reading.emplace(store_);
  const Caller caller = identify(call);
  if (needs_account && !caller.user) {
    return error_reply(caller.sent_token ? messages::kSessionInvalid : messages::kLoginRequired);
  }
  Json body = Json::object();
  if (needs_body) {
    std::optional<Json> parsed = parse_body(call.body);
    if (!parsed) return error_reply(messages::kMalformedBody);
    body = std::move(*parsed);
  }

  if (endpoint == "login") return login(body, call.client_address);
  if (endpoint == "forgot_password") return forgot_password(body, call.client_address);
  if (endpoint == "logout") return logout(call);
  if (endpoint == "movies") return movies(call, caller, later);
  if (endpoint == "get_hot") return get_hot(caller);
  if (endpoint == "purchase") return purchase(*caller.user, body);
  return stream(*caller.user, body);
}

Json ApiService::login(const Json& body, const std::string& client) {
  const std::string* login = string_member(body, "username");
  const std::string* password = string_member(body, "password");
  if (login == nullptr || password == nullptr || login->empty() || password->empty()) {
    return error_reply(messages::kLoginMissing);
  }
  if (login->size() > kMaxLoginBytes || password->size() > kMaxPasswordBytes) {
    return error_reply(messages::kLoginFailed);
  }
  const std::optional<LoginRow> account = store_.find_login(*login);
  // An account is one key whether it is named or addressed; a login that
  // names no account is throttled all the same, so that the answers tell
  // nothing about which accounts exist.
  const std::string account_key =
      account ? "account:" + std::to_string(account->user.id) : "login:" + folded(*login);
  const std::string pair_key = account_key + " from " + client;
  const std::string address_key = "address:" + client;
  const std::string network = client_network(client);
  const std::string network_key = network.empty() ? std::string() : "network:" + network;
  const AccountLimits& limits = settings_.accounts;
  const auto now = ThrottleClock::now();
  // Failures from this address hold back this address only.
  if (!pair_failures_.allows(pair_key, now)) return error_reply(messages::kLoginFailed);
  if (account && !account_logins_.has(account_key, now)) {
    return error_reply(messages::kTooManyLogins);
  }
  // Many failures of the account from anywhere, or from this address for
  // any account: slowed, never refused. The slow-down is waited out in the
  // queue, before any check is taken.
  const int address_failures = address_failures_.failures(address_key, now);
  const bool slowed =
      limits.slowdown.count() > 0 &&
      (account_failures_.failures(account_key, now) >= limits.account_failure_ceiling ||
       address_failures >= limits.address_failure_ceiling);
  bool matches = false;
  {
    // An address that the account has logged in from goes first, then one
    // that has not failed, then the others by their failures.
    const int standing = known_pairs_.known(pair_key, now) ? -1 : address_failures;
    const LoginQueue::Pass pass =
        login_queue_.enter(address_key, account_key, standing,
                           now + (slowed ? limits.slowdown : 0ms), network_key);
    if (!pass) return error_reply(messages::kLoginBusy);
    // A wrong name costs the same check as a wrong password.
    matches = checkers_.verify(
        pass.slot(), account ? account->password_hash : decoy_hash(pass.slot()), *password);
  }
  const auto checked = ThrottleClock::now();
  if (!account || !matches) {
    pair_failures_.record_failure(pair_key, checked);
    account_failures_.record_failure(account_key, checked);
    address_failures_.record_failure(address_key, checked);
    login_queue_.record_failure(network_key);
    return error_reply(messages::kLoginFailed);
  }
  pair_failures_.forget(pair_key);
  known_pairs_.record(pair_key, checked);
  account_logins_.take(account_key, checked);

  const std::string token = new_token();
  const std::int64_t unix_time = unix_now();
  store_.add_session(token_digest(token), account->user.id, unix_time,
                     unix_time + settings_.token_lifetime.count());
  Json out = ok_with_message(messages::kLoginOk);
  out["token"] = token;
  out["user"] = user_json(account->user);
  return out;
}

Json ApiService::logout(const ApiCall& call) {
  // identify() has found a live session for this token.
  if (const std::optional<std::string> token = bearer_token(call.authorization.value_or(""))) {
    // Ends the session of the token that was sent; the account's other sessions are not touched.
    store_.end_session(token_digest(*token));
  }
  return ok_with_message(messages::kLogoutOk);
}

Json ApiService::forgot_password(const Json& body, const std::string& client) {
  const std::string* email = string_member(body, "email");
  if (email == nullptr || email->empty()) return error_reply(messages::kEmailMissing);
  if (email->size() > kMaxEmailBytes) return error_reply(messages::kEmailTooLong);
  const auto now = ThrottleClock::now();
  // Per e-mail from each address: strangers use up their own allowance for
  // an address, never its owner's.
  if (!resets_by_address_.take(client, now) ||
      !resets_by_email_.take(folded(*email) + " from " + client, now)) {
    return error_reply(messages::kTooManyResets);
  }
  store_.record_password_reset(*email);
  return ok_with_message(messages::kResetRequested);
}

std::optional<Json> ApiService::movies(const ApiCall& call, const Caller& caller,
                                       const LaterReplies* later) {
  if (settings_.members_only_catalogue && !caller.user) {
    return error_reply(caller.sent_token ? messages::kSessionInvalid : messages::kMembersOnly);
  }
  const std::optional<std::uint64_t> page = parse_page(query_value(call, "page"));
  if (!page) return error_reply(messages::kBadPage);
  const std::optional<std::int64_t> limit = clamp_limit(query_value(call, "limit"));
  if (!limit) return error_reply(messages::kBadLimit);
  // The page as read now; the reply once its views are counted (then in
  // it) or have waited their time.
  CataloguePage read = store_.read_catalogue_page(*page, *limit);
  const std::optional<std::int64_t> offset = read.pagination.offset;
  // Nothing fails from here on: the reply surely comes.
  Deliver deliver = later != nullptr ? (*later)() : Deliver();
  if (!deliver) {
    const bool counted = store_.count_page_views(*limit, offset);
    return movies_reply(std::move(read), counted);
  }
  auto shared = std::make_shared<CataloguePage>(std::move(read));
  store_.count_page_views(*limit, offset,
                          [this, deliver = std::move(deliver), shared](bool counted) {
                            deliver([this, shared, counted] {
                              return movies_reply(std::move(*shared), counted);
                            });
                          });
  return std::nullopt;
}

// `counted`: the page's views have been counted since it was read.
Json ApiService::movies_reply(CataloguePage page, bool counted) const {
  if (counted) {
    for (MovieRow& movie : page.movies) ++movie.views;
  }
  Json out = ok_reply();
  out["data"] = movie_list(page.movies, settings_.origin);
  out["pagination"] = pagination_json(page.pagination);
  return out;
}

Json ApiService::get_hot(const Caller& caller) {
  if (settings_.members_only_catalogue && !caller.user) {
    return error_reply(caller.sent_token ? messages::kSessionInvalid : messages::kMembersOnly);
  }
  Json data = Json::object();
  data["most_watched"] =
      movie_list(store_.hot(HotOrder::ByPlays, kHotListLength), settings_.origin);
  data["trending"] = movie_list(store_.hot(HotOrder::ByViews, kHotListLength), settings_.origin);
  Json out = ok_reply();
  out["data"] = std::move(data);
  return out;
}

Json ApiService::profile(const ApiCall& call) {
  if (!call.authorization) return error_reply(messages::kLoginRequired);
  const std::optional<std::string> token = bearer_token(*call.authorization);
  std::optional<ProfileRows> rows;
  if (token) rows = store_.session_profile(token_digest(*token), unix_now());
  if (!rows) return error_reply(messages::kSessionInvalid);
  const UserRow& user = rows->user;
  Json owned = Json::array();
  for (const OwnedTitle& title : rows->owned) {
    Json entry = Json::object();
    entry["id"] = title.id;
    entry["title"] = title.title;
    entry["purchase_date"] = title.purchase_date;
    owned.push_back(std::move(entry));
  }
  Json out = ok_reply();
  out["user"] = user_json(user);
  out["my_movies"] = std::move(owned);
  return out;
}

Json ApiService::purchase(const UserRow& user, const Json& body) {
  const std::optional<std::int64_t> movie_id = requested_movie(body);
  if (!movie_id) return error_reply(messages::kBadMovieId);

  const PurchaseResult result = store_.purchase(user.id, *movie_id);
  // A title already owned counts as success: it leaves the switch together with a new purchase,
  // and `already_owned` tells the client which it was. The balance is reported in both cases.
  switch (result.outcome) {
    case PurchaseResult::Outcome::NoSuchMovie: return error_reply(messages::kNoSuchMovie);
    case PurchaseResult::Outcome::TooFewPoints: return error_reply(too_few_points_message(result));
    case PurchaseResult::Outcome::AlreadyOwned:
    case PurchaseResult::Outcome::Bought: break;
  }
  const bool already_owned = result.outcome == PurchaseResult::Outcome::AlreadyOwned;
  Json out = ok_with_message(already_owned ? std::string(messages::kAlreadyOwned)
                                           : bought_message(result));
  out["already_owned"] = already_owned;
  out["new_balance"] = result.balance;
  return out;
}

Json ApiService::stream(const UserRow& user, const Json& body) {
  const std::optional<std::int64_t> movie_id = requested_movie(body);
  if (!movie_id) return error_reply(messages::kBadMovieId);

  // One store call decides whether the user may watch and starts the stream, so nothing is checked
  // separately beforehand.
  const StreamResult result = store_.start_stream(user.id, *movie_id);
  switch (result.outcome) {
    case StreamResult::Outcome::NoSuchMovie: return error_reply(messages::kNoSuchMovie);
    case StreamResult::Outcome::NotOwned: return error_reply(messages::kNotOwned);
    case StreamResult::Outcome::Allowed: break;
  }
  Json movie = Json::object();
  // The address is built from the settings alone and is the same for every title; only `title`
  // varies with the request.
  movie["stream_url"] = settings_.origin + "/" + settings_.clip_path;
  movie["title"] = result.title;
  Json out = ok_reply();
  out["movie"] = std::move(movie);
  return out;
}

}  // namespace nuvelta::server
