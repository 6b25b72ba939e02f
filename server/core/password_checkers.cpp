#include "core/password_checkers.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/crypto.h"
#include "core/machine.h"

extern char** environ;

namespace nuvelta::server {

namespace {

// Requests: 'h' and the password, or 'v', the hash's length in four bytes,
// the hash and the password. Answers: the hash, or "1" / "0".
constexpr std::size_t kMaxMessage = 4096;
constexpr int kPollSliceMs = 100;

std::string with_length(std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  std::string out(4, '\0');
  std::memcpy(out.data(), &size, 4);
  out.append(text);
  return out;
}

}  // namespace

PasswordCheckers::PasswordCheckers(int count) : helpers_(static_cast<std::size_t>(count)) {
  for (Helper& helper : helpers_) start(helper);
}

PasswordCheckers::~PasswordCheckers() {
  // All see the end of their channel at once, then each is waited for.
  for (Helper& helper : helpers_) {
    if (helper.fd >= 0) close(helper.fd);
    helper.fd = -1;
  }
  for (Helper& helper : helpers_) end(helper);
}

void PasswordCheckers::start(Helper& helper) {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    throw std::runtime_error(std::string("cannot start a password checker: ") +
                             std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kPasswordCheckerFd);
  std::string name = "nuvelta_server";
  std::string argument(kPasswordCheckerArgument);
  std::array<char*, 3> argv = {name.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    throw std::runtime_error(std::string("cannot start a password checker: ") +
                             std::strerror(error));
  }
  helper.pid = pid;
  helper.fd = ends[0];
}

void PasswordCheckers::end(Helper& helper) {
  if (helper.fd >= 0) close(helper.fd);  // the helper sees the end and exits
  if (helper.pid > 0) {
    int status = 0;
    // It exits within a check at most; a hung one is ended.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(helper.pid, &status, WNOHANG) == helper.pid) {
        helper.pid = -1;
        break;
      }
      usleep(1'000);
    }
    if (helper.pid > 0) {
      kill(helper.pid, SIGKILL);
      waitpid(helper.pid, &status, 0);
    }
  }
  helper.fd = -1;
  helper.pid = -1;
}

std::string PasswordCheckers::ask(int index, const std::string& request) {
  if (request.size() > kMaxMessage) throw std::invalid_argument("password too long to check");
  Helper& helper = helpers_.at(static_cast<std::size_t>(index));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (helper.fd < 0) start(helper);
    if (send(helper.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      const auto deadline = std::chrono::steady_clock::now() + kPasswordCheckTimeout;
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{helper.fd, POLLIN, 0};
        const int ready = poll(&entry, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        std::array<char, kMaxMessage> answer{};
        const ssize_t got = recv(helper.fd, answer.data(), answer.size(), 0);
        if (got > 0) return std::string(answer.data(), static_cast<std::size_t>(got));
        break;
      }
    }
    // Dead or hanging: replace it and try once more.
    end(helper);
  }
  throw std::runtime_error("the password checker does not answer");
}

std::string PasswordCheckers::hash(int index, std::string_view password) {
  std::string request(1, 'h');
  request.append(password);
  std::string answer = ask(index, request);
  if (answer.empty() || answer == "0") throw std::runtime_error("hashing a password failed");
  return answer;
}

bool PasswordCheckers::verify(int index, std::string_view hash, std::string_view password) {
  std::string request(1, 'v');
  request.append(with_length(hash)).append(password);
  return ask(index, request) == "1";
}

int run_password_checker(int fd) {
  // Ends with the server, and leaves stopping to it. (The signal comes when
  // the thread that started the helper ends: the main thread, or for a
  // replacement a worker, and workers end only when the server stops.)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  // Requests go first: a check takes a core only while they leave it idle.
  errno = 0;
  [[maybe_unused]] const int niceness = nice(kPasswordCheckerNice);
  try {
    init_crypto();
  } catch (const std::exception&) {
    return 1;
  }
  std::array<char, kMaxMessage> buffer{};
  for (;;) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    const std::string_view request(buffer.data(), static_cast<std::size_t>(got));
    std::string answer(1, '0');
    try {
      if (request.front() == 'h') {
        answer = hash_password(request.substr(1));
      } else if (request.front() == 'v' && request.size() >= 5) {
        std::uint32_t length = 0;
        std::memcpy(&length, request.data() + 1, 4);
        if (length <= request.size() - 5) {
          const std::string hash(request.substr(5, length));
          answer[0] = verify_password(hash, request.substr(5 + length)) ? '1' : '0';
        }
      }
    } catch (const std::exception&) {
      answer.assign(1, '0');
    }
    if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return 0;
  }
}

}  // namespace nuvelta::server
