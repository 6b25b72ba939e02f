#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nuvelta::testing {

// A service on 127.0.0.1 that reads each request whole, however long its
// header lines, and answers with exactly the bytes it is told: what the
// scriptable service's HTTP library refuses or cannot send (a header line of
// 16 KiB, a status line of a megabyte). One connection at a time, each
// closed after its answer.
class RawService {
 public:
  struct Request {
    std::string request_line;  // "POST /api.php?endpoint=login HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the query parameter `endpoint`, as sent.
    std::string endpoint() const;
    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  };

  // The bytes of the answer to a request.
  using Answer = std::function<std::string(const Request&)>;

  explicit RawService(Answer answer);
  ~RawService();
  RawService(const RawService&) = delete;
  RawService& operator=(const RawService&) = delete;

  int port() const { return port_; }
  std::string root_url() const;  // http://127.0.0.1:PORT
  std::string base_url() const;  // http://127.0.0.1:PORT/api.php

  std::vector<Request> requests() const;

  // An answer with a status line of `status` and `reason`, a JSON body and
  // the headers that end the exchange.
  static std::string answer(int status, std::string_view reason, std::string_view body);

 private:
  void serve();
  void take(int client);

  Answer answer_;
  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace nuvelta::testing
