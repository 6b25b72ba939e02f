/*
 * Runs a small HTTP service on the loopback interface with plain sockets and one background
 * thread. The constructor opens the listening socket and starts the thread, which takes one
 * connection at a time: it reads a request whole, records it, and sends back the bytes that the
 * test's callback returns. The list of recorded requests is shared with the test's thread and
 * guarded by the mutex. The destructor sets the stop flag, joins the thread, and only then closes
 * the listening socket.
 */
#include "support/raw_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace nuvelta::testing {

namespace {

// The most a request may hold before it is cut off, and how long the
// service waits for more of it.
constexpr std::size_t kMaxRequestBytes = std::size_t{8} << 20;
// Applies to each poll anew, so it bounds a silence of the client, not the time a whole request
// takes.
constexpr int kWaitMs = 10'000;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Reads from `client` until `data` holds `wanted` bytes, or the head's end
// when `wanted` is 0; false when the connection ends or stalls first.
bool read_until(int client, std::string& data, std::size_t wanted) {
  char buffer[65536];
  for (;;) {
    if (wanted == 0 ? data.find("\r\n\r\n") != std::string::npos : data.size() >= wanted) {
      return true;
    }
    // Looked at after the check for completeness, so `data` can pass the limit by up to one buffer
    // before the read is given up.
    if (data.size() > kMaxRequestBytes) return false;
    pollfd poller{client, POLLIN, 0};
    if (::poll(&poller, 1, kWaitMs) <= 0) return false;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

// Repeats because send may take only part of the bytes. MSG_NOSIGNAL turns a connection closed by
// the client into an error return instead of a SIGPIPE that would end the test program; the rest
// of the answer is then dropped.
void send_all(int client, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::string RawService::Request::endpoint() const {
  const std::size_t start = request_line.find("endpoint=");
  if (start == std::string::npos) return {};
  const std::size_t from = start + 9;
  // The value ends at the next parameter or at the blank before the HTTP version: "POST
  // /api.php?endpoint=login HTTP/1.1" gives "login".
  const std::size_t end = request_line.find_first_of("& ", from);
  return request_line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::optional<std::string> RawService::Request::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

RawService::RawService(Answer answer) : answer_(std::move(answer)) {
  listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system pick a free one; getsockname below reads back which it
  // was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listening_, 16);
  socklen_t length = sizeof(address);
  ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, when the socket listens and the port is known.
  thread_ = std::thread([this] { serve(); });
}

RawService::~RawService() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listening_);
}

std::string RawService::root_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string RawService::base_url() const {
  return root_url() + "/api.php";
}

std::vector<RawService::Request> RawService::requests() const {
  // The copy is made under the lock, as the service's thread may be appending.
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string RawService::answer(int status, std::string_view reason, std::string_view body) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " ";
  bytes.append(reason);
  bytes += "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n";
  bytes.append(body);
  return bytes;
}

void RawService::serve() {
  while (!stopping_) {
    // Wakes now and then to see whether it is to stop.
    pollfd poller{listening_, POLLIN, 0};
    if (::poll(&poller, 1, 20) <= 0) continue;
    const int client = ::accept(listening_, nullptr, nullptr);
    if (client < 0) continue;
    take(client);
    ::close(client);
  }
}

void RawService::take(int client) {
  std::string data;
  if (!read_until(client, data, 0)) return;
  const std::size_t head_end = data.find("\r\n\r\n");
  Request request;
  std::size_t line_start = 0;
  bool first = true;
  std::size_t content_length = 0;
  while (line_start < head_end) {
    std::size_t line_end = data.find("\r\n", line_start);
    if (line_end == std::string::npos || line_end > head_end) line_end = head_end;
    const std::string_view line(data.data() + line_start, line_end - line_start);
    if (first) {
      request.request_line = std::string(line);
      first = false;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      if (lower(line.substr(0, colon)) == "content-length") {
        content_length = std::stoul(std::string(value));
      }
    }
    line_start = line_end + 2;
  }
  // Part of the body may already have come with the head, so the wait is for a total: a head that
  // ends at 100 with a body of 20 needs 124 bytes.
  const std::size_t body_start = head_end + 4;
  if (!read_until(client, data, body_start + content_length)) return;
  request.body = data.substr(body_start, content_length);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // requests().
    requests_.push_back(request);
  }
  // Called on the service's thread with the mutex released, so the callback may itself call
  // requests().
  send_all(client, answer_(request));
  ::shutdown(client, SHUT_WR);
}

}  // namespace nuvelta::testing
