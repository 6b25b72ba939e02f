#pragma once

// How often a client may try to log in, how many sessions an account keeps
// and how many password-reset requests are kept: every limit of the
// accounts, as the service is wired (the defaults) or as its options set
// them.

#include <chrono>
#include <cstdint>

#include "core/login_queue.h"

namespace nuvelta::server {

struct AccountLimits {
  // Failed logins of one account from one address before each further
  // attempt of that account from that address has to wait: 1 s, twice as
  // long after each further failure, at most 15 min. Other addresses are
  // not held up.
  int failures_per_address = 5;
  // Failed logins of one account from all addresses, and from one address
  // for all accounts, beyond which every further attempt of that account,
  // or from that address, is slowed by `slowdown`, the right password too;
  // slowed, never refused.
  int account_failure_ceiling = 20;
  int address_failure_ceiling = 50;
  std::chrono::milliseconds slowdown{1'000};
  // Password checks of one account running at once; more of its logins
  // wait their turn, and other accounts' logins go on.
  int checks_per_account = 2;
  // How long a login waits for its turn at a check (after its slow-down)
  // before it is told to try again.
  std::chrono::milliseconds login_wait = kLoginPatience;
  // Successful logins of one account: this many at once, then this many a
  // minute; a login beyond them is refused before its password is checked.
  int logins_per_minute = 10;
  // Live sessions of one account; a new one ends the oldest.
  int sessions_per_account = 10;
  // Password-reset requests are kept this long, and at most this many (the
  // oldest go first).
  std::chrono::seconds reset_lifetime{60 * 60};
  std::int64_t max_password_resets = 10'000;
};

}  // namespace nuvelta::server
