#include "core/connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/machine.h"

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
// A whole request and the start of a pipelined next one; what a client
// sends beyond that waits in its socket until the answers before are out.
constexpr std::size_t kMaxBuffered = kMaxHeadBytes + kMaxBodyBytes + kMaxHeadBytes;
constexpr std::size_t kReadChunk = std::size_t{16} * 1024;
constexpr std::size_t kMaxIovecs = 64;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Connections accepted in one turn of a loop at most.
constexpr std::size_t kAcceptBatch = 32;

// epoll tags of the listening socket and the wake-up; connections count up
// from kFirstConnection.
constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kWakeTag = 1;
constexpr std::uint64_t kFirstConnection = 2;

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

Peer peer_of(int fd, const sockaddr_storage& remote) {
  Peer peer;
  address_text(remote, peer.remote_ip, peer.remote_port);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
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

// Answers a connection that is not taken and closes it; what the client has
// sent already is read first, so that closing does not reset the answer away.
void turn_away(int fd, std::string_view answer) {
  std::array<char, 4096> chunk{};
  for (int i = 0; i < 16; ++i) {
    if (recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT) <= 0) break;
  }
  send_quietly(fd, answer);
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace

std::string client_key(std::string_view ip) {
  const std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return {};
  char out[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    inet_ntop(AF_INET, &v4, out, sizeof out);
    return out;
  }
  std::memset(&v6.s6_addr[8], 0, 8);
  inet_ntop(AF_INET6, &v6, out, sizeof out);
  return std::string(out) + "/64";
}

void Output::append_copy(const char* data, std::size_t size) {
  if (size == 0) return;
  if (!segments_.empty() && !segments_.back().copy.empty()) {
    Segment& last = segments_.back();
    last.copy.append(data, size);
    last.size = last.copy.size();
  } else {
    Segment segment;
    segment.copy.assign(data, size);
    segment.size = segment.copy.size();
    segments_.push_back(std::move(segment));
  }
  size_ += size;
  copied_ += size;
}

void Output::append_reference(const char* data, std::size_t size) {
  if (size == 0) return;
  Segment segment;
  segment.data = data;
  segment.size = size;
  segments_.push_back(std::move(segment));
  size_ += size;
}

Output::Sent Output::send_to(int fd, bool& progress) {
  progress = false;
  while (!segments_.empty()) {
    std::array<iovec, kMaxIovecs> pieces{};
    std::size_t count = 0;
    for (const Segment& segment : segments_) {
      if (count == pieces.size()) break;
      const std::size_t skip = count == 0 ? first_offset_ : 0;
      // A copy's data pointer is taken afresh: the segment may have moved.
      const char* data = segment.copy.empty() ? segment.data : segment.copy.data();
      pieces[count].iov_base = const_cast<char*>(data + skip);
      pieces[count].iov_len = segment.size - skip;
      ++count;
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = count;
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::Blocked;
      return Sent::Failed;
    }
    if (sent == 0) return Sent::Blocked;
    progress = true;
    auto left = static_cast<std::size_t>(sent);
    size_ -= left;
    while (left > 0) {
      Segment& front = segments_.front();
      const std::size_t rest = front.size - first_offset_;
      if (left < rest) {
        first_offset_ += left;
        left = 0;
      } else {
        left -= rest;
        if (!front.copy.empty()) copied_ -= front.size;
        segments_.pop_front();
        first_offset_ = 0;
      }
    }
  }
  return Sent::All;
}

AnswerWriter::AnswerWriter(int fd, const StableMemory& stable,
                           std::shared_ptr<loop_parts::Mailbox> mailbox, std::uint64_t connection)
    : fd_(fd), stable_(stable), mailbox_(std::move(mailbox)), connection_(connection) {}

std::shared_ptr<LaterAnswer> AnswerWriter::later() {
  if (!mailbox_ || later_) return nullptr;
  later_ = true;
  return std::shared_ptr<LaterAnswer>(new LaterAnswer(mailbox_, connection_));
}

bool AnswerWriter::write(const char* data, std::size_t size) {
  if (!ok_) return false;
  if (stable_ && stable_(data, size)) {
    output_.append_reference(data, size);
    return true;
  }
  if (output_.copied() + size > kMaxCopied) {
    ok_ = false;
    return false;
  }
  output_.append_copy(data, size);
  return true;
}

// The loop's own parts. A named namespace, not an anonymous one: they are the
// members of ConnectionLoop::State, which the header declares.
namespace loop_parts {

// Where later answers (and workers' answers) go to their loop: open while
// the loop serves; whoever puts the first into an empty box wakes the loop.
struct Mailbox {
  explicit Mailbox(int wake_fd) : wake_fd(wake_fd) {}
  std::mutex mutex;
  const int wake_fd;
  bool open = true;
  std::vector<std::pair<std::uint64_t, LaterAnswer::Write>> answers;

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
  }
};

}  // namespace loop_parts

void LaterAnswer::answer(Write write) {
  loop_parts::Mailbox& box = *mailbox_;
  bool first = false;
  {
    const std::lock_guard lock(box.mutex);
    if (!box.open) return;
    first = box.answers.empty();
    box.answers.emplace_back(connection_, std::move(write));
    if (first) box.wake();
  }
}

namespace loop_parts {

struct ClientCount;

struct Connection {
  enum class Phase { Waiting, Reading, Dispatched, Writing, Lingering };
  std::uint64_t id = 0;
  int fd = -1;
  Peer peer;
  std::string client;  // client_key() of the peer
  std::string buffer;
  HeadScanner scanner;
  std::optional<RequestHead> head;  // once complete, while the body arrives
  Phase phase = Phase::Reading;
  Clock::time_point deadline;
  // Since when it is idle (Waiting) or done with (Lingering).
  Clock::time_point since;
  int served = 0;
  bool continue_sent = false;
  std::size_t lingered = 0;
  // Watched by epoll (edge-triggered), and for writing too.
  bool registered = false;
  bool watching_output = false;
  // An answer the client has not taken in full yet.
  Output output;
  bool keep_after_output = false;
  Clock::time_point last_progress;
  // What it may be closed for, to make room (see Loop::classify): none,
  // or one of the candidates' classes, since `candidate_since`, in that
  // class's list (oldest first).
  int candidate = -1;
  Clock::time_point candidate_since;
  Connection* older = nullptr;
  Connection* newer = nullptr;
  // The count of its client's connections, and its turns (none for a
  // client without a limit).
  ClientCount* counted = nullptr;
  // Its socket holds nothing unread (the last read drained it, and no
  // event has been passed over since), so nothing need be read until the
  // next event.
  bool drained = false;
  // Waits for the loop's next turn with a whole request that the loop
  // answers itself.
  bool deferred = false;
};

// A client's open connections on its loop (all of them are there), and how
// many of its requests the loop has answered itself in this turn.
struct ClientCount {
  std::vector<Connection*> members;
  std::uint64_t turn = 0;
  int answered = 0;
  std::size_t bytes = 0;
};

// The connections of one candidates' class, oldest first: each joins at
// the newer end, since it joins at the loop's present time.
struct CandidateList {
  Connection* oldest = nullptr;
  Connection* newest = nullptr;

  bool empty() const { return oldest == nullptr; }

  void push(Connection& connection) {
    connection.older = newest;
    connection.newer = nullptr;
    if (newest != nullptr) {
      newest->newer = &connection;
    } else {
      oldest = &connection;
    }
    newest = &connection;
  }

  void erase(Connection& connection) {
    (connection.older != nullptr ? connection.older->newer : oldest) = connection.newer;
    (connection.newer != nullptr ? connection.newer->older : newest) = connection.older;
    connection.older = connection.newer = nullptr;
  }

  void clear() { oldest = newest = nullptr; }
};

// Connections that may be closed to make room, in the order they go: those
// that have sent nothing yet, those done with (lingering after their last
// answer), those kept alive and idle; the oldest first within a class.
// One in the middle of a request or an answer is never among them.
constexpr int kSilent = 0;
constexpr int kDone = 1;
constexpr int kIdle = 2;
constexpr int kCandidateClasses = 3;
// A loop's best candidate for all loops to compare: its class, then its
// age (microseconds since the loops started); kNoCandidate for none.
constexpr std::uint64_t kNoCandidate = ~std::uint64_t{0};
constexpr int kCandidateClassShift = 56;
// Over the cap while another loop closes a connection for a newcomer, by at
// most this many (descriptors held back cover them).
constexpr std::size_t kMaxOverCap = 32;

struct Returned {
  Connection* connection;
  bool keep;
  bool failed;
  Output output;
};

// Edge-triggered: a connection is registered once, and each event is read
// (or written) to the end; a worker's connection is caught up with when it
// comes back. No epoll call per request.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;
constexpr std::uint32_t kWriteEvents = kReadEvents | EPOLLOUT;
constexpr std::uint32_t kInputEvents = EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP;

struct Loop;

struct Job {
  Loop* loop;  // where the connection lives, and the answer goes back
  Connection* connection;
  IncomingRequest request;
};

// The requests waiting for the workers. All workers serve all loops: a share
// of them per loop would be filled three or four times sooner by requests
// that hold a worker (slowed logins), while the others' stood idle.
//
// Taken in turn by client: each client (address) with requests waiting has
// its own line, and the workers serve the lines round and round, so that a
// flood from a few addresses delays another client's request by one
// request of each, not by all of theirs.
struct JobQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::unordered_map<std::string, std::deque<Job>> lines;
  std::deque<std::string> turns;  // the clients whose lines hold requests, in turn
  std::size_t size = 0;

  bool empty() const { return size == 0; }

  // With mutex held.
  void push(std::string client, Job job) {
    std::deque<Job>& line = lines[client];
    if (line.empty()) turns.push_back(std::move(client));
    line.push_back(std::move(job));
    ++size;
  }

  // With mutex held; not empty().
  Job pop() {
    std::string client = std::move(turns.front());
    turns.pop_front();
    const auto it = lines.find(client);
    Job job = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) {
      lines.erase(it);
    } else {
      turns.push_back(std::move(client));
    }
    --size;
    return job;
  }
};

// A connection accepted by one loop for another: its client's key chooses
// the loop, so that all of one client's connections live on one loop. (The
// kernel steers each connection to its loop's own listening socket; a loop
// hands on only what came to it otherwise: with one listening socket for
// all, or where the steering program could not be set.)
struct Handoff {
  int fd;
  Peer peer;
  std::string client;
};

// What the loops have in common: the listening sockets (one per loop, or
// one that the first loop watches for all), the limits, the workers and
// their queues, and the count of all open connections, which the global cap
// holds.
struct Shared {
  std::vector<int> listen_fds;
  ConnectionLimits limits;
  RequestLane lane;
  Clock::time_point epoch = Clock::now();
  RequestHandler handler;
  RefusalAnswer refusal;
  StableMemory stable;
  std::string busy_answer;
  std::atomic<bool> stopping = false;
  std::atomic<std::size_t> open = 0;
  // Accepted by one loop for another, not yet taken on.
  std::atomic<std::size_t> handed_on = 0;
  // Loops that wait for handed_on to fall below kMaxHandedOn (a bit each).
  std::atomic<std::uint32_t> acceptors_waiting = 0;
  std::vector<std::unique_ptr<Loop>> loops;
  ConnectionLoop::ThreadSetup thread_setup;

  JobQueue queue;
  // Requests that may wait long (logins), on workers of their own.
  JobQueue waiting_queue;
  std::vector<std::thread> workers;

  // Whether loop `index` watches a listening socket, and which.
  int listen_fd_of(std::size_t index) const {
    if (listen_fds.size() >= loops.size()) return listen_fds[index];
    return index == 0 && !listen_fds.empty() ? listen_fds.front() : -1;
  }

  bool waiting_queue_used() const { return limits.waiting_workers > 0; }

  // Takes one of the max_connections places; false when all are taken.
  bool reserve() {
    std::size_t now = open.load(std::memory_order_relaxed);
    while (now < limits.max_connections) {
      if (open.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }
};

// One loop thread and the connections it holds.
struct Loop {
  Loop(Shared& shared, std::size_t index)
      : shared(shared), index(index), limits(shared.limits), stopping(shared.stopping) {}
  ~Loop() {
    if (mailbox) {
      const std::lock_guard lock(mailbox->mutex);
      mailbox->open = false;  // its wake-up goes
    }
    if (epoll_fd >= 0) close(epoll_fd);
    if (wake_fd >= 0) close(wake_fd);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  Shared& shared;
  const std::size_t index;
  const ConnectionLimits& limits;
  std::atomic<bool>& stopping;
  int epoll_fd = -1;
  int wake_fd = -1;
  int listen_fd = -1;     // none: another loop accepts for this one
  bool accepting = true;  // the listening socket is watched
  // Kept open to be given up when descriptors run out, so that one more
  // connection can be accepted and told the server is busy.
  int spare_fd = -1;
  // Stopped accepting until handed-on connections have been taken on.
  bool waiting_for_handoffs = false;
  std::uint64_t next_id = kFirstConnection;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
  // Open connections of each client on this loop (all of its connections
  // are here).
  std::unordered_map<std::string, ClientCount> per_client;
  // The candidates to make room, per class, by age.
  std::array<CandidateList, kCandidateClasses> candidates;
  // The loop's turns: each reads what has come, answers, and takes what
  // the workers have done.
  std::uint64_t turn = 1;
  // Connections with a whole request for the loop to answer in its next
  // turn (their client had its answers of this one).
  std::vector<std::uint64_t> deferred;
  // This loop's best candidate, for other loops to compare (see kNoCandidate).
  std::atomic<std::uint64_t> best_candidate = kNoCandidate;
  // Connections other loops have asked this one to close for their newcomers.
  std::atomic<std::size_t> evictions_wanted = 0;
  // Where the loop reads into (only the loop's thread uses it).
  std::array<char, kReadChunk> read_buffer;

  std::mutex returned_mutex;
  std::vector<Returned> returned;
  // Connections the first loop has accepted for this one.
  std::vector<Handoff> arrived;
  // Later answers of its connections (see LaterAnswer).
  std::shared_ptr<Mailbox> mailbox;

  bool accepts() const { return listen_fd >= 0; }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
  }

  // Watches the connection for input, and for room to write when `output`.
  void watch(Connection& connection, bool output) {
    if (connection.registered && connection.watching_output == output) return;
    epoll_event event{};
    event.events = output ? kWriteEvents : kReadEvents;
    event.data.u64 = connection.id;
    epoll_ctl(epoll_fd, connection.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.fd,
              &event);
    connection.registered = true;
    connection.watching_output = output;
  }

  // Makes `connection` a candidate of `cls` (kSilent, kDone, kIdle) from
  // `since`, or none (-1); the loop's best candidate is published anew.
  // `since` is the loop's present time, never earlier than that of any
  // candidate before.
  void classify(Connection& connection, int cls, Clock::time_point since) {
    if (connection.candidate == cls && (cls < 0 || connection.candidate_since == since)) return;
    // Only the oldest of a class is published: no change, no news.
    bool changed = cls >= 0 && candidates[static_cast<std::size_t>(cls)].empty();
    if (connection.candidate >= 0) {
      CandidateList& list = candidates[static_cast<std::size_t>(connection.candidate)];
      changed = changed || list.oldest == &connection;
      list.erase(connection);
    }
    connection.candidate = cls;
    connection.candidate_since = since;
    if (cls >= 0) candidates[static_cast<std::size_t>(cls)].push(connection);
    if (changed) publish();
  }

  void publish() {
    std::uint64_t best = kNoCandidate;
    for (int cls = 0; cls < kCandidateClasses; ++cls) {
      const CandidateList& list = candidates[static_cast<std::size_t>(cls)];
      if (list.empty()) continue;
      const auto age = std::chrono::duration_cast<std::chrono::microseconds>(
                           list.oldest->candidate_since - shared.epoch)
                           .count();
      best = (static_cast<std::uint64_t>(cls) << kCandidateClassShift) |
             (static_cast<std::uint64_t>(std::max<std::int64_t>(0, age)) &
              ((std::uint64_t{1} << kCandidateClassShift) - 1));
      break;
    }
    best_candidate.store(best, std::memory_order_relaxed);
  }

  // `release` false keeps the connection's place in the global count for
  // the one that takes it over.
  void close_now(Connection& connection, bool release = true) {
    // No longer a candidate for other loops, before its client sees it go.
    classify(connection, -1, {});
    if (connection.registered) epoll_ctl(epoll_fd, EPOLL_CTL_DEL, connection.fd, nullptr);
    close(connection.fd);
    // Every open connection counts for its client until it is closed.
    if (ClientCount* count = connection.counted) {
      std::erase(count->members, &connection);
      if (count->members.empty()) per_client.erase(connection.client);
    }
    connections.erase(connection.id);
    if (release) shared.open.fetch_sub(1, std::memory_order_relaxed);
  }

  // Stops answering; reads and drops what the client still sends for a
  // while, then closes.
  void linger(Connection& connection, Clock::time_point now) {
    shutdown(connection.fd, SHUT_WR);
    connection.phase = Connection::Phase::Lingering;
    connection.since = now;
    connection.deadline = now + kLingerTime;
    std::string().swap(connection.buffer);
    connection.head.reset();
    classify(connection, kDone, now);
    watch(connection, false);
    linger_read(connection);  // the client may have hung up already
  }

  void refuse(Connection& connection, Refusal why, bool api, Clock::time_point now) {
    send_quietly(connection.fd, shared.refusal(why, api));
    linger(connection, now);
  }

  // This loop's best candidate to make room; only `client`'s own when one
  // is named, and then only one done with or idle (its connections that
  // have sent nothing yet may be its users' behind one address, whose
  // requests are on their way).
  Connection* best_to_close(const std::string* client = nullptr) {
    if (client == nullptr) {
      for (const CandidateList& list : candidates) {
        if (!list.empty()) return list.oldest;
      }
      return nullptr;
    }
    Connection* best = nullptr;
    const auto it = per_client.find(*client);
    if (it == per_client.end()) return nullptr;
    for (Connection* member : it->second.members) {
      if (member->candidate < 0 || member->candidate == kSilent) continue;
      if (best == nullptr || member->candidate < best->candidate ||
          (member->candidate == best->candidate && member->candidate_since < best->candidate_since)) {
        best = member;
      }
    }
    return best;
  }

  // Makes room under the global cap for a newcomer of this loop: closes the
  // best candidate of all loops (its place goes to the newcomer), or, when
  // it is another loop's, takes a place over the cap and asks that loop to
  // close it. False when no loop has one.
  bool make_room() {
    Loop* chosen = nullptr;
    std::uint64_t best = kNoCandidate;
    for (const auto& loop : shared.loops) {
      const std::uint64_t candidate = loop->best_candidate.load(std::memory_order_relaxed);
      if (candidate < best || (candidate == best && loop.get() == this && best != kNoCandidate)) {
        best = candidate;
        chosen = loop.get();
      }
    }
    if (chosen == nullptr) return false;
    if (chosen == this) {
      Connection* victim = best_to_close();
      if (victim == nullptr) return false;
      close_now(*victim, false);
      return true;
    }
    if (shared.open.load(std::memory_order_relaxed) >= limits.max_connections + kMaxOverCap) {
      return false;
    }
    shared.open.fetch_add(1, std::memory_order_relaxed);
    chosen->evictions_wanted.fetch_add(1, std::memory_order_relaxed);
    chosen->wake();
    return true;
  }

  // What other loops have asked this one to close.
  void evict_wanted() {
    std::size_t wanted = evictions_wanted.exchange(0, std::memory_order_relaxed);
    for (; wanted > 0; --wanted) {
      Connection* victim = best_to_close();
      if (victim == nullptr) break;  // gone meanwhile: the count is over the cap a while
      close_now(*victim);
    }
  }

  void stop_accepting() {
    if (accepting) epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
    accepting = false;
  }

  void start_accepting() {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenTag;
    if (!accepting) accepting = epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &event) == 0;
    waiting_for_handoffs = false;
  }

  // Too many accepted connections wait for their loops, so this loop stops
  // accepting until they have been taken on (the loop that takes them wakes
  // it).
  bool too_many_handed_on() {
    if (shared.handed_on.load() < kMaxHandedOn) return false;
    stop_accepting();
    waiting_for_handoffs = true;
    const std::uint32_t bit = std::uint32_t{1} << index;
    shared.acceptors_waiting.fetch_or(bit);
    // They may all have been taken on before the flag was up.
    if (shared.handed_on.load() < kMaxHandedOn) {
      shared.acceptors_waiting.fetch_and(~bit);
      start_accepting();
      return false;
    }
    return true;
  }

  // Takes the new connections of this loop's listening socket, and keeps
  // each or passes it on to the loop its client belongs to.
  void accept_all(Clock::time_point now) {
    const std::size_t loop_count = shared.loops.size();
    // A few at a time: the listening socket stays ready, and the loop's
    // connections are read in between, however fast newcomers come.
    for (std::size_t accepted = 0; accepted < kAcceptBatch; ++accepted) {
      if (loop_count > 1 && too_many_handed_on()) return;
      sockaddr_storage remote{};
      socklen_t length = sizeof remote;
      const int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&remote), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare_fd >= 0) {
          // Out of descriptors after all: the spare one lets one more
          // client be told so, then accepting waits for the next tick.
          close(spare_fd);
          const int extra = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (extra >= 0) turn_away(extra, shared.busy_answer);
          spare_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
          stop_accepting();
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          stop_accepting();
        }
        return;
      }
      Peer peer = peer_of(fd, remote);
      std::string client = client_key(peer.remote_ip);
      const std::size_t target = loop_of(client, loop_count);
      if (target == index) {
        admit(fd, std::move(peer), std::move(client), now);
      } else {
        Loop& other = *shared.loops[target];
        shared.handed_on.fetch_add(1);
        {
          const std::lock_guard lock(other.returned_mutex);
          other.arrived.push_back(Handoff{fd, std::move(peer), std::move(client)});
        }
        other.wake();
      }
    }
  }

  // Takes on a new connection of one of this loop's clients, within the
  // limits.
  void admit(int fd, Peer peer, std::string client, Clock::time_point now) {
    // A client at its limit makes room with its own connection (one that
    // has sent nothing, one done with, its longest idle), or is told to
    // come back.
    const bool limited = !client.empty() && std::find(limits.unlimited_clients.begin(),
                                                      limits.unlimited_clients.end(),
                                                      client) == limits.unlimited_clients.end();
    if (limited) {
      const auto counted_for = per_client.find(client);
      if (counted_for != per_client.end() &&
          counted_for->second.members.size() >= limits.connections_per_address) {
        Connection* own = best_to_close(&client);
        if (own == nullptr) {
          turn_away(fd, shared.busy_answer);
          return;
        }
        close_now(*own);
      }
    }
    // At the global cap, the best candidate of all loops makes room.
    if (!shared.reserve() && !make_room()) {
      turn_away(fd, shared.busy_answer);
      return;
    }
    // Answers go out at once; nothing waits for the client's ACK.
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (limits.send_buffer_bytes > 0) {
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &limits.send_buffer_bytes,
                 sizeof limits.send_buffer_bytes);
    }
    auto connection = std::make_unique<Connection>();
    connection->id = next_id++;
    connection->fd = fd;
    connection->peer = std::move(peer);
    connection->client = std::move(client);
    connection->phase = Connection::Phase::Reading;
    connection->deadline = now + limits.request_deadline;
    connection->since = now;
    Connection& added = *connection;
    connections.emplace(added.id, std::move(connection));
    // (A client without a limit, a trusted proxy, is not followed: it may
    // hold thousands.)
    if (limited) {
      ClientCount& count = per_client[added.client];
      count.members.push_back(&added);
      added.counted = &count;
    }
    classify(added, kSilent, now);
    watch(added, false);
    on_readable(added, now, true);  // the request may be here already
  }

  void on_event(Connection& connection, std::uint32_t events, Clock::time_point now) {
    switch (connection.phase) {
      // Caught up with when the worker lets go of it.
      case Connection::Phase::Dispatched:
        if ((events & kInputEvents) != 0) connection.drained = false;
        return;
      case Connection::Phase::Writing:
        // Input waits until the answer is out.
        if ((events & kInputEvents) != 0) connection.drained = false;
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) write_pending(connection, now);
        return;
      case Connection::Phase::Lingering:
        if ((events & kInputEvents) != 0) linger_read(connection);
        return;
      case Connection::Phase::Waiting:
      case Connection::Phase::Reading:
        // A short read has drained the socket, unless the client has also
        // hung up (then the end is read too).
        if ((events & kInputEvents) != 0) {
          on_readable(connection, now, (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
        }
        return;
    }
  }

  void linger_read(Connection& connection) {
    std::array<char, kReadChunk>& chunk = read_buffer;
    for (;;) {
      const ssize_t got = recv(connection.fd, chunk.data(), chunk.size(), 0);
      if (got > 0) {
        connection.lingered += static_cast<std::size_t>(got);
        if (connection.lingered < kLingerBytes) continue;
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0 && errno == EAGAIN) {
        return;
      }
      close_now(connection);
      return;
    }
  }

  // Reads what has come; `to_the_end` reads on past a short read (to see
  // whether the client has hung up, or to catch up after a worker).
  void on_readable(Connection& connection, Clock::time_point now, bool to_the_end) {
    std::array<char, kReadChunk>& chunk = read_buffer;
    for (;;) {
      // A full buffer is read on once a request has left it.
      const std::size_t room = kMaxBuffered - std::min(kMaxBuffered, connection.buffer.size());
      if (room == 0) {
        connection.drained = false;
        break;
      }
      const ssize_t got = recv(connection.fd, chunk.data(), std::min(room, chunk.size()), 0);
      if (got > 0) {
        connection.buffer.append(chunk.data(), static_cast<std::size_t>(got));
        if (!to_the_end && static_cast<std::size_t>(got) < std::min(room, chunk.size())) {
          connection.drained = true;  // a short read has taken all there was
          break;
        }
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        connection.drained = true;
        break;
      }
      // The client is gone, or has stopped sending: what is complete is still answered.
      const std::uint64_t id = connection.id;
      advance(connection, now);
      const auto it = connections.find(id);
      if (it != connections.end() && it->second->phase != Connection::Phase::Dispatched) {
        close_now(connection);
      }
      return;
    }
    advance(connection, now);
  }

  // Hands a complete request to a worker, or refuses one that will never be
  // taken; otherwise waits for more of it.
  void advance(Connection& connection, Clock::time_point now) {
    if (connection.phase != Connection::Phase::Waiting &&
        connection.phase != Connection::Phase::Reading) {
      return;
    }
    if (!connection.head) {
      // Empty lines between requests are allowed and ignored.
      std::size_t skip = 0;
      while (connection.buffer.compare(skip, 2, "\r\n") == 0) skip += 2;
      if (skip > 0) {
        connection.buffer.erase(0, skip);
        connection.scanner.reset();
      }
      if (connection.buffer.empty()) return;
      // Something has come: in the middle of a request, never closed to
      // make room.
      classify(connection, -1, {});
      if (connection.phase == Connection::Phase::Waiting) {
        connection.phase = Connection::Phase::Reading;
        connection.deadline = now + limits.request_deadline;
      }
      // Only the bytes that came since the last look are scanned; the head
      // is parsed once there is something to decide.
      if (!connection.scanner.worth_parsing(connection.buffer)) return;
      RequestHead head = read_request_head(connection.buffer);
      if (head.state == RequestHead::State::Incomplete) return;
      if (head.state == RequestHead::State::Refused) {
        refuse(connection, head.refusal, head.api, now);
        return;
      }
      connection.head = std::move(head);
    }
    const RequestHead& head = *connection.head;
    const std::size_t total = head.head_bytes + head.body_bytes;
    if (connection.buffer.size() < total) {
      if (head.expects_continue && !connection.continue_sent) {
        send_quietly(connection.fd, kContinue);
        connection.continue_sent = true;
      }
      return;
    }
    const std::string_view forwarded = connection.head->forwarded;
    const Lane lane =
        shared.lane ? shared.lane(forwarded.substr(0, forwarded.find('\r'))) : Lane::Workers;
    if (lane == Lane::Loop && !may_answer(connection)) {
      defer(connection);
      return;
    }
    Job job{this, &connection, {}};
    job.request.bytes = std::move(connection.head->forwarded);
    job.request.bytes.append(connection.buffer, head.head_bytes, head.body_bytes);
    job.request.peer = connection.peer;
    job.request.loop = index;
    ++connection.served;
    job.request.last = connection.served >= limits.keep_alive_requests || stopping;
    connection.buffer.erase(0, total);
    connection.head.reset();
    connection.scanner.reset();
    connection.continue_sent = false;
    connection.phase = Connection::Phase::Dispatched;
    if (lane == Lane::Loop) {
      answer_here(connection, job.request, now);
      return;
    }
    // Requests that may wait long (logins) have workers of their own, so
    // that they never hold up the others.
    JobQueue& queue =
        lane == Lane::Waiting && shared.waiting_queue_used() ? shared.waiting_queue : shared.queue;
    {
      const std::lock_guard lock(queue.mutex);
      queue.push(connection.client, std::move(job));
    }
    queue.ready.notify_one();
  }

  // An answer is out: the connection waits for its next request, or ends.
  void finish_answer(Connection& connection, bool keep, Clock::time_point now) {
    if (!keep || stopping) {
      linger(connection, now);
      return;
    }
    connection.phase = Connection::Phase::Waiting;
    connection.deadline = now + limits.keep_alive_idle;
    connection.since = now;
    classify(connection, kIdle, now);
    if (connection.buffer.empty() && connection.buffer.capacity() > kReadChunk) {
      std::string().swap(connection.buffer);
    }
    watch(connection, false);
    // A pipelined request may be here already, in the buffer or (unless
    // the socket is known to hold nothing) the socket.
    const std::uint64_t id = connection.id;
    advance(connection, now);
    const auto it = connections.find(id);
    if (it != connections.end() && !it->second->drained &&
        (it->second->phase == Connection::Phase::Waiting ||
         it->second->phase == Connection::Phase::Reading)) {
      on_readable(*it->second, now, true);
    }
  }

  // Whether the loop may answer another request of this connection's
  // client in this turn (and counts it when so).
  bool may_answer(Connection& connection) {
    ClientCount* count = connection.counted;
    if (count == nullptr) return true;
    if (count->turn != turn) {
      count->turn = turn;
      count->answered = 0;
      count->bytes = 0;
    }
    if (count->answered >= kLoopAnswersPerClient || count->bytes >= kLoopBytesPerClient) {
      return false;
    }
    ++count->answered;
    return true;
  }

  // The connection's whole request waits for the next turn.
  void defer(Connection& connection) {
    if (connection.deferred) return;
    connection.deferred = true;
    deferred.push_back(connection.id);
  }

  // What waited for this turn.
  void answer_deferred(Clock::time_point now) {
    if (deferred.empty()) return;
    std::vector<std::uint64_t> waiting;
    waiting.swap(deferred);
    for (const std::uint64_t id : waiting) {
      const auto it = connections.find(id);
      if (it == connections.end()) continue;
      it->second->deferred = false;
      advance(*it->second, now);
    }
  }

  // Answers a request on the loop's own thread: it never waits, so the
  // loop goes on at once with the others.
  void answer_here(Connection& connection, const IncomingRequest& request, Clock::time_point now) {
    answer_with(
        connection, [&](AnswerWriter& writer) { return shared.handler(request, writer); }, now);
  }

  // Writes the connection's answer with `write` on this thread (unless it
  // leaves it for later) and sends it.
  void answer_with(Connection& connection, const LaterAnswer::Write& write,
                   Clock::time_point now) {
    AnswerWriter writer(connection.fd, shared.stable, mailbox, connection.id);
    bool keep = false;
    bool failed = true;
    try {
      keep = write(writer);
      failed = !writer.ok();
    } catch (...) {
    }
    // The connection waits for its answer, as for a worker's.
    if (writer.answers_later() && !failed && !stopping) return;
    if (ClientCount* count = connection.counted; count != nullptr && count->turn == turn) {
      count->bytes += writer.output().size();
    }
    if (failed || stopping) {
      close_now(connection);
      return;
    }
    bool progress = false;
    switch (writer.output().send_to(connection.fd, progress)) {
      case Output::Sent::All: finish_answer(connection, keep, now); return;
      case Output::Sent::Blocked:
        // The client is slow to read: the rest goes out as its socket drains.
        connection.phase = Connection::Phase::Writing;
        connection.output = std::move(writer.output());
        connection.keep_after_output = keep;
        connection.last_progress = now;
        watch(connection, true);
        return;
      case Output::Sent::Failed: close_now(connection); return;
    }
  }

  void write_pending(Connection& connection, Clock::time_point now) {
    bool progress = false;
    switch (connection.output.send_to(connection.fd, progress)) {
      case Output::Sent::All:
        connection.output = Output();
        finish_answer(connection, connection.keep_after_output, now);
        return;
      case Output::Sent::Blocked:
        if (progress) connection.last_progress = now;
        return;
      case Output::Sent::Failed: close_now(connection); return;
    }
  }

  void take_returned(Clock::time_point now) {
    std::vector<Returned> done;
    std::vector<Handoff> handed;
    std::vector<std::pair<std::uint64_t, LaterAnswer::Write>> later;
    {
      const std::lock_guard lock(returned_mutex);
      done.swap(returned);
      handed.swap(arrived);
    }
    {
      const std::lock_guard lock(mailbox->mutex);
      later.swap(mailbox->answers);
    }
    for (auto& [id, write] : later) {
      const auto it = connections.find(id);
      if (it == connections.end() || it->second->phase != Connection::Phase::Dispatched) continue;
      answer_with(*it->second, write, now);
    }
    for (Handoff& handoff : handed) {
      if (stopping) {
        close(handoff.fd);
      } else {
        admit(handoff.fd, std::move(handoff.peer), std::move(handoff.client), now);
      }
    }
    if (!handed.empty()) {
      shared.handed_on.fetch_sub(handed.size());
      const std::uint32_t waiting = shared.acceptors_waiting.exchange(0);
      for (std::size_t i = 0; i < shared.loops.size(); ++i) {
        if ((waiting & (std::uint32_t{1} << i)) != 0) shared.loops[i]->wake();
      }
    }
    evict_wanted();
    if (waiting_for_handoffs && shared.handed_on.load() < kMaxHandedOn && !stopping) {
      start_accepting();
    }
    for (Returned& back : done) {
      Connection& connection = *back.connection;
      if (back.failed || stopping) {
        close_now(connection);
      } else if (!back.output.empty()) {
        // The client is slow to read: the rest goes out as its socket drains.
        connection.phase = Connection::Phase::Writing;
        connection.output = std::move(back.output);
        connection.keep_after_output = back.keep;
        connection.last_progress = now;
        watch(connection, true);
        write_pending(connection, now);  // the socket may have room by now
      } else {
        finish_answer(connection, back.keep, now);
      }
    }
  }

  void sweep(Clock::time_point now) {
    if (accepts() && !accepting && !stopping) start_accepting();
    std::vector<std::uint64_t> expired;
    for (const auto& [id, connection] : connections) {
      switch (connection->phase) {
        case Connection::Phase::Dispatched: break;
        case Connection::Phase::Writing:
          if (now - connection->last_progress >= limits.write_stall) expired.push_back(id);
          break;
        default:
          if (now >= connection->deadline) expired.push_back(id);
      }
    }
    for (const std::uint64_t id : expired) {
      Connection& connection = *connections.at(id);
      if (connection.phase == Connection::Phase::Reading) {
        refuse(connection, Refusal::Timeout, read_request_head(connection.buffer).api, now);
        // The client had its time; do not wait for it any further.
        if (const auto it = connections.find(id); it != connections.end()) {
          it->second->deadline = now;
        }
      } else {
        close_now(connection);
      }
    }
  }

  // Serves until the loops stop.
  void serve() {
    std::array<epoll_event, 256> events{};
    auto next_sweep = Clock::now() + kTick;
    while (!stopping) {
      // Requests deferred to this turn are answered once what has come
      // meanwhile has been looked at, without waiting for more.
      const int ready = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()),
                                   deferred.empty() ? static_cast<int>(kTick.count()) : 0);
      const auto now = Clock::now();
      ++turn;
      bool incoming = false;
      for (int i = 0; i < ready; ++i) {
        const epoll_event& happened = events[static_cast<std::size_t>(i)];
        const std::uint64_t tag = happened.data.u64;
        if (tag == kListenTag) {
          incoming = true;
        } else if (tag == kWakeTag) {
          std::uint64_t count = 0;
          [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
        } else if (const auto it = connections.find(tag); it != connections.end()) {
          on_event(*it->second, happened.events, now);
        }
      }
      answer_deferred(now);
      take_returned(now);
      // New connections last: those that ended meanwhile have made room.
      if (incoming) accept_all(now);
      if (now >= next_sweep) {
        sweep(now);
        next_sweep = now + kTick;
      }
    }
  }

  // Once the workers are gone: every connection closes.
  void close_all() {
    {
      const std::lock_guard lock(returned_mutex);
      returned.clear();
      for (const Handoff& handoff : arrived) close(handoff.fd);
      arrived.clear();
    }
    {
      // Later answers come to nothing from now on.
      const std::lock_guard lock(mailbox->mutex);
      mailbox->open = false;
      mailbox->answers.clear();
    }
    for (auto& [id, connection] : connections) close(connection->fd);
    shared.open.fetch_sub(connections.size(), std::memory_order_relaxed);
    connections.clear();
    per_client.clear();
    for (CandidateList& list : candidates) list.clear();
    deferred.clear();
    if (spare_fd >= 0) close(spare_fd);
    spare_fd = -1;
  }
};

// One of the workers of a pool: an answer goes back to the loop its
// connection lives on.
void work(Shared& shared, JobQueue& queue) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(queue.mutex);
      queue.ready.wait(lock, [&] { return !queue.empty() || shared.stopping; });
      if (queue.empty()) return;
      job = queue.pop();
    }
    Returned back{job.connection, false, true, {}};
    if (!shared.stopping) {
      const int fd = job.connection->fd;
      AnswerWriter writer(fd, shared.stable, job.loop->mailbox, job.connection->id);
      try {
        back.keep = shared.handler(job.request, writer);
        back.failed = !writer.ok();
      } catch (...) {
        back.failed = true;
      }
      // Its loop writes it once it is made.
      if (writer.answers_later() && !back.failed) continue;
      if (!back.failed) {
        // Most answers fit into the socket at once; a worker never waits
        // for the rest.
        bool progress = false;
        switch (writer.output().send_to(fd, progress)) {
          case Output::Sent::All: break;
          case Output::Sent::Blocked: back.output = std::move(writer.output()); break;
          case Output::Sent::Failed: back.failed = true; break;
        }
      }
    }
    bool first = false;
    {
      const std::lock_guard lock(job.loop->returned_mutex);
      first = job.loop->returned.empty() && job.loop->arrived.empty();
      job.loop->returned.push_back(std::move(back));
    }
    // A loop that has something to take already has been woken for it.
    if (first) job.loop->wake();
  }
}

}  // namespace loop_parts

struct ConnectionLoop::State : loop_parts::Shared {};

std::size_t default_loop_count(unsigned cores) {
  return std::clamp<std::size_t>(cores / kCoresPerLoop, 1, kMaxLoops);
}

namespace {

// The hash that picks a client's loop, from the first 32 bits of its IPv4
// address or the first 64 of its IPv6 one (as two 32-bit words xored), as
// the kernel's steering program computes it (see listener.cpp).
std::size_t mix_to_loop(std::uint32_t value, std::size_t loops) {
  value ^= value >> 16;
  value *= kLoopHashMultiplier;
  value ^= value >> 16;
  return static_cast<std::size_t>(value % static_cast<std::uint32_t>(loops));
}

std::size_t descriptor_cap() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= 128) return 64;
  return static_cast<std::size_t>(limit.rlim_cur - 64);
}

}  // namespace

std::size_t loop_of(std::string_view client, std::size_t loops) {
  if (loops <= 1) return 0;
  std::string text(client);
  if (text.ends_with("/64")) text.resize(text.size() - 3);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return mix_to_loop(ntohl(v4.s_addr), loops);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::memcpy(&first, &v6.s6_addr[0], 4);
    std::memcpy(&second, &v6.s6_addr[4], 4);
    return mix_to_loop(ntohl(first) ^ ntohl(second), loops);
  }
  // No numeric address (not met on a socket): any loop, the same each time.
  std::uint32_t hash = 2166136261u;
  for (const char c : client) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return mix_to_loop(hash, loops);
}

ConnectionLoop::ConnectionLoop(std::vector<int> listen_fds, ConnectionLimits limits,
                               RequestHandler handler, RefusalAnswer refusal, StableMemory stable,
                               RequestLane lane)
    : state_(std::make_unique<State>()) {
  if (limits.loops == 0) limits.loops = default_loop_count(usable_cores());
  limits.loops = std::clamp<std::size_t>(limits.loops, 1, kMaxLoops);
  if (limits.max_connections == 0) limits.max_connections = descriptor_cap();
  state_->listen_fds = std::move(listen_fds);
  state_->limits = limits;
  state_->handler = std::move(handler);
  state_->refusal = std::move(refusal);
  state_->stable = std::move(stable);
  state_->lane = std::move(lane);
  state_->busy_answer = state_->refusal(Refusal::Busy, false);
  for (std::size_t i = 0; i < limits.loops; ++i) {
    state_->loops.push_back(std::make_unique<loop_parts::Loop>(*state_, i));
  }
  for (std::size_t i = 0; i < limits.loops; ++i) {
    loop_parts::Loop& loop = *state_->loops[i];
    loop.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    loop.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    loop.mailbox = std::make_shared<loop_parts::Mailbox>(loop.wake_fd);
    loop.listen_fd = state_->listen_fd_of(i);
    if (loop.accepts()) loop.spare_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (loop.epoll_fd < 0 || loop.wake_fd < 0) {
      for (const auto& made : state_->loops) {
        if (made->spare_fd >= 0) close(made->spare_fd);
        made->spare_fd = -1;
      }
      throw std::runtime_error("cannot set up the connection loop");
    }
  }
}

ConnectionLoop::ConnectionLoop(int listen_fd, ConnectionLimits limits, RequestHandler handler,
                               RefusalAnswer refusal, StableMemory stable)
    : ConnectionLoop(std::vector<int>{listen_fd}, std::move(limits), std::move(handler),
                     std::move(refusal), std::move(stable)) {}

ConnectionLoop::~ConnectionLoop() {
  stop();
  for (const int fd : state_->listen_fds) {
    if (fd >= 0) close(fd);
  }
  for (const auto& loop : state_->loops) {
    if (loop->spare_fd >= 0) close(loop->spare_fd);
    loop->spare_fd = -1;
  }
}

const ConnectionLimits& ConnectionLoop::limits() const {
  return state_->limits;
}

void ConnectionLoop::stop() {
  state_->stopping = true;
  for (loop_parts::JobQueue* queue : {&state_->queue, &state_->waiting_queue}) {
    {
      // Taken so that no worker misses the news between its look and its wait.
      const std::lock_guard lock(queue->mutex);
    }
    queue->ready.notify_all();
  }
  for (const auto& loop : state_->loops) loop->wake();
}

void ConnectionLoop::set_thread_setup(ThreadSetup setup) {
  state_->thread_setup = std::move(setup);
}

void ConnectionLoop::run() {
  State& state = *state_;
  if (state.stopping) return;
  for (const auto& loop : state.loops) {
    epoll_event event{};
    event.events = EPOLLIN;
    if (loop->accepts()) {
      event.data.u64 = kListenTag;
      epoll_ctl(loop->epoll_fd, EPOLL_CTL_ADD, loop->listen_fd, &event);
    }
    event.data.u64 = kWakeTag;
    epoll_ctl(loop->epoll_fd, EPOLL_CTL_ADD, loop->wake_fd, &event);
  }
  const auto set_up = [&state] {
    return state.thread_setup ? state.thread_setup() : std::shared_ptr<void>();
  };
  for (int i = 0; i < state.limits.workers; ++i) {
    state.workers.emplace_back([&state, set_up] {
      pthread_setname_np(pthread_self(), "worker");
      const std::shared_ptr<void> held = set_up();
      loop_parts::work(state, state.queue);
    });
  }
  for (int i = 0; i < state.limits.waiting_workers; ++i) {
    state.workers.emplace_back([&state] {
      pthread_setname_np(pthread_self(), "login worker");
      loop_parts::work(state, state.waiting_queue);
    });
  }
  // The first loop runs on the caller's thread, which keeps its name: the
  // main thread's name is the process's, which ps, pgrep and systemd show.
  // The others are named, so that a loop shows as such in top -H and the like.
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < state.loops.size(); ++i) {
    others.emplace_back([loop = state.loops[i].get(), i, set_up] {
      const std::string name = "loop " + std::to_string(i);
      pthread_setname_np(pthread_self(), name.c_str());
      const std::shared_ptr<void> held = set_up();
      loop->serve();
    });
  }
  {
    const std::shared_ptr<void> held = set_up();
    state.loops.front()->serve();
  }
  for (auto& thread : others) thread.join();

  // Stopping: no new connections, idle and half-read ones closed at once,
  // and those with a worker closed as the worker lets go of them (a worker
  // never waits for a client).
  for (int& fd : state.listen_fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (const auto& loop : state.loops) loop->listen_fd = -1;
  state.queue.ready.notify_all();
  state.waiting_queue.ready.notify_all();
  for (auto& thread : state.workers) thread.join();
  state.workers.clear();
  for (const auto& loop : state.loops) loop->close_all();
}

}  // namespace nuvelta::server
