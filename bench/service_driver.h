#pragma once

// What the service benchmarks need to drive a real nuvelta_server on
// loopback: start and stop the executable, read its peak memory, and talk
// HTTP/1.1 over kept-alive connections the way the desktop client does.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nuvelta::bench {

// A temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether the server that ServiceProcess starts names `option` in its
// --help (an older build, for comparison, may not have it).
bool server_accepts(std::string_view option);

class ServiceProcess {
 public:
  // Starts nuvelta_server (the one built alongside, or the executable that
  // NUVELTA_BENCH_SERVER names) on 127.0.0.1 with a free port and waits for
  // its start line; throws when it does not start within a minute.
  // `prefix` runs it through another program first (e.g. prlimit).
  explicit ServiceProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& prefix = {});
  // Another program that says "... listening on http://127.0.0.1:PORT/..."
  // once it takes requests (a peer of the service, for comparisons); it is
  // given exactly `arguments`.
  struct Program {
    std::string executable;
    std::vector<std::string> arguments;
    std::vector<std::string> prefix;
  };
  explicit ServiceProcess(const Program& program);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // What it printed up to its start line.
  const std::string& start_output() const { return start_output_; }
  // Lines and bytes it printed after its start line, so far.
  std::size_t output_lines() const { return output_lines_->load(); }
  std::size_t output_bytes() const { return output_bytes_->load(); }
  // The CPU time it has used so far (user and system), in seconds.
  double cpu_seconds() const;
  // Its resident memory now (VmRSS), in MiB.
  double memory_mib() const;
  bool running() const;
  // The process's peak resident memory so far (VmHWM), in MiB; 0 once gone.
  double peak_memory_mib() const;
  // The same summed over its child processes (the password checkers): an
  // upper bound of what they held at once.
  double children_peak_memory_mib() const;

  struct Exit {
    int status = 0;  // as waitpid gives it
    std::chrono::milliseconds took{0};
  };
  // SIGTERM, then SIGKILL after `patience`.
  Exit stop(std::chrono::milliseconds patience = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  int port_ = 0;
  std::string start_output_;
  std::thread drain_;  // keeps reading the server's output so it never blocks
  std::shared_ptr<std::atomic<std::size_t>> output_lines_ =
      std::make_shared<std::atomic<std::size_t>>(0);
  std::shared_ptr<std::atomic<std::size_t>> output_bytes_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

// Where a server listens: a numeric IPv4 or IPv6 address and a port.
struct Endpoint {
  std::string host = "127.0.0.1";
  int port = 0;
};
// "HOST:PORT" or "[IPV6]:PORT"; nothing when it is neither.
std::optional<Endpoint> parse_endpoint(std::string_view text);
// The Host header of the requests made below ("127.0.0.1" unless set).
void set_host_header(std::string host);
const std::string& host_header();

struct Answer {
  int status = 0;
  std::string body;  // empty when it was not kept
  std::size_t body_size = 0;
  std::string head;     // status line and headers
  bool closes = false;  // the server said Connection: close
};

// One client connection, kept alive between exchanges and opened again when
// the server closes it. Every wait is bounded by `timeout`.
class Connection {
 public:
  explicit Connection(int port,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // To `to`, from the local address `source` when one is given (e.g. one of
  // the many loopback addresses 127.0.0.0/8 offers).
  Connection(Endpoint to, std::chrono::milliseconds timeout, std::string source = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends the bytes of one request and reads its answer; nothing on a
  // failure. A request on a reused connection that the server had already
  // closed is sent once more on a fresh one.
  // `keep_body` false counts the body's bytes without keeping them.
  std::optional<Answer> exchange(const std::string& request, bool keep_body = true);
  // Closes the connection; the next exchange opens a new one.
  void hang_up();

 private:
  bool open();
  void close_socket();
  bool send_all(const std::string& bytes);
  std::optional<Answer> read_answer(bool keep_body);

  Endpoint to_;
  std::string source_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  bool reused_ = false;
  std::string pending_;  // bytes read past the last answer
};

// "POST /api.php?endpoint=NAME[&QUERY]" with the headers the client sends.
std::string api_request(std::string_view endpoint, std::string_view body = {},
                        std::string_view token = {}, std::string_view query = {});
std::string get_request(std::string_view path, std::string_view extra_headers = {});

}  // namespace nuvelta::bench
