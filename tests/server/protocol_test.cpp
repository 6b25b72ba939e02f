// What every request to the service gets back: api.php answers JSON with
// status 200 whatever is sent to it, paths match exactly, and every answer
// tells browsers not to guess its type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// One request as raw text, so that a case can send methods and headers an ordinary client would
// not.
struct RawCase {
  std::string name;
  std::string request;
  // False by default, so a case that leaves it out expects a refusal.
  bool ok = false;  // the operation runs (movies), or is refused
};

// Builds a whole HTTP/1.1 request. The caller passes complete header lines, each ending in CRLF,
// since nothing is added between them; request("GET", "/x", "") gives the request line, Host and
// the blank line.
std::string request(std::string_view method, std::string_view target, std::string_view headers,
                    std::string_view body = {}) {
  std::string text(method);
  text.append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n").append(headers);
  // A POST states its length even when empty, as "Content-Length: 0", so the server knows that no
  // body follows. Other methods get the header only with a body.
  if (!body.empty() || method == "POST") {
    text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  text.append("\r\n").append(body);
  return text;
}

TEST(ServerProtocol, TheApiAnswersJsonWithStatus200WhateverItIsSent) {
  TestServer server;
  const std::string json = "Content-Type: application/json\r\n";
  const std::string movies = "/api.php?endpoint=movies&page=1&limit=5";
  // The Range cases must run as if the header were absent, including "5-2" and "5-1", whose ends
  // lie before their starts. The oversized ones differ in shape: one target over 9000 characters,
  // one header line over 9000, and three lines that add up to about 18000 with none much above
  // 8000.
  const std::vector<RawCase> cases = {
      {"range", request("POST", movies, json + "Range: bytes=0-10\r\n"), true},
      {"two ranges", request("POST", movies, json + "Range: bytes=0-1,5-2\r\n"), true},
      {"backwards range", request("POST", movies, json + "Range: bytes=5-1\r\n"), true},
      {"suffix range", request("POST", movies, json + "Range: bytes=-3\r\n"), true},
      {"GET", request("GET", movies, "")},
      {"PUT", request("PUT", movies, json, "{}")},
      {"DELETE", request("DELETE", movies, "")},
      {"PATCH", request("PATCH", movies, json, "{}")},
      {"OPTIONS", request("OPTIONS", movies, "")},
      {"TRACE", request("TRACE", movies, "")},
      {"long URI", request("POST", movies + "&pad=" + std::string(9000, 'x'), json)},
      {"large head",
       request("POST", movies,
               json + "X-A: " + std::string(8000, 'a') + "\r\nX-B: " + std::string(8000, 'b') +
                   "\r\nX-C: " + std::string(2000, 'c') + "\r\n")},
      {"long header line",
       request("POST", movies, json + "X-A: " + std::string(9000, 'a') + "\r\n")},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = exchange(server.port(), c.request);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, 200) << answer->head;
    EXPECT_EQ(answer->header("Content-Type"), "application/json; charset=utf-8");
    // A Content-Range would mean the JSON had been cut to the requested bytes, leaving text that
    // cannot be parsed.
    EXPECT_EQ(answer->header("Content-Range"), "");
    const Json reply = answer->json();
    // Stops here on anything but an object, because the lookups below need one.
    ASSERT_TRUE(reply.is_object()) << answer->body.substr(0, 200);
    EXPECT_EQ(reply.value("status", ""), c.ok ? "ok" : "error") << reply.dump();
    if (c.ok) {
      // Five is the limit given in the target, so the whole page arrived despite the Range header.
      EXPECT_EQ(reply["data"].size(), 5u);
    } else {
      EXPECT_FALSE(reply.value("message", "").empty());
    }
  }
  // HEAD gets the head of the same refusal.
  const auto head = exchange(server.port(), request("HEAD", movies, ""));
  // HEAD is kept out of the table because its answer carries no body, and the loop parses one.
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Type"), "application/json; charset=utf-8");
}

TEST(ServerProtocol, PathsMatchExactly) {
  TestServer server;
  // Near misses of real paths. The X in place of a dot would match if the path were used as a
  // regular expression with the dot unescaped; others add a slash, a prefix, a suffix, capitals or
  // an encoded zero byte.
  for (const std::string path :
       {"/apiXphp", "/api.php/", "/api.phpx", "/API.PHP", "//api.php", "/x/api.php", "/api.php%00",
        "/media/clipXwebm", "/posters/1Xjpg", "/media/clip.webm/"}) {
    SCOPED_TRACE(path);
    const auto answer = exchange(server.port(), request("POST", path + "?endpoint=movies",
                                                        "Content-Type: application/json\r\n"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << answer->head;
    // A JSON object here would mean the request had reached the API after all, even with a 404.
    EXPECT_FALSE(answer->json().is_object()) << answer->body;
    // Repeated with GET, the method the media and poster files are fetched with.
    const auto got = exchange(server.port(), request("GET", path, ""));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404) << got->head;
  }
}

TEST(ServerProtocol, OnlyBodiesDeclaredJsonAreTaken) {
  TestServer server;
  // The credentials are valid, so the declared type alone decides whether a login succeeds.
  const std::string login =
      Json{{"username", server.config().user}, {"password", server.config().password}}.dump();
  const std::vector<std::pair<std::string, bool>> types = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"", false},
      {"text/plain", false},
      {"text/plain; charset=utf-8", false},
      {"application/x-www-form-urlencoded", false},
      {"multipart/form-data; boundary=x", false},
      {"application/jsonp", false},
      {"application/json-patch+json", false},
      {"text/json", false},
      // As sent, not percent-decoded.
      {"application%2Fjson", false},
      {"application%2fjson; charset=utf-8", false},
      {"application/json%3B charset=utf-8", false},
  };
  // Counts the logins that should succeed, to be compared with the stored sessions at the end.
  int sessions = 0;
  for (const auto& [type, taken] : types) {
    SCOPED_TRACE(type);
    // The empty entry leaves the header out altogether instead of sending it without a value.
    const std::string headers = type.empty() ? "" : "Content-Type: " + type + "\r\n";
    const auto answer = exchange(server.port(), api_post("login", login, headers));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const Json reply = answer->json();
    EXPECT_EQ(reply.value("status", ""), taken ? "ok" : "error") << reply.dump();
    EXPECT_EQ(reply.contains("token"), taken);
    sessions += taken ? 1 : 0;
  }
  // Three types are accepted, so three rows are expected. A refused request that had still opened
  // a session would raise the number, even though its reply showed no token.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), sessions);
}

TEST(ServerProtocol, EveryAnswerTellsBrowsersNotToGuessItsType) {
  TestServer server;
  // Takes in different ways to be answered: API success and refusal, a poster, part of a clip, an
  // unknown path, a body declared gzip that is plain text, and an overlong target. An error
  // answered before normal routing must carry the header too.
  const std::vector<std::string> requests = {
      api_post("get_hot"),
      request("GET", "/api.php?endpoint=movies", ""),
      request("GET", "/posters/1.jpg", ""),
      request("GET", "/media/clip.webm", "Range: bytes=0-9\r\n"),
      request("GET", "/nothing-here", ""),
      api_post("login", "{}", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n"),
      request("GET", "/x?" + std::string(9000, 'x'), ""),
  };
  for (const std::string& text : requests) {
    // Cut to 60 characters so the 9000-character target does not flood the failure message.
    SCOPED_TRACE(text.substr(0, 60));
    const auto answer = exchange(server.port(), text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff") << answer->head;
  }
}

}  // namespace
}  // namespace nuvelta::server::testing
