#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nuvelta
