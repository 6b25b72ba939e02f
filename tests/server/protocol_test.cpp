// What every request to the service gets back: api.php answers JSON with
// status 200 whatever is sent to it, paths match exactly, and every answer
// tells browsers not to guess its type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// Sends requests written out byte by byte through exchange or RawConnection, so that odd methods,
// broken headers and oversized heads reach the service just as they stand, and compares the
// answers with tables of cases. Well-formed calls go through server.call, often as a control that
// the service still works. Two tests need no server: they call parse_query and public_origin
// directly. In this first type `ok` is false unless given, so a case that names no result expects
// a refusal.
struct RawCase {
  std::string name;
  std::string request;
  bool ok = false;  // the operation runs (movies), or is refused
};

// Puts a request together from its parts. `headers` goes in unchanged, so it has to be empty or
// whole lines ending in CRLF; the blank line is added here. A POST gets a Content-Length even with
// an empty body, because the service refuses one without it, and a GET without a body gets none.
// Callers must not add a length of their own: two of them are refused as well.
std::string request(std::string_view method, std::string_view target, std::string_view headers,
                    std::string_view body = {}) {
  std::string text(method);
  text.append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n").append(headers);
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
  // The range cases have to come back whole, with 200 and no Content-Range, since a Range has no
  // meaning for an API answer. The others go wrong at different stages: the method, a request line
  // of over 9000 bytes, a head of over 18000 bytes made of lines below 9000, and one line that is
  // too long by itself.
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
    EXPECT_EQ(answer->header("Content-Range"), "");
    const Json reply = answer->json();
    // An assertion, because value() below works on a JSON object and throws on other types.
    ASSERT_TRUE(reply.is_object()) << answer->body.substr(0, 200);
    EXPECT_EQ(reply.value("status", ""), c.ok ? "ok" : "error") << reply.dump();
    if (c.ok) {
      // Five is the limit asked for in the query, so a cut or partial answer would show here.
      EXPECT_EQ(reply["data"].size(), 5u);
    } else {
      EXPECT_FALSE(reply.value("message", "").empty());
    }
  }
  // HEAD gets the head of the same refusal.
  const auto head = exchange(server.port(), request("HEAD", movies, ""));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Type"), "application/json; charset=utf-8");
}

TEST(ServerProtocol, PathsMatchExactly) {
  TestServer server;
  // The names with an X in place of the dot would match if a path were used as a regular
  // expression with its dot unescaped. The rest try a trailing slash, extra characters, upper
  // case, a doubled slash, a prefix and an encoded NUL.
  for (const std::string path :
       {"/apiXphp", "/api.php/", "/api.phpx", "/API.PHP", "//api.php", "/x/api.php", "/api.php%00",
        "/media/clipXwebm", "/posters/1Xjpg", "/media/clip.webm/"}) {
    SCOPED_TRACE(path);
    const auto answer = exchange(server.port(), request("POST", path + "?endpoint=movies",
                                                        "Content-Type: application/json\r\n"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << answer->head;
    // A JSON object would mean that the API had answered and merely set another status.
    EXPECT_FALSE(answer->json().is_object()) << answer->body;
    const auto got = exchange(server.port(), request("GET", path, ""));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404) << got->head;
  }
}

TEST(ServerProtocol, OnlyBodiesDeclaredJsonAreTaken) {
  TestServer server;
  // The same correct login goes out in each case, so the declared type alone decides the result.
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
  int sessions = 0;
  for (const auto& [type, taken] : types) {
    SCOPED_TRACE(type);
    // An empty type stands for no Content-Type line at all, not for a line with an empty value.
    const std::string headers = type.empty() ? "" : "Content-Type: " + type + "\r\n";
    const auto answer = exchange(server.port(), api_post("login", login, headers));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const Json reply = answer->json();
    EXPECT_EQ(reply.value("status", ""), taken ? "ok" : "error") << reply.dump();
    EXPECT_EQ(reply.contains("token"), taken);
    sessions += taken ? 1 : 0;
  }
  // Three types are taken, so three rows are expected: a refused request must not have opened a
  // session before its type was looked at.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), sessions);
}

TEST(ServerProtocol, EveryAnswerTellsBrowsersNotToGuessItsType) {
  TestServer server;
  // The answers come from different places in the service: the API, a refused method, a whole
  // file, part of a file, a missing path, and two requests refused from their head. The header has
  // to be set in each of them.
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
    // Cut to 60 characters, or the last request would put thousands of x's into a failure message.
    SCOPED_TRACE(text.substr(0, 60));
    const auto answer = exchange(server.port(), text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff") << answer->head;
  }
}

// Header lines that one reader would take one way and another reader
// another: refused with 400 on every path, and the connection closed.
TEST(ServerProtocol, AHeaderNameWithASpaceOrAValueWithANulIsRefusedWith400) {
  TestServer server;
  // The first body, "0" and two line ends, is 5 bytes, so it is complete both by its length and as
  // a last chunk. The NULs are added as single characters, because a string built from a plain
  // literal would end at them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a space before the colon",
       "POST /api.php?endpoint=get_hot HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 5\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n"},
      {"a NUL in a value", std::string("GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nX-A: a") +
                               '\0' + "b\r\n\r\n"},
      {"a NUL in a value to api.php",
       std::string("POST /api.php?endpoint=get_hot HTTP/1.1\r\nHost: x\r\nX-A: ") + '\0' +
           "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(bytes));
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->header("Connection"), "close");
    // The close matters as much as the status: bytes left on a connection whose request was
    // unclear could be read as the next request.
    EXPECT_TRUE(connection.closed_within(std::chrono::seconds(5)));
  }
  EXPECT_EQ(server.call("get_hot").json.value("status", ""), "ok");
}

// `values` without a value means that the query is refused as a whole; an empty QueryValues means
// that it was read and held nothing.
struct QueryCase {
  std::string target;
  std::optional<QueryValues> values;
};

TEST(QueryParsing, KeepsEveryEqualsSignOfAValueAndRefusesBrokenEscapes) {
  // A pair is split at its first '=', so page=1=1 gives "1=1". Of a repeated name the first value
  // stays, '+' is a space in names and values, an empty piece between two '&' is dropped, and a
  // name without '=' gets an empty value. What follows '#' is cut off, so page=9 does not appear.
  // An escape needs two hex digits of either case.
  const std::vector<QueryCase> cases = {
      {"/api.php", QueryValues{}},
      {"/api.php?", QueryValues{}},
      {"/api.php?endpoint=movies&page=2&limit=5",
       QueryValues{{"endpoint", "movies"}, {"page", "2"}, {"limit", "5"}}},
      {"/api.php?page=1%20OR%201=1", QueryValues{{"page", "1 OR 1=1"}}},
      {"/api.php?page=1=1", QueryValues{{"page", "1=1"}}},
      {"/api.php?endpoint=login&endpoint=movies", QueryValues{{"endpoint", "login"}}},
      {"/api.php?a+b=c+d&&e", QueryValues{{"a b", "c d"}, {"e", ""}}},
      {"/api.php?x=%C5%BC%c3%b3#page=9", QueryValues{{"x", "żó"}}},
      {"/api.php?page=%", std::nullopt},
      {"/api.php?page=%2", std::nullopt},
      {"/api.php?page=%zz", std::nullopt},
      {"/api.php?%g0=1", std::nullopt},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(parse_query(c.target), c.values) << c.target;
  }
}

TEST(ServerProtocol, QueryValuesAreTakenStrictly) {
  TestServer server;
  for (const std::string query :
       {"page=1%20OR%201=1", "page=1=1", "page=%", "limit=5%20OR%201=1", "limit=5;", "limit=%zz"}) {
    const Reply reply = server.call("movies", std::nullopt, std::nullopt, query);
    EXPECT_EQ(reply.json.value("status", ""), "error") << query << " " << reply.json.dump();
  }
  // The control: a plain page and limit are taken, so the errors above come from the values.
  EXPECT_EQ(server.call("movies", std::nullopt, std::nullopt, "page=2&limit=5")
                .json["pagination"]["current_page"],
            2);
}

TEST(PublicOrigin, AWildcardHostIsGivenAsTheLoopbackAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1", "http://127.0.0.1:8080"}, {"0.0.0.0", "http://127.0.0.1:8080"},
      {"::", "http://127.0.0.1:8080"},        {"[::]", "http://127.0.0.1:8080"},
      {"", "http://127.0.0.1:8080"},          {"::1", "http://[::1]:8080"},
      {"192.0.2.5", "http://192.0.2.5:8080"}, {"localhost", "http://localhost:8080"},
  };
  for (const auto& [host, origin] : cases) EXPECT_EQ(public_origin(host, 8080), origin) << host;
}

}  // namespace
}  // namespace nuvelta::server::testing
