#pragma once

// Password hashing and checking in helper processes. An argon2id check
// maps, fills and unmaps 64 MiB; inside the server's own address space that
// stalls every other thread that needs memory meanwhile (the kernel
// serialises changes to a process's memory map), and a login now and then
// showed as tens of milliseconds on every request. Each helper is a fresh
// instance of this executable started with --password-checker; it does one
// check at a time, so the number of helpers bounds how many run at once.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta::server {

// The argument that makes nuvelta_server a helper; not for users.
inline constexpr std::string_view kPasswordCheckerArgument = "--password-checker";
// The helper's end of its channel.
inline constexpr int kPasswordCheckerFd = 3;
// A check that takes longer than this means the helper hangs.
inline constexpr std::chrono::seconds kPasswordCheckTimeout{30};

class PasswordCheckers {
 public:
  // Starts `count` helpers; throws when one cannot start.
  explicit PasswordCheckers(int count);
  ~PasswordCheckers();
  PasswordCheckers(const PasswordCheckers&) = delete;
  PasswordCheckers& operator=(const PasswordCheckers&) = delete;

  int count() const { return static_cast<int>(helpers_.size()); }

  // On helper `index`, which the caller holds alone (a LoginQueue turn).
  // A helper that has died or hangs is replaced; throws when the check
  // cannot be made.
  std::string hash(int index, std::string_view password);
  bool verify(int index, std::string_view hash, std::string_view password);

 private:
  struct Helper {
    pid_t pid = -1;
    int fd = -1;
  };
  std::string ask(int index, const std::string& request);
  void start(Helper& helper);
  void end(Helper& helper);

  std::vector<Helper> helpers_;
};

// The helper's side: answers the requests on `fd` until the server closes
// it. Returns the process's exit status.
int run_password_checker(int fd);

}  // namespace nuvelta::server
