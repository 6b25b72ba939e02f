#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/api_client.h"
#include "service/api_request.h"
#include "support/fake_service.h"
#include "support/raw_service.h"

namespace nuvelta {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from this initialisation, so bind lets the kernel pick a free one. listen
  // is never called, so a connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // getsockname reads this as the buffer size and then overwrites the address, which is how the
  // chosen port becomes known.
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// GoogleTest builds a new fixture for each test, so the service, its recorded requests and the
// console text start afresh every time.
class ApiExchangeTest : public ::testing::Test {
 protected:
  // Settings are built anew on each call, so a test sets base_url and read_timeout before calling.
  // The limit for the whole exchange is left at its default here.
  std::optional<Json> call(std::string_view endpoint, const std::optional<Json>& payload = {},
                           const std::optional<std::string>& token = {}) {
    ApiSettings settings;
    settings.base_url = base_url.empty() ? service.base_url() : base_url;
    settings.limits.connect_timeout = 2s;
    settings.limits.read_timeout = read_timeout;
    // The sink adds one newline to every entry. An entry that itself ends in a newline therefore
    // shows up in console with "\n\n" at its end, which the failure tests look for.
    return api_exchange(endpoint, payload, token, settings,
                        [this](const std::string& line) { console += line + "\n"; });
  }

  FakeService service;
  // Empty means the fixture's own service; a test sets it to aim the call elsewhere.
  std::string base_url;
  std::chrono::milliseconds read_timeout = 2s;
  std::string console;
};

TEST_F(ApiExchangeTest, LoginGoesOutAsAJsonPost) {
  service.reply_json("login", Json::parse(R"({"status": "ok", "token": "t0k3n", "user": {}})"));
  const auto reply = call("login", Json::parse(R"({"username": "ola", "password": "tajne"})"),
                          std::string("secret-token"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["token"], "t0k3n");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api.php");
  // Only the endpoint goes into the query. The user name and password must travel in the body
  // alone, since a query is part of the URL.
  EXPECT_EQ(request.raw_query, "endpoint=login");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(request.json_body(), Json::parse(R"({"username": "ola", "password": "tajne"})"));

  // PARAMS lists the endpoint and leaves the login payload out, and the reply is shown by its
  // keys, not its values. Comparing the whole text also proves that neither the password nor the
  // received token is printed.
  EXPECT_EQ(console, "[LOGIN] -> " + service.base_url() +
                         "\nPARAMS: {\"endpoint\": \"login\"}\n"
                         "ODPOWIEDŹ OK: keys=[status, token, user]\n");
  EXPECT_EQ(console.find("secret-token"), std::string::npos);
}

// The scripted service's handlers may use what their test owns; once it has
// stopped, none of them runs, and none is left running.
TEST_F(ApiExchangeTest, AStoppedServiceRunsNoHandlerAnyMore) {
  // Atomic because the handler changes them on a thread other than the one that checks them.
  std::atomic<int> started = 0;
  std::atomic<int> finished = 0;
  service.handle("movies", [&](const FakeService::Request&) {
    ++started;
    std::this_thread::sleep_for(300ms);
    ++finished;
    FakeService::Reply reply;
    reply.body = R"({"status": "ok", "data": []})";
    return reply;
  });
  // The call runs on its own thread so that stop() can be issued while the handler is still in its
  // 300 ms sleep; the loop below waits until the handler has begun.
  std::thread caller([this] { call("movies"); });
  while (started == 0) std::this_thread::sleep_for(1ms);
  service.stop();
  // A value of 1 right after stop() shows that stop() waited for the running handler instead of
  // abandoning it.
  EXPECT_EQ(finished, 1) << "a handler was still running";
  // Joined before the next call because both calls append to console, which has no lock.
  caller.join();
  EXPECT_FALSE(call("movies").has_value());
  EXPECT_EQ(started, 1);
}

TEST_F(ApiExchangeTest, MoviesPagingTravelsInTheQueryWithoutBody) {
  service.reply_json("movies", Json::parse(R"({"status": "ok", "data": []})"));
  ASSERT_TRUE(call("movies", Json::parse(R"({"page": 2, "limit": 5})")).has_value());
  const auto request = service.requests().at(0);
  // Payload members become query parameters in the order they were given, after the endpoint.
  EXPECT_EQ(request.raw_query, "endpoint=movies&page=2&limit=5");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_FALSE(request.header("Authorization").has_value());
  // Unlike the login payload, paging values are not secret and do appear in PARAMS.
  EXPECT_EQ(console, "[MOVIES] -> " + service.base_url() +
                         "\nPARAMS: {\"endpoint\": \"movies\", \"page\": 2, \"limit\": 5}\n"
                         "ODPOWIEDŹ OK: keys=[status, data]\n");
}

TEST_F(ApiExchangeTest, EmptyTokenSendsNoAuthorization) {
  service.reply_json("profile", Json::parse(R"({"status": "ok"})"));
  ASSERT_TRUE(call("profile", std::nullopt, std::string()).has_value());
  EXPECT_FALSE(service.requests().at(0).header("Authorization").has_value());
}

TEST_F(ApiExchangeTest, ReplyThatIsNotAnObjectIsGivenBack) {
  service.reply_json("get_hot", Json::parse("[1, 2]"));
  const auto reply = call("get_hot");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_array());
  // An array has no member names, so the success entry must end right after OK, without a keys
  // list.
  EXPECT_NE(console.find("\nODPOWIEDŹ OK\n"), std::string::npos);
}

// One failing reply and the console entry it must produce. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct FailureCase {
  const char* name;
  FakeService::Reply reply;
  std::string entry;  // the console entry that follows the two request lines
  // Set where the rest of the entry is not pinned down, such as the wording after "Timeout"; then
  // only its start and its closing empty line are compared.
  bool prefix_only;
};

FakeService::Reply reply_of(int status, std::string body,
                            FakeService::Stall stall = FakeService::Stall::None) {
  FakeService::Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.stall = stall;
  return reply;
}

class ApiFailureTest : public ApiExchangeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ApiFailureTest, GivesNothingAndWritesOneEntry) {
  // Short, so that the stalling cases reach their timeout quickly.
  read_timeout = 300ms;
  service.reply("login", GetParam().reply);
  EXPECT_FALSE(call("login", Json::parse(R"({"username": "a", "password": "b"})")).has_value());
  const std::string head =
      "[LOGIN] -> " + service.base_url() + "\nPARAMS: {\"endpoint\": \"login\"}\n";
  // Must be an ASSERT: if console were shorter than head, the substr below would throw instead of
  // reporting a mismatch.
  ASSERT_EQ(console.substr(0, head.size()), head);
  const std::string entry = console.substr(head.size());
  if (GetParam().prefix_only) {
    EXPECT_EQ(entry.substr(0, GetParam().entry.size()), GetParam().entry) << entry;
    EXPECT_EQ(entry.substr(entry.size() - 2), "\n\n") << "an entry ends with an empty line";
  } else {
    EXPECT_EQ(entry, GetParam().entry);
  }
}

// ServerError carries a valid JSON body with status "ok", which shows that the HTTP status decides
// before the body is considered. TooDeep is well-formed JSON, 300 arrays inside one another, yet
// it must be reported as invalid because parsing limits the nesting. The two stalls cover a server
// that sends nothing and one that stops after the headers.
INSTANTIATE_TEST_SUITE_P(
    Classes, ApiFailureTest,
    ::testing::Values(
        FailureCase{"Unauthorized", reply_of(401, R"({"status": "error", "message": "Złe hasło"})"),
                    "BŁĄD HTTP: HTTP 401 Unauthorized\n\n", false},
        FailureCase{"ServerError", reply_of(500, R"({"status": "ok"})"),
                    "BŁĄD HTTP: HTTP 500 Internal Server Error\n\n", false},
        FailureCase{"EmptyBody", reply_of(200, ""), "BŁĄD: Nieprawidłowy JSON z API. RAW:\n\n\n",
                    false},
        FailureCase{"NotJson", reply_of(200, "<html>Błąd</html>"),
                    "BŁĄD: Nieprawidłowy JSON z API. RAW:\n<html>Błąd</html>\n\n", false},
        FailureCase{"TooDeep", reply_of(200, std::string(300, '[') + std::string(300, ']')),
                    "BŁĄD: Nieprawidłowy JSON z API. RAW:\n", true},
        FailureCase{"SilentStall", reply_of(200, "{}", FakeService::Stall::Silent),
                    "BŁĄD HTTP: Timeout", true},
        FailureCase{"StallAfterHeaders", reply_of(200, "{}", FakeService::Stall::HeadersOnly),
                    "BŁĄD HTTP: Timeout", true}),
    [](const ::testing::TestParamInfo<FailureCase>& failure) {
      return std::string(failure.param.name);
    });

TEST_F(ApiExchangeTest, RefusedConnectionIsAnHttpFailure) {
  base_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api.php";
  EXPECT_FALSE(call("login").has_value());
  EXPECT_NE(console.find("\nBŁĄD HTTP: "), std::string::npos) << console;
  EXPECT_EQ(console.substr(console.size() - 2), "\n\n");
}

// Each chunk restarts the read limit. Were the 500 ms counted over the whole exchange, this reply
// would be cut off.
TEST_F(ApiExchangeTest, ReadLimitBoundsEachWaitNotTheWholeExchange) {
  read_timeout = 500ms;
  FakeService::Reply slow;
  slow.chunks = {"{\"status\": ", "\"ok\", ", "\"n\": 1}"};
  slow.chunk_pause = 250ms;  // 750 ms in all, never 500 ms without data
  service.reply("get_hot", slow);
  const auto reply = call("get_hot");
  ASSERT_TRUE(reply.has_value()) << console;
  EXPECT_EQ((*reply)["n"], 1);
}

TEST_F(ApiExchangeTest, RedirectWithinTheServiceIsFollowed) {
  service.reply_json("get_hot", Json::parse(R"({"status": "ok", "moved": true})"));
  FakeService::Reply moved;
  // 307 tells the client to repeat the request with the same method and body. The relative
  // Location keeps scheme, host and port, so the token may go along.
  moved.status = 307;
  moved.headers = {{"Location", "/api.php?endpoint=get_hot"}};
  service.reply("profile", moved);
  const auto reply = call("profile", std::nullopt, std::string("secret"));
  ASSERT_TRUE(reply.has_value()) << console;
  EXPECT_EQ((*reply)["moved"], true);
  // One request to profile, which is redirected, and one to get_hot, which answers.
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests()[1].header("Authorization"), "Bearer secret");
}

// A redirect to another port, host or scheme would carry the token and the
// login body (password included) to somebody else: it is a failure, and the
// other address hears nothing.
TEST_F(ApiExchangeTest, RedirectToAnotherAddressIsRefused) {
  // A second service on the same machine, so the port alone makes it another address.
  FakeService other;
  other.reply_json("login", Json::parse(R"({"status": "ok"})"));
  for (const int status : {301, 302, 303, 307, 308}) {
    // Without this, text from an earlier status would still be in console when the next one is
    // checked.
    console.clear();
    FakeService::Reply moved;
    moved.status = status;
    moved.headers = {{"Location", other.base_url() + "?endpoint=login"}};
    service.reply("login", moved);
    EXPECT_FALSE(call("login", Json::parse(R"({"username": "ola", "password": "tajne"})"),
                      std::string("secret"))
                     .has_value())
        << status;
    EXPECT_NE(console.find("\nBŁĄD HTTP: HTTP " + std::to_string(status) +
                           ": redirect to another address refused: " + other.base_url()),
              std::string::npos)
        << console;
    EXPECT_EQ(console.substr(console.size() - 2), "\n\n");
  }
  // Checked after the loop, so it covers all five statuses.
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(ApiExchangeTest, RedirectFromHttpsToHttpIsRefused) {
  // The scheme is part of the address: the same host and port over plain
  // http is another address.
  FakeService::Reply moved;
  moved.status = 302;
  // Host and port are the service's own, which leaves the scheme as the only part that can cause
  // the refusal.
  moved.headers = {{"Location", "https://127.0.0.1:" + std::to_string(service.port()) + "/x"}};
  service.reply("movies", moved);
  EXPECT_FALSE(call("movies").has_value());
  EXPECT_NE(console.find("redirect to another address refused: https://127.0.0.1:"),
            std::string::npos)
      << console;
}

// The HTTP client would send what the address names as its own Basic
// credentials: a redirect to such an address is refused, also to the same
// service, and the console names it without them.
TEST_F(ApiExchangeTest, RedirectToAnAddressWithCredentialsIsRefused) {
  const std::string host = "127.0.0.1:" + std::to_string(service.port());
  service.reply_json("get_hot", Json::parse(R"({"status": "ok"})"));
  const struct {
    std::string location;
    std::string named;  // as the console names it
  } cases[] = {
      {"http://user:secret@" + host + "/api.php?endpoint=get_hot",
       "http://" + host + "/api.php?endpoint=get_hot"},
      {"http://secret@" + host + "/api.php?endpoint=get_hot",
       "http://" + host + "/api.php?endpoint=get_hot"},
      {"http://:secret@" + host + "/api.php?endpoint=get_hot",
       "http://" + host + "/api.php?endpoint=get_hot"},
      {"http://@" + host + "/api.php?endpoint=get_hot",
       "http://" + host + "/api.php?endpoint=get_hot"},
      {"//user:secret@" + host + "/api.php?endpoint=get_hot",
       "http://" + host + "/api.php?endpoint=get_hot"},
      {"http://user:secret@example.invalid/x", "http://example.invalid/x"},
  };
  for (const int status : {301, 302, 303, 307, 308}) {
    for (const auto& entry : cases) {
      console.clear();
      service.clear_requests();
      FakeService::Reply moved;
      moved.status = status;
      moved.headers = {{"Location", entry.location}};
      service.reply("profile", moved);
      EXPECT_FALSE(call("profile", std::nullopt, std::string("tok")).has_value()) << entry.location;
      EXPECT_NE(console.find("\nBŁĄD HTTP: HTTP " + std::to_string(status) +
                             ": redirect to an address with a user name or password refused: " +
                             entry.named + "\n\n"),
                std::string::npos)
          << console;
      EXPECT_EQ(console.find("secret"), std::string::npos) << console;
      const auto requests = service.requests();
      ASSERT_EQ(requests.size(), 1u) << entry.location;
      EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    }
  }
}

TEST(HttpExchange, APosterRedirectToAnAddressWithCredentialsIsRefused) {
  FakeService service;
  const std::string target =
      "http://ola:secret@127.0.0.1:" + std::to_string(service.port()) + "/poster.png";
  FakeService::Reply moved;
  moved.status = 302;
  moved.headers = {{"Location", target}};
  service.serve("/first.png", moved);
  FakeService::Reply picture;
  picture.body = "png";
  picture.content_type = "image/png";
  service.serve("/poster.png", picture);
  HttpRequest request;
  request.url = service.root_url() + "/first.png";
  HttpLimits limits{2s, 2s};
  limits.redirects = RedirectPolicy::AnyWeb;
  const HttpResult result = http_exchange(request, limits);
  EXPECT_EQ(result.outcome, HttpResult::Outcome::HttpFailure);
  EXPECT_EQ(result.error,
            "HTTP 302: redirect to an address with a user name or password refused: "
            "http://127.0.0.1:" +
                std::to_string(service.port()) + "/poster.png");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/first.png");
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
}

// An address of its own with credentials is not fetched at all: no request
// carries credentials that the user did not give.
TEST_F(ApiExchangeTest, AnAddressWithCredentialsIsNotFetched) {
  const std::string host = "127.0.0.1:" + std::to_string(service.port());
  for (const std::string& url :
       {"http://ola:secret@" + host + "/api.php", "http://ola@" + host + "/api.php",
        "http://@" + host + "/api.php"}) {
    console.clear();
    base_url = url;
    EXPECT_FALSE(call("movies").has_value()) << url;
    EXPECT_NE(console.find("\nBŁĄD HTTP: the address holds a user name or password; it is not "
                           "fetched\n\n"),
              std::string::npos)
        << console;
  }
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(url_has_credentials("https://u:p@h/"));
  EXPECT_TRUE(url_has_credentials("HTTP://U@H/"));
  EXPECT_FALSE(url_has_credentials("http://h/a@b?c=@"));
  EXPECT_FALSE(url_has_credentials("http://h:8080/api.php"));
}

// Signed tokens run to kilobytes; the service's own web server takes them.
TEST_F(ApiExchangeTest, ATokenOfSixteenKibibytesIsSentWhole) {
  testing::RawService raw([](const testing::RawService::Request&) {
    return testing::RawService::answer(200, "OK", R"({"status": "ok"})");
  });
  base_url = raw.base_url();
  const std::string token(16 * 1024, 'k');
  ASSERT_TRUE(call("profile", std::nullopt, token).has_value()) << console;
  ASSERT_EQ(raw.requests().size(), 1u);
  EXPECT_EQ(raw.requests()[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(console.find("kkkk"), std::string::npos) << "the token never goes to the console";
}

struct HeadCase {
  const char* name;
  std::string answer;
  std::string entry;  // what follows "BŁĄD HTTP: "
};

class LongHeadTest : public ApiExchangeTest, public ::testing::WithParamInterface<HeadCase> {};

// A reason phrase is cut for the console; a line too long for the HTTP
// client to read is said to be one, not "Out of memory".
TEST_P(LongHeadTest, SaysWhatHappenedInOneShortEntry) {
  const std::string answer = GetParam().answer;
  testing::RawService raw([&answer](const testing::RawService::Request&) { return answer; });
  base_url = raw.base_url();
  EXPECT_FALSE(call("movies").has_value());
  const std::string head =
      "[MOVIES] -> " + raw.base_url() + "\nPARAMS: {\"endpoint\": \"movies\"}\n";
  ASSERT_EQ(console.substr(0, head.size()), head) << console.substr(0, 300);
  EXPECT_EQ(console.substr(head.size()), "BŁĄD HTTP: " + GetParam().entry + "\n\n");
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::string kTooLongLine =
    "the reply's status line or one of its header lines is longer than 102400 bytes, more than "
    "the HTTP client reads";

INSTANTIATE_TEST_SUITE_P(
    Answers, LongHeadTest,
    ::testing::Values(
        HeadCase{"ShortReason", testing::RawService::answer(503, "Przerwa techniczna", "{}"),
                 "HTTP 503 Przerwa techniczna"},
        HeadCase{"LongReason", testing::RawService::answer(500, std::string(50'000, 'R'), "{}"),
                 "HTTP 500 " + std::string(kMaxReasonPhraseBytes, 'R') + "… (50000 bajtów)"},
        HeadCase{"LongReasonCutBetweenCharacters",
                 testing::RawService::answer(500, "x" + repeated("ż", 20'000), "{}"),
                 "HTTP 500 x" + repeated("ż", 127) + "… (40001 bajtów)"},
        HeadCase{"MegabyteReason",
                 testing::RawService::answer(500, std::string(1'000'000, 'R'), "{}"), kTooLongLine},
        HeadCase{"MegabyteHeader",
                 "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1'000'000, 'h') +
                     "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
                 kTooLongLine}),
    [](const ::testing::TestParamInfo<HeadCase>& head) { return std::string(head.param.name); });

// Restores an environment variable when it goes out of scope.
class ScopedEnv {
 public:
  // Keeps the pointer and not a copy of the name, so the name must outlive the object; the string
  // literals used here do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv runs, since changing the environment may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again, not left behind with an empty value.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(ApiExchangeTest, ProxyVariablesOfTheEnvironmentAreNotObeyed) {
  testing::SilentPort proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const ScopedEnv http_proxy("http_proxy", proxy_url);
  const ScopedEnv https_proxy("HTTPS_PROXY", proxy_url);
  const ScopedEnv all_proxy("ALL_PROXY", proxy_url);
  const ScopedEnv no_proxy("no_proxy", "");
  service.reply_json("login", Json::parse(R"({"status": "ok"})"));
  ASSERT_TRUE(call("login", Json::object(), std::string("secret")).has_value()) << console;
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(proxy.pending(), 0);

  // The same holds for a plain GET, as posters make.
  HttpRequest get;
  get.url = service.root_url() + "/posters/1.jpg";
  HttpLimits limits{2s, 2s};
  // The result of this request is ignored: the request count below shows that it reached the
  // service directly, whatever the status.
  limits.redirects = RedirectPolicy::AnyWeb;
  (void)http_exchange(get, limits);
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(proxy.pending(), 0);
}

// A TLS port that takes the connection and never answers the handshake: the
// limit for making the connection ends it.
TEST_F(ApiExchangeTest, HandshakeThatNeverCompletesEndsWithinTheConnectLimit) {
  testing::SilentPort silent;
  base_url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/api.php";
  ApiSettings settings;
  settings.base_url = base_url;
  // Connect, read and whole-exchange limits, in that order. An end before 3 s can only come from
  // the first, as the others are 5 s and 30 s; the lower bound of 350 ms leaves some slack for
  // timer accuracy.
  settings.limits = HttpLimits{400ms, 5s, 30s};
  const auto started = std::chrono::steady_clock::now();
  const auto reply = api_exchange("login", Json::object(), std::nullopt, settings,
                                  [this](const std::string& line) { console += line + "\n"; });
  EXPECT_FALSE(reply.has_value());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 3s);
  EXPECT_NE(console.find("BŁĄD HTTP: "), std::string::npos) << console;
  // The TCP connection did arrive, so it was the handshake that ran out of time, and it was not
  // tried again.
  EXPECT_EQ(silent.pending(), 1);
}

TEST_F(ApiExchangeTest, WholeExchangeIsBoundedAsWellAsEachWait) {
  // Data comes every 100 ms, well within the read limit, but the answer
  // never ends within the limit for the whole exchange.
  FakeService::Reply trickle;
  // Spaces before the final "{}" are legal JSON, so without the limit this reply would succeed
  // after about 1.2 s. Only the 400 ms limit can make it fail.
  trickle.chunks = std::vector<std::string>(12, " ");
  trickle.chunks.back() = "{}";
  trickle.chunk_pause = 100ms;
  service.reply("movies", trickle);
  ApiSettings settings;
  settings.base_url = service.base_url();
  settings.limits = HttpLimits{2s, 2s, 400ms};
  const auto started = std::chrono::steady_clock::now();
  const auto reply = api_exchange("movies", std::nullopt, std::nullopt, settings,
                                  [this](const std::string& line) { console += line + "\n"; });
  EXPECT_FALSE(reply.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_NE(console.find("BŁĄD HTTP: Timeout was reached: the exchange took longer than 400 ms"),
            std::string::npos)
      << console;
  service.release_stalls();
}

TEST_F(ApiExchangeTest, EndlessRedirectsFail) {
  FakeService::Reply loop;
  loop.status = 302;
  // Points back to the same address, so the check for foreign addresses lets it through and only a
  // cap on the number of redirects can end the loop.
  loop.headers = {{"Location", service.base_url() + "?endpoint=movies"}};
  service.reply("movies", loop);
  EXPECT_FALSE(call("movies").has_value());
  EXPECT_NE(console.find("BŁĄD HTTP: "), std::string::npos) << console;
  EXPECT_LE(service.requests().size(), 10u);
}

// A long reply that is not JSON would otherwise go whole into one console
// line, which the pane needs minutes to wrap.
TEST_F(ApiExchangeTest, LongBodyThatIsNotJsonShowsItsStartAndItsLength) {
  const std::string body = "<html>" + std::string(50'000'000, 'x');
  service.reply("movies", reply_of(200, body));
  // Fifty megabytes under a sanitizer on a busy machine can pause longer
  // than the fixture's two seconds between reads.
  read_timeout = 20s;
  EXPECT_FALSE(call("movies").has_value());
  const std::string head = "BŁĄD: Nieprawidłowy JSON z API. RAW:\n<html>xxx";
  const std::size_t start = console.find(head);
  // An ASSERT because substr would throw if the text were not found.
  ASSERT_NE(start, std::string::npos);
  const std::string entry = console.substr(start);
  // The extra 100 bytes leave room for the heading line and the note about the length.
  EXPECT_LE(entry.size(), kConsoleRawBytes + 100);
  // The tail is 24 bytes, not characters: "…" takes three and "ó" two. The length is 6 bytes of
  // "<html>" plus 50000000.
  EXPECT_EQ(entry.substr(entry.size() - 24), "… (50000006 bajtów)\n\n");
}

TEST(ConsoleText, CutsLongTextsAtACharacterBoundary) {
  EXPECT_EQ(shortened_for_console("krótki", 64), "krótki");
  EXPECT_EQ(shortened_for_console("abcdef", 3), "abc… (6 bajtów)");
  // "ż" is two bytes: a cut in its middle steps back before it.
  EXPECT_EQ(shortened_for_console("abż", 3), "ab… (4 bajtów)");
  EXPECT_EQ(shortened_for_console("żżż", 4), "żż… (6 bajtów)");
  EXPECT_EQ(console_entry(std::string(kConsoleEntryBytes, 'a')).size(), kConsoleEntryBytes);
  EXPECT_EQ(kMaxReasonPhraseBytes, 256u);
  EXPECT_LT(console_entry(std::string(10 * kConsoleEntryBytes, 'a')).size(),
            kConsoleEntryBytes + 32);
}

TEST(HttpExchange, BodyOverTheCapIsRefused) {
  FakeService service;
  service.reply_json("movies", Json::parse(R"({"status": "ok", "pad": "xxxxxxxxxxxxxxxxxxxxxx"})"));
  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.url = service.base_url() + "?endpoint=movies";
  HttpLimits limits{2s, 2s};
  // The pad text alone is longer than 16 bytes. Passing the cap must fail the exchange, not hand
  // over a truncated body.
  limits.max_body_bytes = 16;
  const HttpResult result = http_exchange(request, limits);
  EXPECT_EQ(result.outcome, HttpResult::Outcome::OtherFailure);
}

TEST(ParseReply, AcceptsJsonOfAnyKindAndKeepsMemberOrder) {
  const auto reply = parse_reply(R"({"z": 1, "a": 12.0})");
  ASSERT_TRUE(reply.has_value());
  // The default nlohmann object would sort "a" first; keeping "z" in front shows that the order of
  // the reply is preserved, on which the keys list in the console depends.
  EXPECT_EQ(reply->begin().key(), "z");
  // The number stays a floating-point value and is written back as 12.0, not 12.
  EXPECT_EQ((*reply)["a"].dump(), "12.0");
  EXPECT_TRUE(parse_reply("\"text\"").has_value());
  EXPECT_FALSE(parse_reply("").has_value());
  EXPECT_FALSE(parse_reply("{\"a\": }").has_value());
  // Brackets inside strings do not count towards the nesting.
  EXPECT_TRUE(parse_reply("[\"" + std::string(1000, '[') + "\"]").has_value());
}

TEST(ParseReply, BuildsWhatTheLibrarysParserBuilds) {
  const char* const bodies[] = {
      R"({"status": "ok", "data": [{"id": 1, "cost": 12.0, "t": "ż"}, {"id": "7"}],
          "pagination": {"current_page": 1, "has_next_page": false}, "n": null})",
      R"({"a": 1, "b": 2, "a": 3})",  // the last of a repeated member, in the first's place
      R"([1, -2, 18446744073709551615, 1.5, [], {}, [[{"x": [true]}]]])",
      R"("text")",
      "12.5",
      "true",
      "null",
      R"({"user": [{"credits": 1.5}], "x": {"user": {"credits": 2.5}}})"};
  for (const char* body : bodies) {
    const std::optional<Json> reply = parse_reply(body);
    ASSERT_TRUE(reply.has_value()) << body;
    EXPECT_EQ(reply->dump(), Json::parse(body).dump()) << body;
  }
  for (const char* broken : {"{\"a\": 1", "[1, 2", "{\"a\" 1}", "[1,]", "1e999", "\"\\x\""}) {
    EXPECT_FALSE(parse_reply(broken).has_value()) << broken;
  }
}

// A balance that a double would round is kept as the digits of its text;
// every other number stays a number.
TEST(ParseReply, BalancesKeepTheDigitsTheServiceSent) {
  const std::optional<Json> login = parse_reply(
      R"({"status": "ok", "user": {"username": "ola", "credits": 12345678901234567890123,
          "score": 1.5}, "credits": 2.5})");
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ((*login)["user"]["credits"], "12345678901234567890123");
  EXPECT_EQ((*login)["user"]["score"], 1.5);
  EXPECT_EQ((*login)["credits"], 2.5);

  const std::optional<Json> purchase =
      parse_reply(R"({"status": "ok", "new_balance": 1.5e3, "cost": 1e3})");
  ASSERT_TRUE(purchase.has_value());
  EXPECT_EQ((*purchase)["new_balance"], "1500.0");
  EXPECT_TRUE((*purchase)["cost"].is_number_float());

  // Integers within 64 bits are numbers as they were; so is a credits
  // deeper down.
  const std::optional<Json> plain = parse_reply(
      R"({"user": {"credits": 120}, "new_balance": -5, "data": [{"user": {"credits": 1.5}}]})");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)["user"]["credits"], 120);
  EXPECT_EQ((*plain)["new_balance"], -5);
  EXPECT_TRUE((*plain)["data"][0]["user"]["credits"].is_number_float());
}

}  // namespace
}  // namespace nuvelta
