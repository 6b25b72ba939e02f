#include "support/fake_service.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace nuvelta::testing {

namespace {

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> split_query(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> params;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    const std::size_t equals = part.find('=');
    if (equals == std::string::npos) {
      params.emplace_back(percent_decode(part), "");
    } else {
      params.emplace_back(percent_decode(part.substr(0, equals)),
                          percent_decode(part.substr(equals + 1)));
    }
    start = end + 1;
  }
  return params;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

FakeService::Request record(const httplib::Request& incoming) {
  FakeService::Request request;
  request.method = incoming.method;
  request.path = incoming.path;
  const std::size_t mark = incoming.target.find('?');
  if (mark != std::string::npos) request.raw_query = incoming.target.substr(mark + 1);
  request.query = split_query(request.raw_query);
  for (const auto& [name, value] : incoming.headers) request.headers.emplace_back(name, value);
  request.body = incoming.body;
  request.received = std::chrono::steady_clock::now();
  return request;
}

}  // namespace

std::string FakeService::Request::endpoint() const {
  return query_value("endpoint").value_or("");
}

std::optional<std::string> FakeService::Request::query_value(const std::string& name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> FakeService::Request::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

Json FakeService::Request::json_body() const {
  return Json::parse(body, nullptr, /*allow_exceptions=*/false);
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(1);
  auto api = [this](const httplib::Request& incoming, httplib::Response& response) {
    const Request request = record(incoming);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (api_in_flight_ > 0) ++api_overlaps_;
      ++api_in_flight_;
    }
    respond(request, reply_for(request), &response);
    std::lock_guard lock(mutex_);
    --api_in_flight_;
  };
  server_->Post("/api.php", api);
  server_->Get("/api.php", api);
  server_->Get(R"(/.*)", [this](const httplib::Request& incoming, httplib::Response& response) {
    const Request request = record(incoming);
    Reply reply;
    std::function<Reply(const Request&)> everything;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      everything = everything_;
    }
    if (everything) {
      respond(request, everything(request), &response);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      auto it = files_.find(request.path);
      if (it != files_.end()) {
        reply = it->second;
      } else {
        reply.status = 404;
        reply.content_type = "text/plain";
        reply.body = "not found";
      }
    }
    respond(request, reply, &response);
  });
  socket_t listening = INVALID_SOCKET;
  server_->set_socket_options([&listening](socket_t socket) {
    httplib::default_socket_options(socket);
    listening = socket;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The library queues only five connections waiting to be accepted; a burst
  // of parallel requests beyond that would wait for TCP retransmits (200 ms
  // and more), which no real web server makes its clients do.
  if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  stop();
}

void FakeService::stop() {
  release_stalls();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::root_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeService::base_url() const {
  return root_url() + "/api.php";
}

void FakeService::reply(const std::string& endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[endpoint] = std::move(reply);
}

void FakeService::reply_json(const std::string& endpoint, const Json& body, int status) {
  Reply scripted;
  scripted.status = status;
  scripted.body = body.dump();
  reply(endpoint, scripted);
}

void FakeService::queue(const std::string& endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[endpoint].push_back(std::move(reply));
}

void FakeService::queue_json(const std::string& endpoint, const Json& body, int status) {
  Reply scripted;
  scripted.status = status;
  scripted.body = body.dump();
  queue(endpoint, scripted);
}

void FakeService::handle(const std::string& endpoint,
                         std::function<Reply(const Request&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_[endpoint] = std::move(handler);
}

void FakeService::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(reply);
}

std::vector<FakeService::Request> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeService::Request> FakeService::requests_for(const std::string& endpoint) const {
  std::vector<Request> matching;
  for (const auto& request : requests()) {
    if (request.endpoint() == endpoint) matching.push_back(request);
  }
  return matching;
}

int FakeService::api_overlaps() const {
  std::lock_guard lock(mutex_);
  return api_overlaps_;
}

void FakeService::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeService::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    releasing_ = true;
  }
  released_.notify_all();
}

void FakeService::handle_everything(std::function<Reply(const Request&)> handler) {
  std::lock_guard lock(mutex_);
  everything_ = std::move(handler);
}

FakeService::Reply FakeService::reply_for(const Request& request) {
  std::function<Reply(const Request&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = everything_;
  }
  if (handler) return handler(request);
  {
    std::lock_guard lock(mutex_);
    const std::string endpoint = request.endpoint();
    auto queued = queued_.find(endpoint);
    if (queued != queued_.end() && !queued->second.empty()) {
      Reply next = queued->second.front();
      queued->second.pop_front();
      return next;
    }
    auto handled = handlers_.find(endpoint);
    if (handled != handlers_.end()) {
      handler = handled->second;
    } else {
      auto fixed = replies_.find(endpoint);
      if (fixed != replies_.end()) return fixed->second;
      Reply missing;
      missing.status = 404;
      missing.body = R"({"status": "error", "message": "no reply scripted"})";
      return missing;
    }
  }
  return handler(request);
}

void FakeService::respond(const Request& /*request*/, const Reply& reply, void* opaque) {
  auto& response = *static_cast<httplib::Response*>(opaque);
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, reply.delay, [this] { return releasing_; });
  }
  if (reply.stall == Stall::Silent) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, std::chrono::seconds(30), [this] { return releasing_; });
    response.status = 500;
    return;
  }
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.stall == Stall::HeadersOnly) {
    response.set_chunked_content_provider(
        reply.content_type, [this](std::size_t /*offset*/, httplib::DataSink& /*sink*/) {
          std::unique_lock lock(mutex_);
          released_.wait_for(lock, std::chrono::seconds(30), [this] { return releasing_; });
          return false;
        });
    return;
  }
  if (!reply.chunks.empty()) {
    response.set_chunked_content_provider(
        reply.content_type,
        [chunks = reply.chunks, pause = reply.chunk_pause, cut = reply.cut_short](
            std::size_t offset, httplib::DataSink& sink) mutable {
          std::size_t sent = 0;
          for (const auto& chunk : chunks) {
            if (offset > sent) {
              sent += chunk.size();
              continue;
            }
            std::this_thread::sleep_for(pause);
            sink.write(chunk.data(), chunk.size());
            sent += chunk.size();
          }
          if (cut) return false;  // ends the connection
          sink.done();
          return true;
        });
    return;
  }
  response.set_content(reply.body, reply.content_type);
}

SilentPort::SilentPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(fd_, 64);
  socklen_t length = sizeof(address);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
  ::close(fd_);
}

int SilentPort::pending() const {
  int count = 0;
  for (;;) {
    pollfd poller{fd_, POLLIN, 0};
    if (::poll(&poller, 1, 0) <= 0) break;
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) break;
    ::close(client);
    ++count;
  }
  return count;
}

Json empty_catalogue_page() {
  return Json::parse(R"({"status": "ok", "data": [], "pagination": {"current_page": 1,
      "total_pages": 1, "per_page": 5, "has_next_page": false}})");
}

}  // namespace nuvelta::testing
