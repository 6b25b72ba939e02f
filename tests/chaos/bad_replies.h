#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "service/json.h"
#include "support/fake_service.h"

namespace nuvelta::testing {

// Answers of a misbehaving service, drawn at random (from a fixed seed, so a
// run can be repeated) from a grammar of faults: wrong JSON types in every
// member, huge arrays, deep nesting, invalid UTF-8, HTTP statuses of every
// class, truncated bodies, slow drips, connections reset mid-body; and for
// posters, images that are truncated, decompression bombs, endless or
// random bytes.
class BadReplies {
 public:
  explicit BadReplies(std::uint32_t seed) : random_(seed) {}

  // An answer to a request for `endpoint` of api.php.
  FakeService::Reply api_reply(const std::string& endpoint);
  // An answer to a GET of a poster.
  FakeService::Reply image_reply();

  // A reply that a well-behaved service would give, with `count` records.
  Json good_reply(const std::string& endpoint, int count = 5);

 private:
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
  bool chance(int percent) { return pick(100) < percent; }

  Json odd_value(int depth = 0);
  Json record(int id);
  void spoil(Json& value, int depth = 0);
  FakeService::Reply transport(std::string body, const std::string& content_type);

  std::mt19937 random_;
  int next_id_ = 1;
};

}  // namespace nuvelta::testing
