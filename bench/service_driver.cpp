/*
 * Runs a server as a child process for benchmarks, measures it through /proc and talks HTTP/1.1 to
 * it over plain sockets. A ServiceProcess spawns the server, reads the port from its output, then
 * leaves a thread to empty the pipe until stop() ends the child. A Connection keeps one socket and
 * a buffer of unread bytes; exchange() opens the socket when needed, sends a finished request
 * string and parses the answer. The request builders share one Host value, so it has to be set
 * before they are called.
 */
#include "service_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nuvelta::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kListening = " listening on http://127.0.0.1:";

// The default action of SIGPIPE ends the whole process when a peer has gone; ignored, the write
// fails with an error that the caller can handle.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// Clamped at 0 because poll() takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Folds ASCII letters only, whatever the locale: 'A' (65) plus 32 is 'a' (97). That is enough for
// header names.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One value for the whole process, created on first use. It has no lock, so set it before several
// threads build requests.
std::string& host_header_value() {
  static std::string value = "127.0.0.1";
  return value;
}

// A numeric address and port as a socket address; false when it is none.
bool socket_address(const std::string& host, int port, sockaddr_storage& out, socklen_t& size) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  // The address is copied out because freeaddrinfo releases the list it lives in; sockaddr_storage
  // has room for both IPv4 and IPv6.
  std::memcpy(&out, found->ai_addr, found->ai_addrlen);
  size = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

}  // namespace

// Splits at the last colon, so that the colons of an IPv6 address stay in the host: "[::1]:8080"
// gives host "::1" and port 8080.
std::optional<Endpoint> parse_endpoint(std::string_view text) {
  Endpoint endpoint;
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host.remove_prefix(1);
    host.remove_suffix(1);
  }
  const std::string_view port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
  // The end check refuses trailing text such as "80x"; an empty port already fails in from_chars.
  if (error != std::errc() || end != port.data() + port.size() || endpoint.port <= 0 ||
      endpoint.port > 65535) {
    return std::nullopt;
  }
  endpoint.host = std::string(host);
  sockaddr_storage address{};
  socklen_t size = 0;
  // Only checks that the host is a numeric address. The result is dropped, and Connection::open()
  // converts the text again.
  if (!socket_address(endpoint.host, endpoint.port, address, size)) return std::nullopt;
  return endpoint;
}

void set_host_header(std::string host) {
  host_header_value() = std::move(host);
}

const std::string& host_header() {
  return host_header_value();
}

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X in place, so path_ can be taken from the string only after the
  // call.
  std::string pattern = std::filesystem::temp_directory_path() / "nuvelta-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string server_executable() {
  const char* override_path = std::getenv("NUVELTA_BENCH_SERVER");
  return override_path != nullptr ? override_path : NUVELTA_SERVER_EXE;
}

}  // namespace

// Runs the server with --help on the first call and keeps the text for later calls. If it cannot
// be run, the empty text is kept too and every option counts as not accepted.
bool server_accepts(std::string_view option) {
  static std::mutex mutex;
  static std::optional<std::string> help;
  const std::lock_guard lock(mutex);
  if (!help) {
    help.emplace();
    std::string command = "'";
    command.append(server_executable()).append("' --help 2>/dev/null");
    if (FILE* pipe = popen(command.c_str(), "r")) {
      std::array<char, 4096> buffer{};
      std::size_t got = 0;
      while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        help->append(buffer.data(), got);
      }
      pclose(pipe);
    }
  }
  // The added space stops an option from matching a longer one: "--port" is not found in
  // "--port-file". The help text must therefore have a space after the option.
  return help->find(std::string(option) + " ") != std::string::npos;
}

ServiceProcess::ServiceProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& prefix)
    : ServiceProcess([&] {
        // Port 0 lets the kernel choose a free port, which is why the other constructor reads it
        // from the output. The caller's arguments follow these defaults.
        Program program{server_executable(), {"--host", "127.0.0.1", "--port", "0"}, prefix};
        program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
        return program;
      }()) {}

// Returns only once the server has announced its port; otherwise it ends the child and throws with
// the output so far.
ServiceProcess::ServiceProcess(const Program& program) {
  ignore_sigpipe();
  std::array<int, 2> pipe_fds{};
  if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec, but the copies made by dup2 do not, so the child keeps the pipe
  // only as its stdout and stderr.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  const std::string& executable = program.executable;
  std::vector<std::string> strings = program.prefix;
  // With a prefix, its first entry is the program that is spawned and the server becomes one of
  // its arguments. posix_spawn does not search PATH, so that first entry must be a path.
  strings.push_back(executable);
  strings.insert(strings.end(), program.arguments.begin(), program.arguments.end());
  std::vector<char*> argv;
  // argv points into these strings, so the vector must not change until posix_spawn has returned.
  for (std::string& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int error =
      posix_spawn(&pid_, strings.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read() would never report the end of the output, even after
  // the child had gone.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + executable);
  }
  output_fd_ = pipe_fds[0];

  std::string output;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (port_ == 0) {
    pollfd entry{output_fd_, POLLIN, 0};
    if (Clock::now() > deadline || poll(&entry, 1, remaining_ms(deadline)) <= 0) break;
    std::array<char, 4096> buffer{};
    const ssize_t got = read(output_fd_, buffer.data(), buffer.size());
    if (got <= 0) break;
    output.append(buffer.data(), static_cast<std::size_t>(got));
    if (const std::size_t at = output.find(kListening); at != std::string::npos) {
      const std::size_t digits = at + kListening.size();
      const std::size_t end = output.find("/api.php", digits);
      // A read can stop in the middle of the number, so it is converted only when the text after
      // it has arrived too.
      if (end != std::string::npos) port_ = std::stoi(output.substr(digits, end - digits));
    }
  }
  if (port_ == 0) {
    // A constructor that throws gets no destructor call, so the child and the pipe have to be
    // cleaned up here.
    stop(std::chrono::milliseconds(0));
    throw std::runtime_error(executable + " did not start:\n" + output);
  }
  start_output_ = output;
  // Without a reader the pipe would fill up and block the server in its next write. The thread
  // captures copies rather than `this`, and counts only output that arrives after the start-up
  // text.
  drain_ = std::thread([fd = output_fd_, lines = output_lines_, bytes = output_bytes_] {
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      *bytes += static_cast<std::size_t>(got);
      *lines += static_cast<std::size_t>(
          std::count(buffer.data(), buffer.data() + got, '\n'));
    }
  });
}

ServiceProcess::~ServiceProcess() {
  stop();
}

bool ServiceProcess::running() const {
  return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

namespace {

// The kernel's high-water mark of resident memory, given in kB: 204800 becomes 200 MiB. A process
// that has gone, or has no such line, counts as 0.
double peak_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmHWM:")) continue;
    const std::string_view digits = trim(std::string_view(line).substr(6));
    long kib = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), kib);
    return static_cast<double>(kib) / 1024.0;
  }
  return 0;
}

}  // namespace

double ServiceProcess::cpu_seconds() const {
  if (pid_ <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The name in parentheses may itself hold spaces or a ')', so fields are counted from the last
  // one; + 2 skips it and the space after it.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  // With 100 ticks a second, a utime of 250 and a stime of 50 make 3.0 seconds.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ServiceProcess::memory_mib() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    // stod skips the blanks before the number and stops at the " kB" after it.
    return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double ServiceProcess::peak_memory_mib() const {
  return pid_ > 0 ? peak_of(pid_) : 0;
}

// Adds up the peaks of the direct children that exist now. Their peaks may lie at different times,
// so the sum can exceed what they ever used together; grandchildren and children already collected
// are not in it.
double ServiceProcess::children_peak_memory_mib() const {
  if (pid_ <= 0) return 0;
  double sum = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then passed over.
    if (!std::getline(stat, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid_) sum += peak_of(std::stoi(name));
  }
  return sum;
}

// Asks with SIGTERM, looks every 5 ms, and uses SIGKILL once the patience has run out. A second
// call finds pid_ at -1 and returns a default Exit, so the destructor may follow an explicit stop.
ServiceProcess::Exit ServiceProcess::stop(std::chrono::milliseconds patience) {
  Exit exit;
  if (pid_ <= 0) return exit;
  const auto start = Clock::now();
  kill(pid_, SIGTERM);
  const auto deadline = start + patience;
  for (;;) {
    if (waitpid(pid_, &exit.status, WNOHANG) == pid_) break;
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &exit.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  exit.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  pid_ = -1;
  // The join comes before the close, so the thread never reads from a descriptor number that has
  // been closed and perhaps given out again.
  if (drain_.joinable()) drain_.join();  // the pipe ends with the process
  if (output_fd_ >= 0) close(output_fd_);
  output_fd_ = -1;
  return exit;
}

Connection::Connection(int port, std::chrono::milliseconds timeout)
    : Connection(Endpoint{"127.0.0.1", port}, timeout) {}

// Opens nothing yet; the first exchange() connects.
Connection::Connection(Endpoint to, std::chrono::milliseconds timeout, std::string source)
    : to_(std::move(to)), source_(std::move(source)), timeout_(timeout) {
  ignore_sigpipe();
}

Connection::~Connection() {
  close_socket();
}

bool Connection::open() {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (!socket_address(to_.host, to_.port, address, size)) return false;
  fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Like libcurl, the client sends each request in one piece and does not wait.
  int yes = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval limit{static_cast<time_t>(timeout_.count() / 1000),
                static_cast<suseconds_t>(timeout_.count() % 1000 * 1000)};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (!source_.empty()) {
    sockaddr_storage local{};
    socklen_t local_size = 0;
    // Port 0 fixes only the local address and leaves the local port to the kernel.
    if (!socket_address(source_, 0, local, local_size) ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), local_size) != 0) {
      close_socket();
      return false;
    }
  }
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    close_socket();
    return false;
  }
  // A new connection must not inherit bytes left from the old one, and exchange() relies on this
  // flag to tell a fresh socket from a used one.
  reused_ = false;
  pending_.clear();
  return true;
}

void Connection::hang_up() {
  close_socket();
}

void Connection::close_socket() {
  if (fd_ >= 0) close(fd_);
  // The -1 makes a repeated close harmless and tells exchange() to open a new socket.
  fd_ = -1;
}

// send() may take only part of the data, so the loop goes on from the first byte not yet sent.
bool Connection::send_all(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Parses one answer from pending_, reading more as needed; bytes beyond its end stay there for the
// next call. A malformed head, or a timeout before the announced length is reached, gives nullopt.
std::optional<Answer> Connection::read_answer(bool keep_body) {
  // One deadline covers the whole answer, whereas the socket's own timeout starts anew with each
  // call.
  const auto deadline = Clock::now() + timeout_;
  auto fill = [&]() -> bool {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, remaining_ms(deadline)) <= 0) return false;
    std::array<char, 16384> buffer{};
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  };
  std::size_t head_end = std::string::npos;
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (pending_.size() > 65536 || !fill()) return std::nullopt;
  }
  Answer answer;
  answer.head = pending_.substr(0, head_end);
  const std::string_view head(answer.head);
  if (!head.starts_with("HTTP/1.") || head.size() < 12) return std::nullopt;
  // In "HTTP/1.1 200" the status is at offsets 9 to 11, hence the minimum of 12 characters above.
  std::from_chars(head.data() + 9, head.data() + 12, answer.status);
  std::size_t length = 0;
  bool has_length = false;
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(
        at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
    at = next;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      std::from_chars(value.data(), value.data() + value.size(), length);
      has_length = true;
    } else if (iequals(name, "Connection") && iequals(value, "close")) {
      answer.closes = true;
    } else if (iequals(name, "Transfer-Encoding")) {
      return std::nullopt;  // the service never answers in chunks
    }
  }
  pending_.erase(0, head_end + 4);
  // Moves what has arrived of the body out of pending_; true when complete.
  auto take = [&](std::size_t wanted) {
    const std::size_t now = std::min(wanted - answer.body_size, pending_.size());
    // Without keep_body the bytes are still counted and removed, so body_size is right and the
    // connection stays usable.
    if (keep_body) answer.body.append(pending_, 0, now);
    answer.body_size += now;
    pending_.erase(0, now);
    return answer.body_size == wanted;
  };
  if (!has_length) {
    // Up to the end of the connection.
    do {
      take(answer.body_size + pending_.size());
    } while (fill());
    answer.closes = true;
    return answer;
  }
  // A length of 0 is complete at once, without waiting for the socket.
  while (!take(length)) {
    if (!fill()) return std::nullopt;
  }
  return answer;
}

// A kept connection may have been closed by the server since the last answer, so a failure on one
// is tried once more on a new socket. The request can thus be sent twice.
std::optional<Answer> Connection::exchange(const std::string& request, bool keep_body) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0 && !open()) return std::nullopt;
    // Read after open(), which clears the flag, so it is true only for a socket that has already
    // carried an answer.
    const bool was_reused = reused_;
    std::optional<Answer> answer;
    if (send_all(request)) answer = read_answer(keep_body);
    if (answer) {
      reused_ = true;
      if (answer->closes) close_socket();
      return answer;
    }
    close_socket();
    if (!was_reused) return std::nullopt;  // a fresh connection failed: no second try
  }
  return std::nullopt;
}

// Endpoint and query go in unescaped, so the caller encodes them; the query is passed without a
// leading '&', as in "a=1&b=2".
std::string api_request(std::string_view endpoint, std::string_view body, std::string_view token,
                        std::string_view query) {
  std::string request = "POST /api.php?endpoint=";
  request.append(endpoint);
  if (!query.empty()) request.append("&").append(query);
  request.append(" HTTP/1.1\r\nHost: ").append(host_header());
  request.append("\r\nAccept: */*\r\nContent-Type: application/json\r\n");
  if (!token.empty()) request.append("Authorization: Bearer ").append(token).append("\r\n");
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  request.append(body);
  return request;
}

// Each extra header must bring its own "\r\n", because the one added at the end is the blank line
// that closes the head.
std::string get_request(std::string_view path, std::string_view extra_headers) {
  std::string request = "GET ";
  request.append(path).append(" HTTP/1.1\r\nHost: ").append(host_header());
  request.append("\r\nAccept: */*\r\n");
  request.append(extra_headers).append("\r\n");
  return request;
}

}  // namespace nuvelta::bench
