#include <gtest/gtest.h>

#include <string>

#include "service/media_url.h"

namespace nuvelta {
namespace {

constexpr const char* kBase = "http://media.example:8080/vod/api.php";

struct UrlCase {
  const char* path;  // JSON text
  const char* url;   // nullptr: no URL
};

class MediaUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MediaUrlTest, JoinsRelativePathsToTheScriptsFolder) {
  const auto url = build_media_url(Json::parse(GetParam().path), kBase);
  if (GetParam().url == nullptr) {
    EXPECT_FALSE(url.has_value()) << GetParam().path;
  } else {
    ASSERT_TRUE(url.has_value()) << GetParam().path;
    EXPECT_EQ(*url, QString::fromUtf8(GetParam().url));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, MediaUrlTest,
    ::testing::Values(
        UrlCase{"\"posters/12.jpg\"", "http://media.example:8080/vod/posters/12.jpg"},
        UrlCase{"\"/posters/12.jpg\"", "http://media.example:8080/vod/posters/12.jpg"},
        UrlCase{"\"///posters/12.jpg\"", "http://media.example:8080/vod/posters/12.jpg"},
        UrlCase{"\"  posters/12.jpg \\n\"", "http://media.example:8080/vod/posters/12.jpg"},
        UrlCase{"\"//cdn.example/p.jpg\"", "http://media.example:8080/vod/cdn.example/p.jpg"},
        UrlCase{"\"HTTP://cdn.example/p.jpg\"",
                "http://media.example:8080/vod/HTTP://cdn.example/p.jpg"},
        UrlCase{"\"https://cdn.example/p.jpg\"", "https://cdn.example/p.jpg"},
        UrlCase{"\" http://cdn.example/p.jpg \"", "http://cdn.example/p.jpg"},
        UrlCase{"12", "http://media.example:8080/vod/12"}, UrlCase{"null", nullptr},
        UrlCase{"\"\"", nullptr}, UrlCase{"\"   \"", nullptr}, UrlCase{"0", nullptr},
        UrlCase{"false", nullptr}));

TEST(MediaUrl, AbsentPathGivesNothing) {
  EXPECT_FALSE(build_media_url(nullptr, kBase).has_value());
}

TEST(MediaUrl, QueryOfTheBaseIsDroppedFirst) {
  const auto url =
      build_media_url(Json("posters/1.png"), "http://media.example/vod/api.php?next=/a/b");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(*url, "http://media.example/vod/posters/1.png");
}

struct ProblemCase {
  std::string url;
  bool refused;
};

class MediaUrlProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(MediaUrlProblemTest, NoControlCharactersAndNoCredentials) {
  EXPECT_EQ(media_url_problem(GetParam().url).has_value(), GetParam().refused) << GetParam().url;
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Addresses, MediaUrlProblemTest,
    ::testing::Values(ProblemCase{"http://media.example:8080/vod/posters/12.jpg", false},
                      ProblemCase{"https://cdn.example/p 1.jpg?x=1&y=@2", false},
                      ProblemCase{"https://cdn.example/a@b/p.jpg", false},
                      ProblemCase{"http://media.example/vod/user:pw@host/p.png", false},
                      ProblemCase{"https://cdn.example/plakat-ż.jpg", false},
                      ProblemCase{"http://127.0.0.1:8080/p.png\0.evil/x"s, true},
                      ProblemCase{"http://127.0.0.1:8080/p.png\r\nX-Header: 1", true},
                      ProblemCase{"http://127.0.0.1:8080/p\t.png", true},
                      ProblemCase{"http://127.0.0.1:8080/p\x7f.png", true},
                      ProblemCase{"http://user:password@cdn.example/p.jpg", true},
                      ProblemCase{"https://user@cdn.example/p.jpg", true},
                      ProblemCase{"https://:password@cdn.example/p.jpg", true},
                      ProblemCase{"https://@cdn.example/p.jpg", true},
                      ProblemCase{"http://cdn.example\\@evil.example/p.jpg", true}));

TEST(MediaUrlProblem, ANulCountsWhereverItIs) {
  const std::string url("http://127.0.0.1/p.png\0", 23);
  ASSERT_EQ(url.size(), 23u);
  EXPECT_TRUE(media_url_problem(url).has_value());
}

}  // namespace
}  // namespace nuvelta
