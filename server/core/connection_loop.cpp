#include "core/connection_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nuvelta::server {

namespace {

using Clock = std::chrono::steady_clock;

// How often deadlines are checked, and the longest any wait goes without
// looking whether the loop stops.
constexpr std::chrono::milliseconds kTick{100};
// After a refusal or the last answer, what the client still sends is read
// and dropped for a while before the socket closes, so that closing does not
// reset the connection under the answer.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr std::size_t kLingerBytes = 1 << 20;
// A whole request and the start of a pipelined next one.
constexpr std::size_t kMaxBuffered = kMaxHeadBytes + kMaxBodyBytes + kMaxHeadBytes;
constexpr std::size_t kReadChunk = std::size_t{16} * 1024;
constexpr std::size_t kWriteBuffer = std::size_t{64} * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

Peer peer_of(int fd) {
  Peer peer;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    address_text(address, peer.remote_ip, peer.remote_port);
  }
  length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    address_text(address, peer.local_ip, peer.local_port);
  }
  return peer;
}

// A small answer to a socket that is not waited on; whatever does not fit
// is dropped.
void send_quietly(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

AnswerWriter::AnswerWriter(int fd, std::chrono::milliseconds stall,
                           const std::atomic<bool>& stopping)
    : fd_(fd), stall_(stall), stopping_(stopping) {}

bool AnswerWriter::write(const char* data, std::size_t size) {
  if (!ok_) return false;
  if (buffer_.size() + size <= kWriteBuffer) {
    buffer_.append(data, size);
    return true;
  }
  if (!flush()) return false;
  if (size <= kWriteBuffer) {
    buffer_.append(data, size);
    return true;
  }
  return send_now(data, size);
}

bool AnswerWriter::flush() {
  if (!ok_) return false;
  const bool sent = send_now(buffer_.data(), buffer_.size());
  buffer_.clear();
  return sent;
}

bool AnswerWriter::send_now(const char* data, std::size_t size) {
  auto last_progress = Clock::now();
  while (size > 0 && ok_) {
    const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      last_progress = Clock::now();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stopping_ &&
        Clock::now() - last_progress < stall_) {
      pollfd entry{fd_, POLLOUT, 0};
      poll(&entry, 1, static_cast<int>(kTick.count()));
      continue;
    }
    ok_ = false;
  }
  return ok_;
}

namespace {

struct Connection {
  enum class Phase { Waiting, Reading, Dispatched, Lingering };
  int fd = -1;
  Peer peer;
  std::string buffer;
  Phase phase = Phase::Reading;
  Clock::time_point deadline;
  int served = 0;
  bool continue_sent = false;
  std::size_t lingered = 0;
};

struct Job {
  Connection* connection;
  IncomingRequest request;
};

struct Returned {
  Connection* connection;
  bool keep;
};

}  // namespace

struct ConnectionLoop::State {
  int listen_fd;
  ConnectionLimits limits;
  RequestHandler handler;
  RefusalAnswer refusal;
  std::atomic<bool> stopping = false;
  int epoll_fd = -1;
  int wake_fd = -1;
  bool accepting = true;
  char listen_tag = 0;
  char wake_tag = 0;
  std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;

  std::mutex jobs_mutex;
  std::condition_variable jobs_ready;
  std::deque<Job> jobs;
  std::vector<std::thread> workers;

  std::mutex returned_mutex;
  std::vector<Returned> returned;

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
  }

  void watch(Connection& connection) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &connection;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, connection.fd, &event);
  }

  void unwatch(Connection& connection) {
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, connection.fd, nullptr);
  }

  void close_now(Connection& connection) {
    unwatch(connection);
    close(connection.fd);
    connections.erase(&connection);
  }

  // Stops answering; reads and drops what the client still sends for a
  // while, then closes.
  void linger(Connection& connection, Clock::time_point now) {
    shutdown(connection.fd, SHUT_WR);
    connection.phase = Connection::Phase::Lingering;
    connection.deadline = now + kLingerTime;
    connection.buffer.clear();
    connection.buffer.shrink_to_fit();
  }

  void refuse(Connection& connection, Refusal why, bool api, Clock::time_point now) {
    send_quietly(connection.fd, refusal(why, api));
    linger(connection, now);
  }

  void accept_all(Clock::time_point now) {
    for (;;) {
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: stop accepting until the next tick.
          epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
          accepting = false;
        }
        return;
      }
      if (connections.size() >= limits.max_connections) {
        send_quietly(fd, refusal(Refusal::Busy, false));
        close(fd);
        continue;
      }
      // Answers go out at once; nothing waits for the client's ACK.
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      connection->peer = peer_of(fd);
      connection->phase = Connection::Phase::Reading;
      connection->deadline = now + limits.request_deadline;
      Connection& added = *connection;
      connections.emplace(&added, std::move(connection));
      watch(added);
    }
  }

  void on_readable(Connection& connection, Clock::time_point now) {
    std::array<char, kReadChunk> chunk{};
    for (;;) {
      if (connection.phase == Connection::Phase::Lingering) {
        const ssize_t got = recv(connection.fd, chunk.data(), chunk.size(), 0);
        if (got > 0) {
          connection.lingered += static_cast<std::size_t>(got);
          if (connection.lingered < kLingerBytes) continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
          return;
        }
        close_now(connection);
        return;
      }
      const std::size_t room = kMaxBuffered - std::min(kMaxBuffered, connection.buffer.size());
      if (room == 0) break;
      const ssize_t got = recv(connection.fd, chunk.data(), std::min(room, chunk.size()), 0);
      if (got > 0) {
        connection.buffer.append(chunk.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The client is gone, or has stopped sending: what is complete is still answered.
      advance(connection, now);
      if (connections.contains(&connection) && connection.phase != Connection::Phase::Dispatched) {
        close_now(connection);
      }
      return;
    }
    advance(connection, now);
  }

  // Hands a complete request to a worker, or refuses one that will never be taken.
  void advance(Connection& connection, Clock::time_point now) {
    if (connection.phase != Connection::Phase::Waiting &&
        connection.phase != Connection::Phase::Reading) {
      return;
    }
    // Empty lines between requests are allowed and ignored.
    std::size_t skip = 0;
    while (connection.buffer.compare(skip, 2, "\r\n") == 0) skip += 2;
    connection.buffer.erase(0, skip);
    if (connection.buffer.empty()) return;
    if (connection.phase == Connection::Phase::Waiting) {
      connection.phase = Connection::Phase::Reading;
      connection.deadline = now + limits.request_deadline;
    }
    RequestHead head = read_request_head(connection.buffer);
    if (head.state == RequestHead::State::Incomplete) return;
    if (head.state == RequestHead::State::Refused) {
      refuse(connection, head.refusal, head.api, now);
      return;
    }
    const std::size_t total = head.head_bytes + head.body_bytes;
    if (connection.buffer.size() < total) {
      if (head.expects_continue && !connection.continue_sent) {
        send_quietly(connection.fd, kContinue);
        connection.continue_sent = true;
      }
      return;
    }
    Job job{&connection, {}};
    job.request.bytes = std::move(head.forwarded);
    job.request.bytes.append(connection.buffer, head.head_bytes, head.body_bytes);
    job.request.peer = connection.peer;
    ++connection.served;
    job.request.last = connection.served >= limits.keep_alive_requests || stopping;
    connection.buffer.erase(0, total);
    connection.continue_sent = false;
    connection.phase = Connection::Phase::Dispatched;
    unwatch(connection);
    {
      const std::lock_guard lock(jobs_mutex);
      jobs.push_back(std::move(job));
    }
    jobs_ready.notify_one();
  }

  void take_returned(Clock::time_point now) {
    std::vector<Returned> done;
    {
      const std::lock_guard lock(returned_mutex);
      done.swap(returned);
    }
    for (const Returned& back : done) {
      Connection& connection = *back.connection;
      if (!back.keep || stopping) {
        watch(connection);
        linger(connection, now);
        continue;
      }
      connection.phase = Connection::Phase::Waiting;
      connection.deadline = now + limits.keep_alive_idle;
      watch(connection);
      advance(connection, now);  // a pipelined request may be here already
    }
  }

  void sweep(Clock::time_point now) {
    if (!accepting && !stopping) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.ptr = &listen_tag;
      accepting = epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &event) == 0;
    }
    std::vector<Connection*> expired;
    for (const auto& [key, connection] : connections) {
      if (connection->phase != Connection::Phase::Dispatched && now >= connection->deadline) {
        expired.push_back(key);
      }
    }
    for (Connection* connection : expired) {
      if (connection->phase == Connection::Phase::Reading) {
        refuse(*connection, Refusal::Timeout, read_request_head(connection->buffer).api, now);
        // The client had its time; do not wait for it any further.
        connection->deadline = now;
      } else {
        close_now(*connection);
      }
    }
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(jobs_mutex);
        jobs_ready.wait(lock, [this] { return !jobs.empty() || stopping; });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      bool keep = false;
      if (!stopping) {
        AnswerWriter writer(job.connection->fd, limits.write_stall, stopping);
        try {
          keep = handler(job.request, writer);
        } catch (...) {
          keep = false;
        }
        keep = writer.flush() && keep;
      }
      {
        const std::lock_guard lock(returned_mutex);
        returned.push_back({job.connection, keep});
      }
      wake();
    }
  }
};

ConnectionLoop::ConnectionLoop(int listen_fd, ConnectionLimits limits, RequestHandler handler,
                               RefusalAnswer refusal)
    : state_(std::make_unique<State>()) {
  state_->listen_fd = listen_fd;
  state_->limits = limits;
  state_->handler = std::move(handler);
  state_->refusal = std::move(refusal);
  state_->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  state_->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state_->epoll_fd < 0 || state_->wake_fd < 0) {
    throw std::runtime_error("cannot set up the connection loop");
  }
}

ConnectionLoop::~ConnectionLoop() {
  stop();
  if (state_->listen_fd >= 0) close(state_->listen_fd);
  close(state_->epoll_fd);
  close(state_->wake_fd);
}

const ConnectionLimits& ConnectionLoop::limits() const {
  return state_->limits;
}

void ConnectionLoop::stop() {
  state_->stopping = true;
  state_->jobs_ready.notify_all();
  state_->wake();
}

void ConnectionLoop::run() {
  State& state = *state_;
  if (state.stopping) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = &state.listen_tag;
  epoll_ctl(state.epoll_fd, EPOLL_CTL_ADD, state.listen_fd, &event);
  event.data.ptr = &state.wake_tag;
  epoll_ctl(state.epoll_fd, EPOLL_CTL_ADD, state.wake_fd, &event);
  for (int i = 0; i < state.limits.workers; ++i)
    state.workers.emplace_back([&state] { state.work(); });

  std::array<epoll_event, 256> events{};
  auto next_sweep = Clock::now() + kTick;
  while (!state.stopping) {
    const int ready = epoll_wait(state.epoll_fd, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kTick.count()));
    const auto now = Clock::now();
    for (int i = 0; i < ready; ++i) {
      void* tag = events[static_cast<std::size_t>(i)].data.ptr;
      if (tag == &state.listen_tag) {
        state.accept_all(now);
      } else if (tag == &state.wake_tag) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(state.wake_fd, &count, sizeof count);
      } else {
        auto* connection = static_cast<Connection*>(tag);
        if (state.connections.contains(connection)) state.on_readable(*connection, now);
      }
    }
    state.take_returned(now);
    if (now >= next_sweep) {
      state.sweep(now);
      next_sweep = now + kTick;
    }
  }

  // Stopping: no new connections, idle and half-read ones closed at once,
  // and those with a worker closed as the worker lets go of them (a worker
  // gives up any wait within a tick).
  close(state.listen_fd);
  state.listen_fd = -1;
  state.jobs_ready.notify_all();
  for (auto& thread : state.workers) thread.join();
  state.workers.clear();
  {
    const std::lock_guard lock(state.returned_mutex);
    state.returned.clear();
  }
  for (auto& [key, connection] : state.connections) close(connection->fd);
  state.connections.clear();
}

}  // namespace nuvelta::server
