#include "core/http_service.h"

#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>

#include "core/api.h"
#include "core/byte_range.h"
#include "core/connection_loop.h"
#include "core/crypto.h"
#include "core/listener.h"
#include "core/machine.h"
#include "core/media_library.h"
#include "core/messages.h"
#include "core/store.h"

namespace nuvelta::server {

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
// Files go out in pieces of this size, straight from memory.
constexpr std::size_t kFileChunk = std::size_t{64} * 1024;
// Descriptors kept back, beyond those open when the connection cap is
// sized (the database pool, the password checkers' pipes), for what the
// service may still open: SQLite's temporary files, a password checker
// started anew, the connection loop's own.
constexpr rlim_t kReservedDescriptors = 64;

void send_json(httplib::Response& response, const Json& reply) {
  response.status = 200;
  response.set_header("Cache-Control", "no-store");
  response.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace),
                       std::string(kJsonType));
}

ApiCall to_api_call(const httplib::Request& request, QueryValues query,
                    const std::vector<std::string>& trusted_proxies) {
  ApiCall call;
  call.query = std::move(query);
  call.body = request.body;
  if (request.has_header("Authorization")) {
    call.authorization = request.get_header_value("Authorization");
  }
  // Counted per address, an IPv6 one by its /64; behind a trusted proxy,
  // the address it names.
  std::string client = request.remote_addr;
  if (!trusted_proxies.empty()) {
    std::string forwarded;
    const std::size_t count = request.get_header_value_count("X-Forwarded-For");
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) forwarded += ',';
      forwarded += request.get_header_value("X-Forwarded-For", i);
    }
    client = forwarded_client(client, forwarded, trusted_proxies);
  }
  call.client_address = client_key(client);
  if (call.client_address.empty()) call.client_address = client;
  return call;
}

int worker_count(int requested) {
  if (requested > 0) return requested;
  return std::clamp(kWorkersPerCore * static_cast<int>(usable_cores()),
                    kMinWorkers, kMaxWorkers);
}

// The descriptors this process has open now.
rlim_t open_descriptors() {
  std::error_code error;
  rlim_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count > 0 ? count - 1 : 0;  // less the one reading the folder
}

// As many connections as the descriptor limit allows, less those open
// already (the database pool holds two for each of its connections), up to
// `wanted` (0: no more than that); the soft limit is raised to the hard one
// first.
std::size_t connection_cap(std::size_t wanted) {
  if (wanted == 0) wanted = std::numeric_limits<std::size_t>::max();
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<std::size_t>(wanted, 256);
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlim_t taken = open_descriptors() + kReservedDescriptors;
  const rlim_t usable = limit.rlim_cur > taken + 1 ? limit.rlim_cur - taken : 1;
  return static_cast<std::size_t>(std::min<rlim_t>(usable, static_cast<rlim_t>(wanted)));
}

}  // namespace

Lane request_lane(std::string_view request_line, const MediaLibrary& media) {
  const std::size_t space = request_line.find(' ');
  if (space == std::string_view::npos) return Lane::Workers;
  const std::string_view method = request_line.substr(0, space);
  std::string_view target = request_line.substr(space + 1);
  target = target.substr(0, target.find(' '));
  const std::string path = target_path(target);
  if (method == "GET" || method == "HEAD") {
    return path.starts_with('/') && media.find(std::string_view(path).substr(1)) != nullptr
               ? Lane::Loop
               : Lane::Workers;
  }
  if (method != "POST" || path != kApiPath) return Lane::Workers;
  const std::optional<QueryValues> query = parse_query(target);
  if (!query) return Lane::Workers;
  const auto endpoint = query->find("endpoint");
  if (endpoint == query->end()) return Lane::Workers;
  if (endpoint->second == "login") return Lane::Waiting;
  // A catalogue page waits for its views without holding the loop (its
  // answer comes later).
  if (endpoint->second == "profile" || endpoint->second == "get_hot" ||
      endpoint->second == "movies") {
    return Lane::Loop;
  }
  return Lane::Workers;
}

namespace {

std::string_view refusal_message(Refusal why) {
  switch (why) {
    case Refusal::UriTooLong: return messages::kUriTooLong;
    case Refusal::HeadTooLarge: return messages::kHeadTooLarge;
    case Refusal::EncodedBody: return messages::kEncodedBody;
    case Refusal::ChunkedBody:
    case Refusal::LengthRequired: return messages::kLengthRequired;
    case Refusal::BodyTooLarge: return messages::kBodyTooLarge;
    case Refusal::Timeout: return messages::kTooSlow;
    case Refusal::Busy: return messages::kBusy;
    case Refusal::None:
    case Refusal::MalformedHeader:
    case Refusal::BadRequest: break;
  }
  return messages::kBadRequest;
}

std::pair<int, std::string_view> refusal_status(Refusal why) {
  switch (why) {
    case Refusal::UriTooLong: return {414, "URI Too Long"};
    case Refusal::HeadTooLarge: return {431, "Request Header Fields Too Large"};
    case Refusal::EncodedBody: return {415, "Unsupported Media Type"};
    case Refusal::ChunkedBody:
    case Refusal::LengthRequired: return {411, "Length Required"};
    case Refusal::BodyTooLarge: return {413, "Content Too Large"};
    case Refusal::Timeout: return {408, "Request Timeout"};
    case Refusal::Busy: return {503, "Service Unavailable"};
    case Refusal::None:
    case Refusal::MalformedHeader:
    case Refusal::BadRequest: break;
  }
  return {400, "Bad Request"};
}

// The whole answer to a request refused before it was read: api.php gets its
// ordinary refusal, anything else the HTTP status.
std::string refusal_answer(Refusal why, bool api) {
  std::string status_line = "HTTP/1.1 200 OK";
  std::string type(kJsonType);
  std::string body;
  std::string extra = "Cache-Control: no-store\r\n";
  if (api && why == Refusal::MalformedHeader) {
    // Refused with 400 on every path; api.php still says why in its form.
    status_line = "HTTP/1.1 400 Bad Request";
    body = error_reply(refusal_message(why)).dump(-1, ' ', false);
  } else if (api && why != Refusal::Busy) {
    body = error_reply(refusal_message(why)).dump(-1, ' ', false);
  } else {
    const auto [code, reason] = refusal_status(why);
    status_line = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason);
    type = "text/plain; charset=utf-8";
    body = std::string(reason) + "\n";
    if (why == Refusal::Busy) extra += "Retry-After: 1\r\n";
  }
  return status_line + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
}

// The first value of a header in a head that the connection loop forwarded
// (whose values have every '%' written "%25"), as it was sent; all values
// of the name joined by commas when `all`.
std::optional<std::string> header_value(std::string_view head, std::string_view name,
                                        bool all = false) {
  std::optional<std::string> found;
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    at = end;
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon && same; ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      same = lower(line[i]) == lower(name[i]);
    }
    if (!same) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      text += value[i];
      if (value[i] == '%' && value.substr(i, 3) == "%25") i += 2;
    }
    if (!found) {
      found = std::move(text);
      if (!all) return found;
    } else {
      *found += ",";
      *found += text;
    }
  }
  return found;
}

// Answers a POST to api.php straight from the request's bytes: its query,
// the headers it reads and its body, as the library would give them. False
// for any other request, which the library answers.
bool answer_api(const IncomingRequest& request, AnswerWriter& out, ApiService& api,
                const std::vector<std::string>& proxies, const std::string& keep_alive,
                bool& keep) {
  const std::string_view bytes = request.bytes;
  if (!bytes.starts_with("POST ")) return false;
  const std::size_t line_end = bytes.find("\r\n");
  const std::size_t head_end = bytes.find("\r\n\r\n");
  if (line_end == std::string_view::npos || head_end == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(0, line_end);
  const std::size_t space = line.rfind(' ');
  const std::string_view target = line.substr(5, space - 5);
  if (target_path(target) != kApiPath) return false;
  const std::string_view head = bytes.substr(0, head_end + 2);
  const std::string_view version = line.substr(space + 1);

  // The client ends the connection: "Connection: close", or HTTP/1.0
  // without keep-alive.
  bool closes = request.last;
  if (const std::optional<std::string> connection = header_value(head, "Connection", true)) {
    std::string lowered = *connection;
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    closes = closes || lowered.find("close") != std::string::npos ||
             (version == "HTTP/1.0" && lowered.find("keep-alive") == std::string::npos);
  } else if (version == "HTTP/1.0") {
    closes = true;
  }
  // The whole answer to a reply; whether the connection carries on.
  const std::string* keep_alive_header = &keep_alive;
  const auto frame = [closes, keep_alive_header](const Json& reply, AnswerWriter& writer) {
    const std::string body = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string answer;
    answer.reserve(body.size() + 256);
    answer += "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\n";
    if (closes) answer += "Connection: close\r\n";
    answer += "Content-Length: ";
    answer += std::to_string(body.size());
    answer += "\r\nContent-Type: ";
    answer += kJsonType;
    answer += "\r\n";
    if (!closes) answer += *keep_alive_header;
    answer += "X-Content-Type-Options: nosniff\r\n\r\n";
    answer += body;
    return writer.write(answer.data(), answer.size()) && !closes;
  };

  std::optional<Json> reply;
  if (!declares_json(header_value(head, "Content-Type").value_or(""))) {
    reply = error_reply(messages::kNotJson);
  } else if (std::optional<QueryValues> query = parse_query(target); !query) {
    reply = error_reply(messages::kBadQuery);
  } else {
    ApiCall call;
    call.query = std::move(*query);
    call.body = std::string(bytes.substr(head_end + 4));
    call.authorization = header_value(head, "Authorization");
    std::string client = request.peer.remote_ip;
    if (!proxies.empty()) {
      client = forwarded_client(client, header_value(head, "X-Forwarded-For", true).value_or(""),
                                proxies);
    }
    call.client_address = client_key(client);
    if (call.client_address.empty()) call.client_address = client;
    // A reply that comes later is written on the connection's loop.
    reply = api.handle(call, [&out, frame]() -> ApiService::Deliver {
      const std::shared_ptr<LaterAnswer> answer = out.later();
      if (!answer) return {};
      return [answer, frame](ApiService::ReplyMaker make) {
        answer->answer([make = std::move(make), frame](AnswerWriter& writer) {
          Json made;
          try {
            made = make();
          } catch (...) {
            made = error_reply(messages::kInternal);
          }
          return frame(made, writer);
        });
      };
    });
  }
  keep = reply && frame(*reply, out);
  return true;
}

// Answers a GET or HEAD of one of the files straight from the request's
// bytes, as the library answers it (the same headers, in its order, and its
// reading of Connection), the file's bytes sent from where they lie. False
// for any other request, which the library answers.
bool answer_file(const IncomingRequest& request, AnswerWriter& out, const MediaLibrary& media,
                 const std::string& keep_alive, bool& keep) {
  const std::string_view bytes = request.bytes;
  const bool head_only = bytes.starts_with("HEAD ");
  if (!head_only && !bytes.starts_with("GET ")) return false;
  const std::size_t line_end = bytes.find("\r\n");
  const std::size_t head_end = bytes.find("\r\n\r\n");
  if (line_end == std::string_view::npos || head_end == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(0, line_end);
  const std::size_t target_start = line.find(' ') + 1;
  const std::size_t space = line.rfind(' ');
  const std::string path = target_path(line.substr(target_start, space - target_start));
  const MediaFile* file =
      path.starts_with('/') ? media.find(std::string_view(path).substr(1)) : nullptr;
  if (file == nullptr) return false;
  const std::string_view head = bytes.substr(0, head_end + 2);
  const std::string_view version = line.substr(space + 1);

  // As the library reads it: "close" ends the connection (and says so), and
  // HTTP/1.0 does unless it asks for "Keep-Alive".
  const std::optional<std::string> connection = header_value(head, "Connection");
  const bool says_close = request.last || connection == "close";
  const bool closes = says_close || (version == "HTTP/1.0" && connection != "Keep-Alive");
  const std::size_t size = file->bytes.size();
  const RangeAnswer range = answer_range(header_value(head, "Range"), size);
  std::string answer;
  answer.reserve(320);
  std::size_t first = 0;
  std::size_t length = size;
  std::string_view type = file->content_type;
  std::string_view refusal;
  std::string content_range;
  switch (range.kind) {
    case RangeAnswer::Kind::Whole: answer += "HTTP/1.1 200 OK\r\n"; break;
    case RangeAnswer::Kind::Part:
      answer += "HTTP/1.1 206 Partial Content\r\n";
      first = range.first;
      length = range.length;
      content_range = "bytes " + std::to_string(first) + "-" +
                      std::to_string(first + length - 1) + "/" + std::to_string(size);
      break;
    case RangeAnswer::Kind::Unsatisfiable:
      answer += "HTTP/1.1 416 Range Not Satisfiable\r\n";
      refusal = "Range Not Satisfiable\n";
      length = refusal.size();
      type = "text/plain; charset=utf-8";
      content_range = "bytes */" + std::to_string(size);
      break;
  }
  answer += "Accept-Ranges: bytes\r\nCache-Control: public, max-age=3600\r\n";
  if (says_close) answer += "Connection: close\r\n";
  answer += "Content-Length: ";
  answer += std::to_string(length);
  answer += "\r\n";
  if (!content_range.empty()) {
    answer += "Content-Range: ";
    answer += content_range;
    answer += "\r\n";
  }
  answer += "Content-Type: ";
  answer += type;
  answer += "\r\n";
  if (!says_close) answer += keep_alive;
  answer += "X-Content-Type-Options: nosniff\r\n\r\n";
  if (!head_only) answer += refusal;
  bool written = out.write(answer.data(), answer.size());
  // The file's bytes go out from where they lie.
  if (!head_only && refusal.empty()) {
    written = written && out.write(file->bytes.data() + first, length);
  }
  keep = written && !closes;
  return true;
}

}  // namespace

// A named namespace, not an anonymous one: the library's server is a member
// of HttpService::Parts, which the header declares.
namespace service_parts {

// httplib parses and routes, and writes the answers; the connections are
// ours (ConnectionLoop), so requests come in whole through this stream.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(const IncomingRequest& request, AnswerWriter& out) : request_(request), out_(out) {}

  bool is_readable() const override { return position_ < request_.bytes.size(); }
  bool is_writable() const override { return out_.ok(); }

  ssize_t read(char* ptr, size_t size) override {
    const std::size_t count = std::min(size, request_.bytes.size() - position_);
    std::memcpy(ptr, request_.bytes.data() + position_, count);
    position_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    return out_.write(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = request_.peer.remote_ip;
    port = request_.peer.remote_port;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = request_.peer.local_ip;
    port = request_.peer.local_port;
  }

  socket_t socket() const override { return out_.socket(); }

 private:
  const IncomingRequest& request_;
  AnswerWriter& out_;
  std::size_t position_ = 0;
};

class LibraryServer : public httplib::Server {
 public:
  // Answers one whole request; false when the answer could not be written.
  // `closed` is set when the client asked for the connection to end.
  bool answer(httplib::Stream& stream, bool last, bool& closed) {
    return process_request(stream, last, closed, [](httplib::Request& request) {
      // Ranges are served by our own handler: the library's would build an
      // answer of many ranges in memory.
      request.ranges.clear();
    });
  }

  // The library streams file answers only while it believes it listens.
  void set_serving(bool serving) { svr_sock_ = serving ? 0 : INVALID_SOCKET; }
};

}  // namespace service_parts

namespace {

void serve_file(const httplib::Request& request, httplib::Response& response,
                const MediaFile& file) {
  const std::size_t size = file.bytes.size();
  std::optional<std::string> range;
  if (request.has_header("Range")) range = request.get_header_value("Range");
  const RangeAnswer answer = answer_range(range, size);
  response.set_header("Accept-Ranges", "bytes");
  response.set_header("Cache-Control", "public, max-age=3600");
  if (answer.kind == RangeAnswer::Kind::Unsatisfiable) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    response.set_content("Range Not Satisfiable\n", "text/plain; charset=utf-8");
    return;
  }
  std::size_t first = 0;
  std::size_t length = size;
  response.status = 200;
  if (answer.kind == RangeAnswer::Kind::Part) {
    first = answer.first;
    length = answer.length;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                             std::to_string(first + length - 1) + "/" +
                                             std::to_string(size));
  }
  const std::string* bytes = &file.bytes;
  response.set_content_provider(
      length, file.content_type,
      [bytes, first](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
        return sink.write(bytes->data() + first + offset, std::min(remaining, kFileChunk));
      });
}

// A folder the service must write in: it exists (or, for the default
// place, is created) and this user may create files in it.
void check_writable_folder(const std::filesystem::path& folder, bool create) {
  std::error_code error;
  if (create) std::filesystem::create_directories(folder, error);
  if (error) {
    throw std::runtime_error("cannot create the database folder " + folder.string() + ": " +
                             error.message());
  }
  if (!std::filesystem::is_directory(folder, error)) {
    throw std::runtime_error("the database folder " + folder.string() + " does not exist (" +
                             std::strerror(ENOENT) + ")");
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw std::runtime_error("cannot write in the database folder " + folder.string() + ": " +
                             std::strerror(errno));
  }
}

}  // namespace

struct HttpService::Parts {
  std::unique_ptr<PasswordCheckers> checkers;
  std::unique_ptr<Store> store;
  std::unique_ptr<ApiService> api;
  MediaLibrary media;
  service_parts::LibraryServer server;
  std::unique_ptr<ConnectionLoop> loop;
  std::string origin;
  int port = 0;
  std::vector<std::string> trusted_proxies;  // canonical addresses
};

HttpService::HttpService(const ServerOptions& options, const std::filesystem::path& database,
                         std::ostream& log)
    : parts_(std::make_unique<Parts>()) {
  init_crypto();
  ConnectionLimits limits = options.connections;
  limits.workers = worker_count(options.threads);
  if (limits.loops == 0) limits.loops = default_loop_count(usable_cores());
  // The port first: a server that cannot listen leaves nothing behind. One
  // listening socket per loop, each taking the connections of its clients.
  Listener listener = open_listener(options.host, options.port, limits.loops);
  if (listener.fds.empty()) throw std::runtime_error(listener.error);
  // Closed unless the connection loop takes them over.
  std::unique_ptr<std::vector<int>, void (*)(std::vector<int>*)> listening(
      &listener.fds, [](std::vector<int>* fds) {
        for (const int fd : *fds) close(fd);
      });
  parts_->port = listener.port;
  service_parts::LibraryServer& server = parts_->server;

  std::error_code error;
  if (!std::filesystem::is_directory(options.media_dir, error)) {
    throw std::runtime_error("the media folder " + options.media_dir.string() +
                             " does not exist or is no folder (" + std::strerror(ENOENT) + ")");
  }
  const std::filesystem::path folder =
      database.has_parent_path() ? database.parent_path() : std::filesystem::path(".");
  check_writable_folder(folder, !options.db.has_value());
  if (std::filesystem::exists(database, error) && access(database.c_str(), R_OK | W_OK) != 0) {
    throw std::runtime_error("cannot write the database file " + database.string() + ": " +
                             std::strerror(errno));
  }
  const int password_checks =
      options.password_checks > 0 ? options.password_checks : default_password_slots();
  parts_->checkers = std::make_unique<PasswordCheckers>(password_checks);
  limits.waiting_workers = ApiService::login_workers(password_checks);
  parts_->store = std::make_unique<Store>(database);
  // One for each worker and loop, which keep theirs.
  parts_->store->reserve_connections(static_cast<std::size_t>(limits.workers) + limits.loops + 1);
  parts_->store->set_limits(StoreLimits{options.accounts.sessions_per_account,
                                        options.accounts.reset_lifetime,
                                        options.accounts.max_password_resets});
  log << "nuvelta_server: database " << database.string() << '\n';

  const bool created = parts_->store->ensure_account(
      options.demo_user, options.demo_email,
      [&] { return parts_->checkers->hash(0, options.demo_password); }, options.demo_credits);
  // A password read from a file stays there: it is not written to the log.
  const std::string password = options.demo_password_file
                                   ? "in " + options.demo_password_file->string()
                                   : "\"" + options.demo_password + "\"";
  if (created) {
    log << "nuvelta_server: created the demo account\n";
    log << "nuvelta_server: demo account: user \"" << options.demo_user << "\" (e-mail \""
        << options.demo_email << "\"), password " << password << ", starting balance "
        << options.demo_credits << " points\n";
  } else if (const std::optional<LoginRow> stored = parts_->store->find_login(options.demo_user)) {
    // What is stored, not what the flags would have made: the balance as
    // it stands, the password only when it is still the one given.
    const bool same_password =
        parts_->checkers->verify(0, stored->password_hash, options.demo_password);
    log << "nuvelta_server: the demo account exists already; its password and balance are as "
           "stored\n";
    log << "nuvelta_server: demo account: user \"" << stored->user.username << "\" (e-mail \""
        << parts_->store->email_of(stored->user.id) << "\"), password "
        << (same_password ? password : std::string("as set before (not the one given)"))
        << ", balance " << stored->user.credits << " points\n";
  } else {
    log << "nuvelta_server: another account has the demo account's e-mail \"" << options.demo_email
        << "\"; no demo account was created\n";
  }

  parts_->media = MediaLibrary::load(options.media_dir);
  if (!parts_->media.missing().empty()) {
    log << "nuvelta_server: " << parts_->media.missing().size() << " media file(s) missing under "
        << options.media_dir.string() << " (first: " << parts_->media.missing().front()
        << "); they will answer 404\n";
  }
  // Sized once the database pool and the password checkers hold theirs.
  limits.max_connections = connection_cap(limits.max_connections);
  log << "nuvelta_server: " << limits.workers << " workers (and " << limits.waiting_workers
      << " for logins), " << limits.loops << " connection loops"
      << (listener.steered || limits.loops == 1 ? "" : " (not steered by address)")
      << ", up to " << limits.max_connections << " connections, " << password_checks
      << " password checks at a time\n";
  log << "nuvelta_server: limits: " << limits.connections_per_address
      << " connections per address, a request within " << limits.request_deadline.count()
      << " ms, kept alive " << limits.keep_alive_idle.count() << " ms idle and "
      << limits.keep_alive_requests << " requests, a stalled answer dropped after "
      << limits.write_stall.count() << " ms, " << limits.send_buffer_bytes
      << " bytes buffered per client\n";
  parts_->origin = public_origin(options.host, parts_->port);

  ApiSettings settings;
  settings.token_lifetime = std::chrono::seconds(options.token_lifetime_seconds);
  settings.members_only_catalogue = options.members_only_catalogue;
  settings.origin = parts_->origin;
  settings.clip_path = clip_url_path();
  settings.accounts = options.accounts;
  settings.password_slots = password_checks;
  parts_->api =
      std::make_unique<ApiService>(*parts_->store, *parts_->checkers, std::move(settings));

  // The Keep-Alive header the library writes tells our limits.
  server.set_keep_alive_max_count(static_cast<std::size_t>(limits.keep_alive_requests));
  // (in whole seconds, at least one).
  server.set_keep_alive_timeout(std::max<time_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(limits.keep_alive_idle).count()));
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});

  ApiService& api = *parts_->api;
  const MediaLibrary& media = parts_->media;
  // Routes match whole paths exactly: api.php takes POST and answers every
  // other method with a refusal; the files answer GET and HEAD.
  server.set_pre_routing_handler(
      [&media](const httplib::Request& request, httplib::Response& response) {
        if (request.path == kApiPath) {
          if (request.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
          send_json(response, error_reply(messages::kUsePost));
          return httplib::Server::HandlerResponse::Handled;
        }
        const MediaFile* file = request.path.starts_with('/')
                                    ? media.find(std::string_view(request.path).substr(1))
                                    : nullptr;
        if (file != nullptr && (request.method == "GET" || request.method == "HEAD")) {
          serve_file(request, response, *file);
        } else {
          response.status = 404;
          response.set_content("Not found\n", "text/plain; charset=utf-8");
        }
        return httplib::Server::HandlerResponse::Handled;
      });
  std::vector<std::string> trusted;
  for (const std::string& proxy : options.trusted_proxies) {
    trusted.push_back(canonical_address(proxy));
    // Its connections carry many clients: no limit of one address.
    limits.unlimited_clients.push_back(client_key(proxy));
  }
  parts_->trusted_proxies = std::move(trusted);
  const std::vector<std::string>& proxies = parts_->trusted_proxies;
  server.Post(R"(/api\.php)", [&api, &proxies](const httplib::Request& request,
                                              httplib::Response& response) {
    if (!declares_json(request.get_header_value("Content-Type"))) {
      send_json(response, error_reply(messages::kNotJson));
      return;
    }
    // The query as sent, parsed strictly (not as the library splits it).
    std::optional<QueryValues> query = parse_query(request.target);
    if (!query) {
      send_json(response, error_reply(messages::kBadQuery));
      return;
    }
    send_json(response, api.handle(to_api_call(request, std::move(*query), proxies)));
  });

  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& request, httplib::Response& response) {
        // The client shows nothing useful for an HTTP error, so api.php
        // answers even requests httplib refuses with an ordinary refusal.
        if (request.path == kApiPath) {
          send_json(response, error_reply(response.status == 413 ? messages::kBodyTooLarge
                                                                 : messages::kBadRequest));
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, const std::exception_ptr&) {
        if (request.path == kApiPath) {
          send_json(response, error_reply(messages::kInternal));
        } else {
          response.status = 500;
        }
      });

  // Last: from here on the loop owns the listening socket.
  const MediaLibrary* files = &parts_->media;
  const std::string keep_alive =
      "Keep-Alive: timeout=" +
      std::to_string(std::max<std::int64_t>(
          1, std::chrono::duration_cast<std::chrono::seconds>(limits.keep_alive_idle).count())) +
      ", max=" + std::to_string(limits.keep_alive_requests) + "\r\n";
  parts_->loop = std::make_unique<ConnectionLoop>(
      listener.fds, limits,
      [&server, &api, &proxies, &media, keep_alive](const IncomingRequest& request,
                                                    AnswerWriter& out) {
        // api.php's own requests and the files are answered here, without
        // the library.
        bool keep = false;
        if (answer_api(request, out, api, proxies, keep_alive, keep)) return keep;
        if (answer_file(request, out, media, keep_alive, keep)) return keep;
        service_parts::RequestStream stream(request, out);
        bool closed = false;
        const bool answered = server.answer(stream, request.last, closed);
        return answered && !closed && !request.last;
      },
      refusal_answer,
      // The media files are sent from where they lie, never copied.
      [files](const char* data, std::size_t size) { return files->holds(data, size); },
      [files](std::string_view request_line) { return request_lane(request_line, *files); });
  Store* store = parts_->store.get();
  parts_->loop->set_thread_setup(
      [store] { return std::make_shared<Store::ThreadConnection>(*store); });
  listening.release();
}

HttpService::~HttpService() {
  stop();
}

int HttpService::port() const {
  return parts_->port;
}

std::string HttpService::api_url() const {
  return parts_->origin + std::string(kApiPath);
}

bool HttpService::run() {
  parts_->server.set_serving(true);
  parts_->loop->run();
  parts_->server.set_serving(false);
  return true;
}

void HttpService::stop() {
  parts_->server.set_serving(false);
  if (parts_->api) parts_->api->shut_down();
  parts_->loop->stop();
}

}  // namespace nuvelta::server
