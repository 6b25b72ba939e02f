#include "core/http_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/api.h"
#include "core/crypto.h"
#include "core/media_library.h"
#include "core/messages.h"
#include "core/store.h"

namespace nuvelta::server {

namespace {

// Request bodies of api.php are a few small members; anything bigger is refused
// before it is read.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kBodyTooLarge = "Żądanie jest za duże.";
constexpr std::string_view kBadRequest = "Nieprawidłowe żądanie.";

ApiCall to_api_call(const httplib::Request& request) {
  ApiCall call;
  for (const auto& [name, value] : request.params) call.query.emplace(name, value);
  call.body = request.body;
  if (request.has_header("Authorization")) {
    call.authorization = request.get_header_value("Authorization");
  }
  return call;
}

void send_json(httplib::Response& response, const Json& reply) {
  response.status = 200;
  response.set_header("Cache-Control", "no-store");
  response.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace),
                       std::string(kJsonType));
}

int worker_count(int requested) {
  if (requested > 0) return requested;
  return std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
}

// httplib listens with a backlog of 5, which a burst of clients overflows:
// the kernel then drops connections that clients already count as open.
class Server : public httplib::Server {
 public:
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

struct HttpService::Parts {
  std::unique_ptr<Store> store;
  std::unique_ptr<ApiService> api;
  MediaLibrary media;
  Server server;
  std::string origin;
  int port = 0;
  std::atomic<bool> stop_requested = false;
};

HttpService::HttpService(const ServerOptions& options, const std::filesystem::path& database,
                         std::ostream& log)
    : parts_(std::make_unique<Parts>()) {
  init_crypto();
  if (database.has_parent_path()) std::filesystem::create_directories(database.parent_path());
  parts_->store = std::make_unique<Store>(database);
  log << "nuvelta_server: database " << database.string() << '\n';

  if (parts_->store->ensure_account(
          options.demo_user, options.demo_email,
          [&] { return hash_password(options.demo_password); }, options.demo_credits)) {
    log << "nuvelta_server: created the demo account\n";
  } else {
    log << "nuvelta_server: the demo account (or its e-mail) exists already; its password and "
           "balance are as stored\n";
  }
  log << "nuvelta_server: demo account: user \"" << options.demo_user << "\" (e-mail \""
      << options.demo_email << "\"), password \"" << options.demo_password
      << "\", starting balance " << options.demo_credits << " points\n";

  parts_->media = MediaLibrary::load(options.media_dir);
  if (!parts_->media.missing().empty()) {
    log << "nuvelta_server: " << parts_->media.missing().size() << " media file(s) missing under "
        << options.media_dir.string() << " (first: " << parts_->media.missing().front()
        << "); they will answer 404\n";
  }

  Server& server = parts_->server;
  const int workers = worker_count(options.threads);
  // httplib owns and deletes the queue it gets from here.
  server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, which would let a
  // second server share the port silently.
  server.set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);

  if (options.port == 0) {
    parts_->port = server.bind_to_any_port(options.host);
    if (parts_->port < 0) throw std::runtime_error("cannot listen on " + options.host);
  } else {
    if (!server.bind_to_port(options.host, options.port)) {
      throw std::runtime_error("cannot listen on " + options.host + ":" +
                               std::to_string(options.port));
    }
    parts_->port = options.port;
  }
  server.widen_backlog();
  parts_->origin = public_origin(options.host, parts_->port);

  ApiSettings settings;
  settings.token_lifetime = std::chrono::seconds(options.token_lifetime_seconds);
  settings.members_only_catalogue = options.members_only_catalogue;
  settings.origin = parts_->origin;
  settings.clip_path = clip_url_path();
  parts_->api = std::make_unique<ApiService>(*parts_->store, std::move(settings));

  ApiService& api = *parts_->api;
  server.Post("/api.php", [&api](const httplib::Request& request, httplib::Response& response) {
    send_json(response, api.handle(to_api_call(request)));
  });
  server.Get("/api.php", [](const httplib::Request&, httplib::Response& response) {
    send_json(response, error_reply(messages::kUsePost));
  });

  const MediaLibrary& media = parts_->media;
  auto serve_file = [&media](const httplib::Request& request, httplib::Response& response) {
    const std::string_view path = std::string_view(request.path).substr(1);
    const MediaFile* file = media.find(path);
    if (file == nullptr) {
      response.status = 404;
      response.set_content("Not found\n", "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Cache-Control", "public, max-age=3600");
    response.set_content(file->bytes.data(), file->bytes.size(), file->content_type.c_str());
  };
  server.Get(R"(/posters/.*)", serve_file);
  server.Get("/" + clip_url_path(), serve_file);

  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& request, httplib::Response& response) {
        // The client shows nothing useful for an HTTP error, so api.php
        // answers even requests httplib refuses (an oversized body, a POST
        // without Content-Length) with an ordinary refusal.
        if (request.path == "/api.php" && (response.status == 413 || response.status == 400)) {
          send_json(response, error_reply(response.status == 413 ? kBodyTooLarge : kBadRequest));
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        if (request.path == "/api.php") {
          send_json(response, error_reply(messages::kInternal));
        } else {
          response.status = 500;
        }
      });
}

HttpService::~HttpService() = default;

int HttpService::port() const {
  return parts_->port;
}

std::string HttpService::api_url() const {
  return parts_->origin + "/api.php";
}

bool HttpService::run() {
  if (parts_->stop_requested) return true;
  return parts_->server.listen_after_bind() || parts_->stop_requested;
}

void HttpService::stop() {
  parts_->stop_requested = true;
  parts_->server.stop();
}

}  // namespace nuvelta::server
