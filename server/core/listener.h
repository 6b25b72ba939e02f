#pragma once

// The listening socket of the service, opened before anything else starts,
// so that a port that cannot be had stops the start before a database file
// is created.

#include <string>
#include <string_view>
#include <vector>

namespace nuvelta::server {

struct Listener {
  int fd = -1;  // the first of `fds`; -1 on failure
  // Bound, listening and non-blocking, one per loop.
  std::vector<int> fds;
  int port = 0;
  // The kernel sends each client's connections to the socket of its loop
  // (fds[loop_of(client_key, fds.size())]); false when it could not be set,
  // and connections arrive at any of them.
  bool steered = false;
  std::string error;  // why it failed, for the user
};

// Listens on `host` (a numeric address or a name) and `port` (0: any free
// one) with a full-length backlog, on `count` sockets that share the port
// (SO_REUSEPORT, with a classic BPF program that picks each connection's
// socket by its client's address). A port that another socket has already
// is refused, whatever that socket's options.
Listener open_listener(const std::string& host, int port, std::size_t count = 1);

// "cannot listen on 127.0.0.1:80: the port is reserved for the system
// (Permission denied); choose a port from 1024 up": what went wrong, in words,
// for an errno of bind() or listen().
std::string listen_failure(std::string_view host, int port, int error_number);

}  // namespace nuvelta::server
