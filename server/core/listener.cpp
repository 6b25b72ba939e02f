#include "core/listener.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/connection_loop.h"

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

namespace {

// The steering program of a group of `count` listening sockets: the index
// of a connection's socket is a hash of its client's address, the first 32
// bits of an IPv4 one or the first 64 of an IPv6 one, as loop_of() computes
// it. It runs on the connection's first packet, with the network header at
// SKF_NET_OFF.
std::vector<sock_filter> steering_program(std::size_t count) {
  constexpr std::uint32_t kNet = static_cast<std::uint32_t>(SKF_NET_OFF);
  return {
      // A = the IP version.
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kNet + 0),
      BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 6, 2, 0),
      // IPv4: the source address.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 12),
      BPF_JUMP(BPF_JMP | BPF_JA, 4, 0, 0),
      // IPv6: the two words of the source's /64, xored.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 8),
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 12),
      BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      // Mixed and reduced to a socket's index.
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 16),
      BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      BPF_STMT(BPF_ALU | BPF_MUL | BPF_K, kLoopHashMultiplier),
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 16),
      BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, static_cast<std::uint32_t>(count)),
      BPF_STMT(BPF_RET | BPF_A, 0),
  };
}

int bound_port(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
  return 0;
}

void set_port(sockaddr_storage& address, int port) {
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(address).sin_port = htons(static_cast<std::uint16_t>(port));
  } else if (address.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(static_cast<std::uint16_t>(port));
  }
}

void close_all(std::vector<int>& fds) {
  for (const int fd : fds) close(fd);
  fds.clear();
}

}  // namespace

Listener open_listener(const std::string& host, int port, std::size_t count) {
  Listener listener;
  count = std::max<std::size_t>(count, 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
    listener.error = "cannot listen on " + host + ":" + service + ": unknown address (" +
                     gai_strerror(code) + ")";
    return listener;
  }
  int first_error = 0;
  for (const addrinfo* address = found; address != nullptr && listener.fds.empty();
       address = address->ai_next) {
    sockaddr_storage where{};
    std::memcpy(&where, address->ai_addr, address->ai_addrlen);
    const auto open_one = [&](bool shared) {
      const int fd = socket(address->ai_family,
                            address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
      if (fd < 0) return -1;
      int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
      if (bind(fd, reinterpret_cast<sockaddr*>(&where), address->ai_addrlen) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
      }
      return fd;
    };
    // A port in use by anyone (a second server too) is refused: a socket
    // without SO_REUSEPORT cannot bind where another listens.
    if (port != 0) {
      const int probe = open_one(false);
      if (probe < 0) {
        if (first_error == 0) first_error = errno;
        continue;
      }
      close(probe);
    }
    std::vector<int> fds;
    bool failed = false;
    for (std::size_t i = 0; i < count && !failed; ++i) {
      const int fd = open_one(count > 1);
      if (fd < 0) {
        failed = true;
        break;
      }
      // The first one's port (any free one, for port 0) is every other's.
      if (i == 0) set_port(where, bound_port(fd));
      fds.push_back(fd);
    }
    // In order: the group's sockets are numbered as they start listening.
    for (std::size_t i = 0; i < fds.size() && !failed; ++i) {
      if (listen(fds[i], SOMAXCONN) != 0) failed = true;
    }
    if (failed) {
      if (first_error == 0) first_error = errno;
      close_all(fds);
      continue;
    }
    if (count > 1) {
      std::vector<sock_filter> program = steering_program(count);
      sock_fprog attached{static_cast<unsigned short>(program.size()), program.data()};
      listener.steered = setsockopt(fds.front(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &attached,
                                    sizeof attached) == 0;
    }
    listener.port = bound_port(fds.front());
    listener.fds = std::move(fds);
    listener.fd = listener.fds.front();
  }
  freeaddrinfo(found);
  if (listener.fds.empty()) listener.error = listen_failure(host, port, first_error);
  return listener;
}

}  // namespace nuvelta::server
