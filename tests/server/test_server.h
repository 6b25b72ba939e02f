#pragma once

// Runs the real nuvelta_server executable on 127.0.0.1 with an ephemeral
// port and a database in a fresh temporary folder, and talks to it over
// HTTP the way the client does.

#include <httplib.h>
#include <sys/types.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta::server::testing {

using Json = nlohmann::ordered_json;

struct ServerConfig {
  // Runs the server through this program first (e.g. prlimit).
  std::vector<std::string> prefix;
  std::string user = "tester";
  std::string email = "tester@nuvelta.test";
  std::string password = "Sekretne-hasło-1";
  std::int64_t credits = 200;
  std::vector<std::string> extra_args;
};

struct Reply {
  int http_status = 0;
  std::string content_type;
  Json json;  // discarded when the body is no JSON
};

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestServer {
 public:
  explicit TestServer(ServerConfig config = {});
  // Runs another server on the database of `folder` (e.g. to restart).
  TestServer(ServerConfig config, const std::filesystem::path& folder);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const ServerConfig& config() const { return config_; }
  int port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:PORT"
  std::filesystem::path database() const;
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

  // POST /api.php?endpoint=NAME[&QUERY] with the client's headers.
  Reply call(std::string_view endpoint, const std::optional<Json>& body = std::nullopt,
             const std::optional<std::string>& token = std::nullopt,
             std::string_view query = {}) const;
  // Same, with a body sent exactly as given.
  Reply call_raw(std::string_view endpoint, const std::string& body,
                 const std::optional<std::string>& token = std::nullopt) const;

  // Logs the configured account in; throws unless that works.
  std::string login() const;
  std::int64_t balance(const std::string& token) const;
  // Every title, walking all pages (each walk counts a view for every title).
  std::vector<Json> catalogue() const;

  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) const;

  // Sends `signal` and waits; the exit status as waitpid gives it.
  int stop(int signal = 15);

 private:
  void start(const std::filesystem::path& folder);

  ServerConfig config_;
  std::optional<TempDir> own_folder_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::string output_;
};

// Starts the server with these arguments and returns its exit status and
// everything it printed, for runs that are expected to end by themselves.
struct FinishedRun {
  int status = 0;
  std::string output;
};
FinishedRun run_server_to_end(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& prefix = {});

// What to run the server through so that it has no more rights than an
// ordinary user: nothing for an ordinary user, setpriv for root; none when
// root cannot drop them here.
std::optional<std::vector<std::string>> unprivileged_prefix();

// Reads one integer from the database, e.g. a COUNT(*).
std::int64_t query_int(const std::filesystem::path& database, const std::string& sql);
std::string query_text(const std::filesystem::path& database, const std::string& sql);
void execute_sql(const std::filesystem::path& database, const std::string& sql);

// Sends bytes as they are and returns the HTTP status of the answer (0 when
// none) and its body; for request targets an HTTP library would tidy up.
struct RawAnswer {
  int status = 0;
  std::string body;
};
RawAnswer raw_get(int port, const std::string& target);

// One answer as it came over the wire.
struct HttpAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  // The first header of this name (compared without case), or "".
  std::string header(std::string_view name) const;
  // The body as JSON; discarded when it is none.
  Json json() const;
};

// A connection on which a test writes exactly the bytes it wants, as slowly
// as it wants, and reads the answers.
class RawConnection {
 public:
  explicit RawConnection(int port);
  // From the local address `source` (one of 127.0.0.0/8, so that a test can
  // be many clients), with a receive buffer of `receive_buffer` bytes when
  // that is not 0 (a client that reads slowly).
  RawConnection(int port, const std::string& source, int receive_buffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the bytes could not be sent (the server has closed).
  bool send(std::string_view bytes);
  // The next answer, framed by its Content-Length (HEAD answers: `head_only`);
  // nothing when none came whole within `timeout`.
  std::optional<HttpAnswer> read_answer(
      std::chrono::milliseconds timeout = std::chrono::seconds(10), bool head_only = false);
  // Waits for the server to close the connection, dropping what it sends
  // meanwhile; true when it closed within `timeout`.
  bool closed_within(std::chrono::milliseconds timeout);
  // Reads up to `most` bytes of whatever comes within `timeout`; how many.
  std::size_t drain(std::size_t most, std::chrono::milliseconds timeout);
  int local_port() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string pending_;
};

// Sends one request on a fresh connection and reads its answer.
std::optional<HttpAnswer> exchange(int port, std::string_view request,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same from the local address `source`.
std::optional<HttpAnswer> exchange_from(
    const std::string& source, int port, std::string_view request,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// "POST /api.php?endpoint=NAME HTTP/1.1" with a JSON body and its length,
// and `headers` (each ending in CRLF) added.
std::string api_post(std::string_view endpoint, std::string_view body = "{}",
                     std::string_view headers = "Content-Type: application/json\r\n");

// The status of an api.php answer ("ok", "error"), or "HTTP N" for an answer
// without one, or "no answer".
std::string status_of(const std::optional<HttpAnswer>& answer);
// A login request with this name and password.
std::string login_request(const std::string& user, const std::string& password);

// Puts a connection in the middle of a request whose head the server has
// read (it says 100 Continue, which this waits for) and whose body it still
// waits for: a busy connection, never closed to make room. True when the
// server said so.
bool hold_in_the_middle_of_a_request(RawConnection& connection);
// Sends the rest of that request and reads its answer.
std::optional<HttpAnswer> finish_the_request(RawConnection& connection);

// The peak resident memory of a process (VmHWM), in MiB.
double peak_memory_mib(pid_t pid);
// The processes whose parent is `parent`.
std::vector<pid_t> child_processes(pid_t parent);
bool process_exists(pid_t pid);

// Where the build put the generated posters and clip.
std::filesystem::path media_dir();
std::string read_binary(const std::filesystem::path& file);

}  // namespace nuvelta::server::testing
