#pragma once

// The connections of the service. One thread accepts connections and reads
// requests from all of them; only a request that has arrived whole, head and
// body, goes to a worker, so a slow or idle client holds no worker. Every
// request has a deadline, kept-alive connections are bounded in requests and
// idle time, the number of connections is capped, and stop() ends it all in
// well under two seconds whatever the clients do.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/request_head.h"

namespace nuvelta::server {

struct ConnectionLimits {
  // From the first byte of a request (or from the connection's start) until
  // its head and body are in.
  std::chrono::milliseconds request_deadline{10'000};
  // A kept-alive connection waits this long for its next request.
  std::chrono::milliseconds keep_alive_idle{5'000};
  int keep_alive_requests = 100;
  std::size_t max_connections = 1024;
  int workers = 32;
  // A write to a client that takes nothing for this long fails.
  std::chrono::milliseconds write_stall{10'000};
};

struct Peer {
  std::string remote_ip;
  int remote_port = 0;
  std::string local_ip;
  int local_port = 0;
};

// A request that has arrived whole, as the HTTP library gets it.
struct IncomingRequest {
  std::string bytes;  // the forwarded head and the body
  Peer peer;
  bool last = false;  // the connection closes after this answer
};

// Where a worker writes its answer: buffered, with every wait bounded and
// given up as soon as the loop stops.
class AnswerWriter {
 public:
  AnswerWriter(int fd, std::chrono::milliseconds stall, const std::atomic<bool>& stopping);
  // False once a write has failed.
  bool write(const char* data, std::size_t size);
  bool flush();
  bool ok() const { return ok_; }
  int socket() const { return fd_; }

 private:
  bool send_now(const char* data, std::size_t size);

  int fd_;
  std::chrono::milliseconds stall_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
  bool ok_ = true;
};

// Answers one request on a worker; true when the connection may carry
// another request.
using RequestHandler = std::function<bool(const IncomingRequest&, AnswerWriter&)>;
// The whole HTTP answer (with Connection: close) to a request refused before
// it reached a worker; `api` when the request line names api.php.
using RefusalAnswer = std::function<std::string(Refusal, bool api)>;

class ConnectionLoop {
 public:
  // Takes over `listen_fd`, a bound and listening socket.
  ConnectionLoop(int listen_fd, ConnectionLimits limits, RequestHandler handler,
                 RefusalAnswer refusal);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Serves until stop(); every connection is closed when it returns.
  void run();
  // Safe from any thread, also before run().
  void stop();

  const ConnectionLimits& limits() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nuvelta::server
