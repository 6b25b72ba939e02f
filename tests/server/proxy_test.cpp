// Behind a trusted reverse proxy the service takes the client's address
// from X-Forwarded-For, and its limits hold each client on its own; from
// anyone else the header is ignored.

#include <gtest/gtest.h>

#include "core/protocol.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using std::chrono::seconds;

struct ForwardedCase {
  std::string name;
  std::string peer;
  std::string forwarded_for;
  std::string client;
};

TEST(ForwardedClient, IsTheRightmostAddressThatNoTrustedProxyAdded) {
  const std::vector<std::string> trusted = {"127.0.0.200", "::1", "10.9.8.7"};
  const std::vector<ForwardedCase> cases = {
      {"an untrusted peer's header is ignored", "127.0.0.5", "192.0.2.1", "127.0.0.5"},
      {"the proxy names its client", "127.0.0.200", "192.0.2.1", "192.0.2.1"},
      {"what the client sent itself comes first and is not believed", "127.0.0.200",
       "203.0.113.9, 192.0.2.1", "192.0.2.1"},
      {"a chain of trusted proxies is walked", "127.0.0.200", "192.0.2.1, 10.9.8.7",
       "192.0.2.1"},
      {"an IPv6 client", "::1", "2001:db8::5", "2001:db8::5"},
      {"an IPv4-mapped proxy is the IPv4 one", "::ffff:127.0.0.200", "192.0.2.3", "192.0.2.3"},
      {"no header: the proxy itself", "127.0.0.200", "", "127.0.0.200"},
      {"nothing but trusted proxies: the proxy itself", "127.0.0.200", "10.9.8.7",
       "127.0.0.200"},
      {"an entry that is no address: the proxy itself", "127.0.0.200", "192.0.2.1, unknown",
       "127.0.0.200"},
      {"an entry with a port is no address", "127.0.0.200", "192.0.2.1:5555", "127.0.0.200"},
      {"blank entries are skipped", "127.0.0.200", "192.0.2.1 , ,", "192.0.2.1"},
  };
  for (const ForwardedCase& c : cases) {
    EXPECT_EQ(forwarded_client(c.peer, c.forwarded_for, trusted), c.client) << c.name;
  }
}

// A login whose X-Forwarded-For names `client`. The Content-Type is written out beside it because
// a login not declared as JSON is refused.
std::string login_via(const std::string& client, const std::string& user,
                      const std::string& password) {
  return api_post("login", Json{{"username", user}, {"password", password}}.dump(),
                  "Content-Type: application/json\r\nX-Forwarded-For: " + client + "\r\n");
}


// Five failures of the account from one client, then its right password
// from that client and from another, all through `peer`.
std::pair<std::string, std::string> after_five_failures(const TestServer& server,
                                                        const std::string& peer) {
  const ServerConfig& account = server.config();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(status_of(exchange_from(peer, server.port(),
                                      login_via("198.51.100.7", account.user, "zle"))),
              "error");
  }
  // The parts of a braced list are evaluated from left to right, so the client that failed tries
  // first and the other one after it. Both use the right password: an error here means that the
  // login was held back.
  return {status_of(exchange_from(peer, server.port(),
                                  login_via("198.51.100.7", account.user, account.password))),
          status_of(exchange_from(peer, server.port(),
                                  login_via("192.0.2.44", account.user, account.password)))};
}

TEST(ServerTrustedProxy, HoldsEachClientBehindItOnItsOwn) {
  ServerConfig config;
  config.extra_args = {"--trusted-proxy", "127.0.0.200"};
  TestServer server(config);
  const auto [same, other] = after_five_failures(server, "127.0.0.200");
  EXPECT_EQ(same, "error");  // that client waits
  EXPECT_EQ(other, "ok");    // another behind the same proxy does not
}

TEST(ServerTrustedProxy, AnotherPeersHeaderIsIgnored) {
  ServerConfig config;
  config.extra_args = {"--trusted-proxy", "127.0.0.200"};
  TestServer server(config);
  const auto [same, other] = after_five_failures(server, "127.0.0.201");
  // All of it came from 127.0.0.201, whatever it said.
  EXPECT_EQ(same, "error");
  EXPECT_EQ(other, "error");
}

TEST(ServerTrustedProxy, ItsConnectionsAreNotHeldToTheLimitOfOneAddress) {
  ServerConfig config;
  config.extra_args = {"--trusted-proxy", "127.0.0.200", "--connections-per-address", "2"};
  TestServer server(config);
  std::vector<std::unique_ptr<RawConnection>> proxied;
  for (int i = 0; i < 6; ++i) {
    proxied.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.200"));
    // The head stops in the middle of "Host", which keeps the connection open and waiting. Six of
    // them are then held at once, three times the limit of 2.
    ASSERT_TRUE(proxied.back()->send("POST /api.php?endpoint=get_hot HTTP/1.1\r\nHo"));
  }
  for (auto& connection : proxied) {
    ASSERT_TRUE(connection->send("st: x\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 0\r\n\r\n"));
    EXPECT_EQ(status_of(connection->read_answer()), "ok");
  }
  // Others are still held to it.
  std::vector<std::unique_ptr<RawConnection>> direct;
  // Two unfinished requests use up what this address is allowed, and the vector keeps them open
  // during the next one.
  for (int i = 0; i < 2; ++i) {
    direct.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.202"));
    ASSERT_TRUE(direct.back()->send("POST /api.php?endpoint=get_hot HTTP/1.1\r\nHo"));
  }
  // This request is complete and valid, so the 503 can come only from the number of connections.
  const auto refused = exchange_from("127.0.0.202", server.port(), api_post("get_hot"), seconds(5));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
}

}  // namespace
}  // namespace nuvelta::server::testing
