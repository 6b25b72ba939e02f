#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/json.h"

namespace httplib {
class Server;
}

namespace nuvelta::testing {

// A scriptable service on 127.0.0.1 at an ephemeral port: it answers each
// endpoint of api.php with a scripted status, body and delay, can stall, and
// records every request as it came over the wire.
class FakeService {
 public:
  enum class Stall {
    None,
    Silent,      // accepts the request and sends nothing
    HeadersOnly  // sends the status line and headers, then nothing
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    Stall stall = Stall::None;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is sent in these pieces, `chunk_pause` apart.
    std::vector<std::string> chunks;
    std::chrono::milliseconds chunk_pause{0};
    // When set, the connection ends after the chunks, in the middle of the
    // body, without the chunked body's end.
    bool cut_short = false;
  };

  struct Request {
    std::string method;
    std::string path;
    std::string raw_query;                                   // as sent, still encoded
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::steady_clock::time_point received;

    std::string endpoint() const;
    std::optional<std::string> query_value(const std::string& name) const;
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
    Json json_body() const;
  };

  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  std::string root_url() const;  // http://127.0.0.1:PORT
  std::string base_url() const;  // http://127.0.0.1:PORT/api.php

  // The reply for every request to `endpoint` from now on.
  void reply(const std::string& endpoint, Reply reply);
  void reply_json(const std::string& endpoint, const Json& body, int status = 200);
  // A reply for the next request to `endpoint` only; queued replies go first.
  void queue(const std::string& endpoint, Reply reply);
  void queue_json(const std::string& endpoint, const Json& body, int status = 200);
  // A reply worked out from the request.
  void handle(const std::string& endpoint, std::function<Reply(const Request&)> handler);
  // A reply for GET of `path`.
  void serve(const std::string& path, Reply reply);
  // A reply worked out for every request, to api.php or any other path,
  // before anything else that is scripted.
  void handle_everything(std::function<Reply(const Request&)> handler);

  std::vector<Request> requests() const;
  std::vector<Request> requests_for(const std::string& endpoint) const;
  void clear_requests();
  // How many requests to api.php came while another one was still being
  // answered (its delay included; a body sent in chunks goes on after). A
  // request that the client has given up on counts as being answered until
  // its delay is over.
  int api_overlaps() const;

  // Ends every stall in progress.
  void release_stalls();
  // Ends every stall, stops answering and waits until no handler runs any
  // more; nothing scripted is called after it returns. The destructor does
  // it too, but a fixture's handlers may use the fixture's own members,
  // which are gone by then.
  void stop();

 private:
  Reply reply_for(const Request& request);
  void respond(const Request& request, const Reply& reply, void* response);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool releasing_ = false;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, std::function<Reply(const Request&)>> handlers_;
  std::function<Reply(const Request&)> everything_;
  std::map<std::string, Reply> files_;
  std::vector<Request> requests_;
  int api_in_flight_ = 0;
  int api_overlaps_ = 0;
};

// A port on 127.0.0.1 that takes connections and never says a word: a
// server that stalls before any answer, a TLS handshake included.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }
  // The connections made so far that nobody has taken; taking them closes
  // them.
  int pending() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An empty but well-formed catalogue page.
Json empty_catalogue_page();

}  // namespace nuvelta::testing
