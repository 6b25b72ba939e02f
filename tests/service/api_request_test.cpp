/*
 * Checks how build_api_request turns an operation name, an optional JSON payload and an optional
 * token into query parameters, headers and a body, and how the query, URL and console texts are
 * formed from them. The tests compare finished strings, so the order of parameters, the spacing
 * and the escapes are all part of what is pinned down.
 */
#include <gtest/gtest.h>

#include "service/api_request.h"

namespace nuvelta {
namespace {

bool has_header(const ApiRequest& request, const std::string& header) {
  for (const auto& h : request.headers) {
    if (h == header) return true;
  }
  return false;
}

// Asking rfind to start at position 0 lets it match only at the very beginning of the line, so a
// header that merely mentions the word further on does not count.
bool has_authorization(const ApiRequest& request) {
  for (const auto& h : request.headers) {
    if (h.rfind("Authorization:", 0) == 0) return true;
  }
  return false;
}

TEST(ApiRequest, MoviesCarriesPagingInTheQueryAndNoBody) {
  const ApiRequest request = build_api_request(
      "movies", Json::parse(R"({"limit": 5, "page": 2, "extra": "x"})"), std::nullopt);
  // An assertion, because the lines below index into the list. Three entries also show that
  // "extra" was left out.
  ASSERT_EQ(request.query.size(), 3u);
  EXPECT_EQ(request.query[0].name, "endpoint");
  EXPECT_EQ(request.query[1].name, "page");
  EXPECT_EQ(request.query[2].name, "limit");
  EXPECT_FALSE(request.body.has_value());
  EXPECT_EQ(params_line(request.query), R"(PARAMS: {"endpoint": "movies", "page": 2, "limit": 5})");
  EXPECT_EQ(encode_query(request.query), "endpoint=movies&page=2&limit=5");
}

TEST(ApiRequest, OtherOperationsSendTheirPayloadAsJson) {
  const ApiRequest request =
      build_api_request("login", Json::parse(R"({"username": "ola", "password": "p"})"), "t");
  ASSERT_TRUE(request.body.has_value());
  // Both sides are parsed first, so key order and spacing in the body do not matter.
  EXPECT_EQ(Json::parse(*request.body), Json::parse(R"({"username": "ola", "password": "p"})"));
  EXPECT_EQ(params_line(request.query), R"(PARAMS: {"endpoint": "login"})");
}

TEST(ApiRequest, NoPayloadMeansNoBody) {
  const ApiRequest request = build_api_request("get_hot", std::nullopt, std::nullopt);
  EXPECT_FALSE(request.body.has_value());
  EXPECT_TRUE(has_header(request, "Content-Type: application/json"));
}

TEST(ApiRequest, AuthorizationOnlyWithAUsableToken) {
  EXPECT_TRUE(has_header(build_api_request("profile", std::nullopt, "abc123"),
                         "Authorization: Bearer abc123"));
  EXPECT_FALSE(has_authorization(build_api_request("profile", std::nullopt, std::nullopt)));
  EXPECT_FALSE(has_authorization(build_api_request("profile", std::nullopt, "")));
  // A token that would break the header apart is not sent at all.
  EXPECT_FALSE(has_authorization(build_api_request("profile", std::nullopt, "abc\r\nX-Admin: 1")));
}

TEST(ApiRequest, QueryIsPercentEncoded) {
  const std::vector<QueryParam> query{{"endpoint", Json("a b&c=d/ż")}};
  // A space becomes %20 rather than a plus sign, and "ż" is escaped as its two UTF-8 bytes, C5 and
  // BC.
  EXPECT_EQ(encode_query(query), "endpoint=a%20b%26c%3Dd%2F%C5%BC");
  EXPECT_EQ(request_url("http://h/api.php", query), "http://h/api.php?" + encode_query(query));
  EXPECT_EQ(request_url("http://h/api.php?x=1", query),
            "http://h/api.php?x=1&" + encode_query(query));
}

TEST(ConsoleLines, RequestAndSuccessLines) {
  EXPECT_EQ(request_line("forgot_password", "http://h/api.php"),
            "[FORGOT_PASSWORD] -> http://h/api.php");
  EXPECT_EQ(success_line(Json::parse(R"({"status": "ok", "token": "t", "user": {}})")),
            "ODPOWIEDŹ OK: keys=[status, token, user]");
  // Keys are listed in the order of the reply, not sorted, so "user" comes first here.
  EXPECT_EQ(success_line(Json::parse(R"({"user": {}, "status": "ok"})")),
            "ODPOWIEDŹ OK: keys=[user, status]");
  // An array has no keys to list, while an empty object still shows its empty list.
  EXPECT_EQ(success_line(Json::parse("[1, 2]")), "ODPOWIEDŹ OK");
  EXPECT_EQ(success_line(Json::parse("{}")), "ODPOWIEDŹ OK: keys=[]");
}

}  // namespace
}  // namespace nuvelta
