/*
 * Turns a host and a port into one bound, listening, non-blocking socket. open_listener resolves
 * the host to a list of addresses, tries them in order and keeps the first that works, closing
 * each socket that fails. A network failure does not throw: the outcome travels in the returned
 * Listener, with its text built by listen_failure once an address was found but none could be
 * used.
 */
#include "core/listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuvelta::server {

std::string listen_failure(std::string_view host, int port, int error_number) {
  std::string text = "cannot listen on " + std::string(host) + ":" + std::to_string(port) + ": ";
  const std::string reason = std::strerror(error_number);
  switch (error_number) {
    case EADDRINUSE: text += "the port is in use by another program (" + reason + ")"; break;
    case EACCES:
    case EPERM:
      text += "this user may not listen on that port (" + reason + ")";
      // Port 80 gets the extra hint; port 8080, refused for some other reason, does not.
      if (port > 0 && port < 1024)
        text += "; ports below 1024 need privileges, choose one from 1024 up";
      break;
    case EADDRNOTAVAIL: text += "this machine has no such address (" + reason + ")"; break;
    default: text += reason;
  }
  return text;
}

Listener open_listener(const std::string& host, int port) {
  Listener listener;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The service is always digits here, so AI_NUMERICSERV spares a lookup of service names.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
    listener.error = "cannot listen on " + host + ":" + service + ": unknown address (" +
                     gai_strerror(code) + ")";
    return listener;
  }
  int first_error = 0;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address->ai_protocol);
    if (fd < 0) {
      // The first failure is the one reported, so a later address that fails for another reason
      // does not hide it.
      if (first_error == 0) first_error = errno;
      continue;
    }
    // SO_REUSEADDR only: SO_REUSEPORT would let a second server share the port silently.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, address->ai_addr, address->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      // Saved before close(), which may overwrite errno.
      if (first_error == 0) first_error = errno;
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks the port, so the real number is read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET) {
      listener.port = ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    } else if (bound.ss_family == AF_INET6) {
      listener.port = ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    }
    listener.fd = fd;
    break;
  }
  freeaddrinfo(found);
  if (listener.fd < 0) listener.error = listen_failure(host, port, first_error);
  return listener;
}

}  // namespace nuvelta::server
