#pragma once

// The listening socket of the service, opened before anything else starts,
// so that a port that cannot be had stops the start before a database file
// is created.

#include <string>
#include <string_view>

namespace nuvelta::server {

struct Listener {
  int fd = -1;  // bound, listening and non-blocking; -1 on failure
  int port = 0;
  std::string error;  // why it failed, for the user
};

// Listens on `host` (a numeric address or a name) and `port` (0: any free
// one) with a full-length backlog.
Listener open_listener(const std::string& host, int port);

// "cannot listen on 127.0.0.1:80: the port is reserved for the system
// (Permission denied); choose a port from 1024 up": what went wrong, in words,
// for an errno of bind() or listen().
std::string listen_failure(std::string_view host, int port, int error_number);

}  // namespace nuvelta::server
