#pragma once

// The connections of the service. A few loop threads (one per usable core,
// at most kMaxLoops) read requests from the connections and write out what a
// slow reader has not yet taken; each accepts its own clients on a
// listening socket of its own, the kernel choosing the socket by a hash of
// the client's address (loop_of), so that all connections of one client
// live on one loop and a flood on one loop keeps no newcomer of another
// waiting. Only a request that has arrived whole, head and body, is
// answered: quick ones that never wait (reads from memory or the database)
// by the loop itself, a few of one client a turn, so that a client with
// many connections is answered as often as one with a single one; the
// others by a worker (one pool for all loops, and one for requests that may
// wait long), in a line per client served in turn. A worker never waits for
// a client's socket: what does not fit into the socket at once goes back
// to the connection's loop, which writes it as the socket drains. So a
// slow, idle or absent client holds no worker. Every request has a
// deadline, kept-alive connections are bounded in requests and idle time,
// every open connection counts for its client address until it is closed
// (counted by the client's loop), and the connections are capped in all
// (one count shared by the loops): at the cap the connections of any loop
// that have sent nothing, then those done with, then the longest idle make
// room, never one in the middle of a request or an answer. stop() ends it
// all in well under two seconds whatever the clients do.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/request_head.h"

namespace nuvelta::server {

// One loop thread for this many cores, at least one and at most kMaxLoops:
// a loop answers the quick requests itself, so that each core has one.
inline constexpr unsigned kCoresPerLoop = 1;
inline constexpr std::size_t kMaxLoops = 8;

// What a loop answers itself of one client (address) in one turn, at most:
// this many requests, and no more once their answers have come to this many
// bytes (one answer, however large, always); the client's further requests
// wait for the next turn, after what has come from everyone else meanwhile.
inline constexpr int kLoopAnswersPerClient = 4;
inline constexpr std::size_t kLoopBytesPerClient = std::size_t{64} * 1024;

// Connections the first loop has accepted for other loops and they have not
// yet taken on, at most: beyond that it waits, so that accepting faster than
// the other loops take clients on (or turn them away) cannot run the
// descriptors out.
inline constexpr std::size_t kMaxHandedOn = 16;

// The loops on a machine with `cores` cores.
std::size_t default_loop_count(unsigned cores);

// Every limit of the connections, as the service is wired (the defaults) or
// as its options set them.
struct ConnectionLimits {
  // From the first byte of a request (or from the connection's start) until
  // its head and body are in.
  std::chrono::milliseconds request_deadline{10'000};
  // A kept-alive connection waits this long for its next request.
  std::chrono::milliseconds keep_alive_idle{5'000};
  int keep_alive_requests = 100;
  // Open connections at most; 0: as many as the descriptor limit allows
  // (less a reserve for the service's own files).
  std::size_t max_connections = 0;
  // Open connections from one client address at most (an IPv6 address
  // counts by its /64); a reverse proxy in front, whose connections all come
  // from one address, raises it.
  std::size_t connections_per_address = 64;
  // Client keys that the limit per address does not hold (trusted reverse
  // proxies, whose connections carry many clients).
  std::vector<std::string> unlimited_clients;
  int workers = 32;
  // Workers of their own for requests that may wait long (logins, which
  // queue for a password check); 0: none, such requests go to the others.
  int waiting_workers = 0;
  // Loop threads (0: default_loop_count() of the machine's cores; at most
  // kMaxLoops).
  std::size_t loops = 0;
  // A client that takes none of its answer for this long is dropped.
  std::chrono::milliseconds write_stall{10'000};
  // What the system may hold of answers on their way to one client (its
  // socket's send buffer; 0: as the system sizes it, up to megabytes).
  // The rest waits in the loop, as references to the files, not copies.
  int send_buffer_bytes = 64 * 1024;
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
  std::size_t loop = 0;  // which of the loops holds the connection
};

// Bytes on their way to a client: copies, and pieces of memory that stay put
// for as long as the loop runs (the media files), which are never copied.
class Output {
 public:
  void append_copy(const char* data, std::size_t size);
  void append_reference(const char* data, std::size_t size);
  bool empty() const { return segments_.empty(); }
  std::size_t size() const { return size_; }
  // The bytes held as copies.
  std::size_t copied() const { return copied_; }

  enum class Sent { All, Blocked, Failed };
  // Sends what the socket takes now, without waiting; `progress` is set
  // when any byte went out.
  Sent send_to(int fd, bool& progress);

 private:
  struct Segment {
    std::string copy;  // empty for a reference
    const char* data = nullptr;
    std::size_t size = 0;
  };
  std::deque<Segment> segments_;
  std::size_t first_offset_ = 0;  // of segments_.front() already sent
  std::size_t size_ = 0;
  std::size_t copied_ = 0;
};

// Says whether a piece of memory stays put and unchanged while the loop
// runs, and so may be sent by reference.
using StableMemory = std::function<bool(const char* data, std::size_t size)>;

// Where a worker writes its answer: collected in memory (bounded), never
// waiting for the client; the loop sends it.
namespace loop_parts {
struct Mailbox;
}

class AnswerWriter;

// An answer that a request's handler leaves for later (AnswerWriter::later):
// the connection waits for it, holding no thread.
class LaterAnswer {
 public:
  // Writes the whole answer, as a handler does, and says whether the
  // connection may carry another request.
  using Write = std::function<bool(AnswerWriter&)>;

  // From any thread, once: `write` runs soon on the loop that holds the
  // connection. Once the loops have stopped, nothing happens.
  void answer(Write write);

 private:
  friend class AnswerWriter;
  LaterAnswer(std::shared_ptr<loop_parts::Mailbox> mailbox, std::uint64_t connection)
      : mailbox_(std::move(mailbox)), connection_(connection) {}

  std::shared_ptr<loop_parts::Mailbox> mailbox_;
  std::uint64_t connection_;
};

class AnswerWriter {
 public:
  // Answers larger than this (in copied bytes) fail.
  static constexpr std::size_t kMaxCopied = std::size_t{8} << 20;

  // `mailbox` and `connection`: where a later answer goes (none: the
  // answer cannot wait).
  AnswerWriter(int fd, const StableMemory& stable,
               std::shared_ptr<loop_parts::Mailbox> mailbox = {}, std::uint64_t connection = 0);
  // False once the answer has grown past kMaxCopied.
  bool write(const char* data, std::size_t size);
  bool ok() const { return ok_; }
  int socket() const { return fd_; }
  Output& output() { return output_; }

  // The answer comes later, through what this gives (once at most); what
  // the handler returns is then of no account. Nothing when the answer
  // cannot wait.
  std::shared_ptr<LaterAnswer> later();
  bool answers_later() const { return later_; }

 private:
  int fd_;
  const StableMemory& stable_;
  std::shared_ptr<loop_parts::Mailbox> mailbox_;
  std::uint64_t connection_;
  Output output_;
  bool ok_ = true;
  bool later_ = false;
};

// Answers one request on a worker or its loop; true when the connection
// may carry another request.
using RequestHandler = std::function<bool(const IncomingRequest&, AnswerWriter&)>;
// Where a request that has arrived whole is answered: by the loop that
// holds its connection (quick answers that never wait: from memory or from
// reads of the database), by a worker, or by a worker of those for
// requests that may wait long (logins, which queue for a password check).
enum class Lane { Loop, Workers, Waiting };
// The lane of a request, by its request line.
using RequestLane = std::function<Lane(std::string_view request_line)>;

// The multiplier of the hash that steers a client to its loop (see loop_of).
inline constexpr std::uint32_t kLoopHashMultiplier = 0x45d9f3b;
// The whole HTTP answer (with Connection: close) to a request refused before
// it reached a worker; `api` when the request line names api.php.
using RefusalAnswer = std::function<std::string(Refusal, bool api)>;

// The key under which connections of one client are counted: the IPv4
// address, or the first 64 bits of an IPv6 one (an IPv4-mapped IPv6 address
// counts as the IPv4 one). Empty when `ip` is no numeric address.
std::string client_key(std::string_view ip);

// The loop (of `loops`) that holds the connections of the client with this
// key: a hash of the first 32 bits of its IPv4 address, or of the first 64
// of its IPv6 one, the same that the kernel's steering program computes
// (open_listener), and the same in every run.
std::size_t loop_of(std::string_view client, std::size_t loops);

class ConnectionLoop {
 public:
  // Takes over `listen_fds`, bound and listening sockets: one per loop (a
  // group whose steering program sends each client to its loop's socket),
  // or one that the first loop accepts on for all.
  ConnectionLoop(std::vector<int> listen_fds, ConnectionLimits limits, RequestHandler handler,
                 RefusalAnswer refusal, StableMemory stable = {}, RequestLane lane = {});
  ConnectionLoop(int listen_fd, ConnectionLimits limits, RequestHandler handler,
                 RefusalAnswer refusal, StableMemory stable = {});
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Runs at the start of each loop thread and of each worker (not those for
  // requests that may wait), and what it gives is held until the thread
  // ends: a database connection of the thread's own, say. Before run().
  using ThreadSetup = std::function<std::shared_ptr<void>()>;
  void set_thread_setup(ThreadSetup setup);

  // Serves until stop(); every connection is closed when it returns.
  void run();
  // Safe from any thread, also before run().
  void stop();

  // As given, with the number of loops settled.
  const ConnectionLimits& limits() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nuvelta::server
