/*
 * Runs the server executable as a child process on the loopback address and gives tests several
 * ways to reach it: HTTP calls through httplib, raw sockets where exact bytes or timing matter,
 * its SQLite file, and /proc. Starting a TestServer spawns the child on a free port and reads its
 * output until the listening line tells the port, which the later calls then use. Stopping sends a
 * signal, keeps emptying the output pipe and reaps the child. A RawConnection keeps bytes that
 * arrived beyond one answer for the next, so answers on one connection are read in order.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/sqlite.h"

// Passed to posix_spawn so that the server gets the environment of the test.
extern char** environ;

namespace nuvelta::server::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Also limits how long run_server_to_end() reads before it starts waiting for the exit.
constexpr auto kStartTimeout = std::chrono::seconds(60);
// How long a child may take to end before wait_for_exit() kills it.
constexpr auto kStopTimeout = std::chrono::seconds(20);
// Must match the server's startup line exactly, as the port is read from right behind it.
constexpr std::string_view kListening = "nuvelta_server listening on http://127.0.0.1:";

// Writing to a connection the server has closed would otherwise end the whole test program. An
// ignored signal stays ignored across exec, so servers spawned after this start with SIGPIPE
// ignored too.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// Whoever receives this has to reap the process and close the descriptor; wait_for_exit() does
// both.
struct Spawned {
  pid_t pid = -1;
  int output_fd = -1;  // the child's stdout and stderr
};

// `prefix` runs the server through another program (e.g. setpriv).
Spawned spawn_server(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& prefix = {}) {
  ignore_sigpipe();
  std::array<int, 2> pipe_fds{};
  // Close-on-exec keeps both pipe ends out of the child, apart from the copies made for stdout and
  // stderr, which do not inherit the flag. A stray write end in another child would hold back the
  // end of file.
  if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);

  // The first entry is the program that runs: the wrapper if there is one, otherwise the server.
  // posix_spawn does not search PATH, so it has to be a path.
  std::vector<std::string> argv_strings = prefix;
  argv_strings.push_back(NUVELTA_SERVER_EXE);
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argv_strings, which must not change any more before the spawn.
  for (std::string& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, argv_strings.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our write end open, reading would never reach the end of file after the child has gone.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " NUVELTA_SERVER_EXE);
  }
  return {pid, pipe_fds[0]};
}

// Reads what is there within `wait`; false at end of file.
bool read_some(int fd, std::string& out, std::chrono::milliseconds wait) {
  pollfd entry{fd, POLLIN, 0};
  const int ready = poll(&entry, 1, static_cast<int>(wait.count()));
  // A wait that ran out counts as "nothing yet", so callers need a deadline of their own.
  if (ready <= 0) return true;
  std::array<char, 4096> buffer{};
  const ssize_t got = read(fd, buffer.data(), buffer.size());
  // Zero bytes means that every write end is closed. An interrupted read is worth another try;
  // other errors are treated like the end.
  if (got <= 0) return got < 0 && errno == EINTR;
  out.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

// Takes over `fd` and closes it on every path. Reading goes on while waiting, because a child
// blocked on a full pipe could not exit. Returns the raw status from waitpid, to be taken apart
// with WIFEXITED and the like.
int wait_for_exit(pid_t pid, int fd, std::string& output) {
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    // The 20 ms wait for output also sets the pace of the loop. Once the child has closed its
    // output, the sleep below takes over that role.
    if (fd >= 0 && !read_some(fd, output, std::chrono::milliseconds(20))) {
      close(fd);
      fd = -1;
    } else if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (fd >= 0) {
    // Collects what the child wrote just before it ended. If some other process still holds the
    // pipe open, no end of file comes, so the loop also stops when nothing is waiting.
    while (read_some(fd, output, std::chrono::milliseconds(50))) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 0) <= 0) break;
    }
    close(fd);
  }
  return status;
}

// Each call gets a client of its own, so requests share no connection and no state.
httplib::Client client(int port) {
  httplib::Client http("127.0.0.1", port);
  http.set_connection_timeout(std::chrono::seconds(10));
  http.set_read_timeout(std::chrono::seconds(30));
  http.set_write_timeout(std::chrono::seconds(30));
  return http;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvelta-server-test-XXXXXX");
  // Replaces the six X characters in place with a unique ending, so the string holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all() reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TestServer::TestServer(ServerConfig config) : config_(std::move(config)) {
  // The folder must exist before the start, since the server's database goes into it.
  own_folder_.emplace();
  start(own_folder_->path());
}

TestServer::TestServer(ServerConfig config, const std::filesystem::path& folder)
    : config_(std::move(config)) {
  // The caller keeps the folder, so a later server can be started on the same database.
  start(folder);
}

TestServer::~TestServer() {
  // The body of the destructor runs before members are destroyed, so the server has ended before
  // its own folder is removed.
  if (pid_ > 0) stop();
}

// Returns with the port known, or throws with the server's output in the message. Port 0 lets the
// system pick a free port, so servers running at the same time do not collide.
void TestServer::start(const std::filesystem::path& folder) {
  folder_ = folder;
  std::vector<std::string> arguments = {"--host",
                                        "127.0.0.1",
                                        "--port",
                                        "0",
                                        "--db",
                                        database(),
                                        "--demo-user",
                                        config_.user,
                                        "--demo-email",
                                        config_.email,
                                        "--demo-password",
                                        config_.password,
                                        "--demo-credits",
                                        std::to_string(config_.credits)};
  arguments.insert(arguments.end(), config_.extra_args.begin(), config_.extra_args.end());
  const Spawned spawned = spawn_server(arguments, config_.prefix);
  pid_ = spawned.pid;
  stdout_fd_ = spawned.output_fd;

  const auto deadline = Clock::now() + kStartTimeout;
  for (;;) {
    if (const std::size_t at = output_.find(kListening); at != std::string::npos) {
      const std::size_t digits = at + kListening.size();
      // The line may arrive in pieces. Waiting for the path behind the digits keeps a cut port
      // from being used, such as "412" when "41234" is on its way.
      const std::size_t end = output_.find("/api.php", digits);
      if (end != std::string::npos) {
        port_ = std::stoi(output_.substr(digits, end - digits));
        return;
      }
    }
    // An end of file here means that the server gave up early. The child must be reaped on the
    // spot: the constructor is about to throw, so the destructor will not run. stop() also adds
    // the last output to the message.
    if (Clock::now() > deadline || !read_some(stdout_fd_, output_, std::chrono::milliseconds(50))) {
      const int status = stop(SIGKILL);
      throw std::runtime_error("nuvelta_server did not start (status " + std::to_string(status) +
                               "):\n" + output_);
    }
  }
}

std::string TestServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::filesystem::path TestServer::database() const {
  return folder_ / "nuvelta.sqlite3";
}

// Gives the raw wait status, or -1 if no server is running. Clearing the pid makes a second call
// harmless and keeps a signal from reaching an unrelated process that got the same number.
int TestServer::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int status = wait_for_exit(pid_, stdout_fd_, output_);
  pid_ = -1;
  stdout_fd_ = -1;
  return status;
}

// Throws only when no HTTP answer came; an error status is returned like any other. The body goes
// out unchanged, so it may be invalid JSON on purpose.
Reply TestServer::call_raw(std::string_view endpoint, const std::string& body,
                           const std::optional<std::string>& token) const {
  httplib::Client http = client(port_);
  httplib::Headers headers;
  if (token) headers.emplace("Authorization", "Bearer " + *token);
  const std::string path = "/api.php?endpoint=" + std::string(endpoint);
  httplib::Result result = http.Post(path, headers, body, "application/json");
  if (!result) {
    throw std::runtime_error("no answer to " + path + ": " + httplib::to_string(result.error()));
  }
  Reply reply;
  reply.http_status = result->status;
  reply.content_type = result->get_header_value("Content-Type");
  // Parses without exceptions: an answer that is not JSON becomes a discarded value, for which
  // is_object() is false.
  reply.json = Json::parse(result->body, nullptr, false);
  return reply;
}

Reply TestServer::call(std::string_view endpoint, const std::optional<Json>& body,
                       const std::optional<std::string>& token, std::string_view query) const {
  std::string name(endpoint);
  // The query follows the endpoint's name in the same string: "movies" with "page=2&limit=50"
  // becomes "/api.php?endpoint=movies&page=2&limit=50".
  if (!query.empty()) name += "&" + std::string(query);
  return call_raw(name, body ? body->dump() : std::string(), token);
}

std::string TestServer::login() const {
  const Reply reply =
      call("login", Json{{"username", config_.user}, {"password", config_.password}});
  // The type is checked first because value() throws on anything but an object.
  if (!reply.json.is_object() || reply.json.value("status", "") != "ok") {
    throw std::runtime_error("login failed: " + reply.json.dump());
  }
  return reply.json.at("token").get<std::string>();
}

std::int64_t TestServer::balance(const std::string& token) const {
  const Reply reply = call("profile", std::nullopt, token);
  if (reply.json.value("status", "") != "ok") {
    throw std::runtime_error("profile failed: " + reply.json.dump());
  }
  return reply.json.at("user").at("credits").get<std::int64_t>();
}

// Reads pages of 50 until the server says there is no next one, and keeps the order in which they
// came.
std::vector<Json> TestServer::catalogue() const {
  std::vector<Json> movies;
  for (int page = 1;; ++page) {
    const Reply reply =
        call("movies", std::nullopt, std::nullopt, "page=" + std::to_string(page) + "&limit=50");
    if (reply.json.value("status", "") != "ok") {
      throw std::runtime_error("movies failed: " + reply.json.dump());
    }
    for (const Json& movie : reply.json.at("data")) movies.push_back(movie);
    if (!reply.json.at("pagination").at("has_next_page").get<bool>()) return movies;
    // Ends the loop if has_next_page stays true: it throws after page 1001.
    if (page > 1000) throw std::runtime_error("the catalogue never ends");
  }
}

httplib::Result TestServer::get(const std::string& path, const httplib::Headers& headers) const {
  httplib::Client http = client(port_);
  return http.Get(path, headers);
}

// An empty list means that no wrapper is needed, as the tests do not run as root. No value means
// that they do but setpriv is not there, so the caller cannot get an unprivileged server.
std::optional<std::vector<std::string>> unprivileged_prefix() {
  if (geteuid() != 0) return std::vector<std::string>{};
  constexpr const char* kSetpriv = "/usr/bin/setpriv";
  if (access(kSetpriv, X_OK) != 0) return std::nullopt;
  // Without these, root is held to file modes and to unprivileged ports.
  return std::vector<std::string>{kSetpriv, "--bounding-set",
                                  "-dac_override,-dac_read_search,-net_bind_service", "--"};
}

// Meant for runs that end by themselves, such as a refused start. Reading stops at the end of the
// output or after 60 seconds; wait_for_exit() then allows 20 more before it kills the process.
FinishedRun run_server_to_end(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& prefix) {
  const Spawned spawned = spawn_server(arguments, prefix);
  FinishedRun run;
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline &&
         read_some(spawned.output_fd, run.output, std::chrono::milliseconds(50))) {
  }
  run.status = wait_for_exit(spawned.pid, spawned.output_fd, run.output);
  return run;
}

// Reads the first column of the first row over a connection of its own, opened and closed within
// the call. A query without rows throws, so it is not mistaken for a zero.
std::int64_t query_int(const std::filesystem::path& database, const std::string& sql) {
  Database db(database);
  Statement statement(db, sql);
  if (!statement.step()) throw std::runtime_error("no row from: " + sql);
  return statement.column_int(0);
}

std::string query_text(const std::filesystem::path& database, const std::string& sql) {
  Database db(database);
  Statement statement(db, sql);
  if (!statement.step()) throw std::runtime_error("no row from: " + sql);
  return statement.column_text(0);
}

void execute_sql(const std::filesystem::path& database, const std::string& sql) {
  Database db(database);
  db.execute(sql);
}

// Sends the target exactly as given, with no client library in between that could rewrite it.
RawAnswer raw_get(int port, const std::string& target) {
  ignore_sigpipe();
  RawAnswer answer;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Limits each recv, not the whole answer. When it runs out, the loop below ends as if the server
  // had closed, with what has come so far.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  // Asking for the close lets the end of the connection mark the end of the answer, so no length
  // has to be read.
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    throw std::runtime_error("send failed");
  }
  std::string bytes;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  // In "HTTP/1.1 200" the code takes up positions 9 to 11, so at least 12 characters are needed.
  if (bytes.starts_with("HTTP/1.") && bytes.size() >= 12)
    answer.status = std::stoi(bytes.substr(9, 3));
  if (const std::size_t body = bytes.find("\r\n\r\n"); body != std::string::npos) {
    answer.body = bytes.substr(body + 4);
  }
  return answer;
}

namespace {

// Changes ASCII letters only and does not depend on the locale; header names need no more.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

int connect_loopback(int port, const std::string& source = {}, int receive_buffer = 0) {
  ignore_sigpipe();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Set before connecting, because the window offered in the handshake depends on it.
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      throw std::runtime_error("cannot bind to " + source);
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

}  // namespace

// Starts at the first line break and so skips the status line. The first match wins, whatever its
// case. A missing header and an empty one both give an empty string.
std::string HttpAnswer::header(std::string_view name) const {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    // The head was cut before the blank line, so its last header has no line break behind it and
    // runs to the end.
    const std::string_view line = std::string_view(head).substr(
        at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    // Moves on before the test below, whose `continue` would otherwise look at the same line
    // forever.
    at = next;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !iequals(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return {};
}

Json HttpAnswer::json() const {
  return Json::parse(body, nullptr, false);
}

RawConnection::RawConnection(int port) : fd_(connect_loopback(port)) {}

RawConnection::RawConnection(int port, const std::string& source, int receive_buffer)
    : fd_(connect_loopback(port, source, receive_buffer)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  // A single send may take just part of the bytes, so the rest is offered again until all are gone
  // or the connection fails.
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<HttpAnswer> RawConnection::read_answer(std::chrono::milliseconds timeout,
                                                     bool head_only) {
  // One deadline covers the head and the body, however many reads they take.
  const auto deadline = Clock::now() + timeout;
  auto fill = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd_, POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
    std::array<char, 16384> buffer{};
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  };
  std::size_t end = std::string::npos;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    // Bytes of an unfinished head stay in pending_, so a later call carries on from there. That
    // allows a test to ask again and again with a short timeout.
    if (!fill()) return std::nullopt;
  }
  HttpAnswer answer;
  answer.head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  if (answer.head.starts_with("HTTP/1.") && answer.head.size() >= 12) {
    answer.status = std::stoi(answer.head.substr(9, 3));
  }
  const std::string length = answer.header("Content-Length");
  // Only Content-Length marks a body; without it the body is taken as empty. An answer to HEAD may
  // name a length although no body follows, and waiting for that would run into the timeout, hence
  // `head_only`.
  const std::size_t size = head_only || length.empty() ? 0 : std::stoul(length);
  while (pending_.size() < size) {
    if (!fill()) return std::nullopt;
  }
  answer.body = pending_.substr(0, size);
  // What is left belongs to the next answer on this connection.
  pending_.erase(0, size);
  return answer;
}

// Reads and throws away whatever still arrives, so an answer that comes in the meantime is lost to
// read_answer(). True on an orderly close or a reset, false when the time is up.
bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
    std::array<char, 16384> buffer{};
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

// Takes at most `most` bytes, first those already in pending_, and returns how many it got. It
// never asks the socket for more than is still wanted, so the rest stays in the kernel's buffers
// and keeps holding back the sender.
std::size_t RawConnection::drain(std::size_t most, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t got_total = std::min(most, pending_.size());
  pending_.erase(0, got_total);
  while (got_total < most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd_, POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
    std::array<char, 16384> buffer{};
    const ssize_t got = recv(fd_, buffer.data(), std::min(buffer.size(), most - got_total), 0);
    if (got <= 0) break;
    got_total += static_cast<std::size_t>(got);
  }
  return got_total;
}

// The server sees this number as its peer's port, which makes it possible to tell this connection
// from others.
int RawConnection::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::optional<HttpAnswer> exchange(int port, std::string_view request,
                                   std::chrono::milliseconds timeout) {
  RawConnection connection(port);
  if (!connection.send(request)) return std::nullopt;
  return connection.read_answer(timeout, request.starts_with("HEAD "));
}

std::optional<HttpAnswer> exchange_from(const std::string& source, int port,
                                        std::string_view request,
                                        std::chrono::milliseconds timeout) {
  RawConnection connection(port, source);
  if (!connection.send(request)) return std::nullopt;
  return connection.read_answer(timeout, request.starts_with("HEAD "));
}

// The extra headers go in directly before Content-Length, so each of them must end with its own
// line break.
std::string api_post(std::string_view endpoint, std::string_view body, std::string_view headers) {
  std::string request = "POST /api.php?endpoint=";
  request.append(endpoint).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n").append(headers);
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  request.append(body);
  return request;
}

// Gives the "status" of the JSON answer, for example "ok", or "HTTP 503" if the object has none.
std::string status_of(const std::optional<HttpAnswer>& answer) {
  if (!answer) return "no answer";
  return answer->json().value("status", "HTTP " + std::to_string(answer->status));
}

std::string login_request(const std::string& user, const std::string& password) {
  return api_post("login", Json{{"username", user}, {"password", password}}.dump());
}

// The server answers 100 once it has read the headers and is ready for the body. From then on it
// waits for the two announced bytes, so the request is known to be in progress and not merely
// sent.
bool hold_in_the_middle_of_a_request(RawConnection& connection) {
  if (!connection.send("POST /api.php?endpoint=get_hot HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/json\r\nExpect: 100-continue\r\n"
                       "Content-Length: 2\r\n\r\n")) {
    return false;
  }
  const std::optional<HttpAnswer> going_on = connection.read_answer(std::chrono::seconds(10), true);
  return going_on && going_on->status == 100;
}

std::optional<HttpAnswer> finish_the_request(RawConnection& connection) {
  // Exactly the two bytes that Content-Length promised. To be called after the function above has
  // returned true, so that the next answer is the final one.
  if (!connection.send("{}")) return std::nullopt;
  return connection.read_answer();
}

double peak_memory_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is the highest resident memory so far, in kB: 204800 gives 200. If the process is
    // gone, the file cannot be read and the result is 0.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Processes are the entries in /proc whose names are all digits.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // A zombie has already ended and just waits to be reaped, so it does not count as a running
    // child.
    if (ppid == parent && state != "Z") children.push_back(std::stoi(name));
  }
  return children;
}

bool process_exists(pid_t pid) {
  // Signal 0 is not delivered; it only checks that the process is there. One that has ended but
  // was not reaped yet still counts.
  return kill(pid, 0) == 0;
}

std::filesystem::path media_dir() {
  return NUVELTA_SERVER_MEDIA_DIR;
}

std::string read_binary(const std::filesystem::path& file) {
  // Binary mode and stream buffer iterators keep every byte, whitespace and zeros included, so the
  // result can be compared with a downloaded body.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace nuvelta::server::testing
