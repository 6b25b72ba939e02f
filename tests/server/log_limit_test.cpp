// The service's log lines are rate-limited per kind, and the next line of a
// kind says how many were left out.

#include <gtest/gtest.h>

#include <sstream>

#include "core/log_limit.h"

namespace nuvelta::server {
namespace {

using std::chrono::milliseconds;

TEST(LogLimit, IsWiredAsFiveAtOnceThenOneASecond) {
  EXPECT_EQ(kLogBurst, 5);
  EXPECT_EQ(kLogRefill, milliseconds(1000));
}

TEST(LogLimit, AKindWritesItsBurstThenOneARefillAndTellsWhatItLeftOut) {
  LogLimiter limiter(3, milliseconds(1000));
  std::ostringstream out;
  const LogLimiter::Clock::time_point start;
  for (int i = 0; i < 100; ++i) log_line_to(out, limiter, "full", "disk full", start);
  log_line_to(out, limiter, "other", "another kind", start);
  EXPECT_EQ(out.str(),
            "nuvelta_server: disk full\nnuvelta_server: disk full\nnuvelta_server: disk full\n"
            "nuvelta_server: another kind\n");
  out.str("");
  log_line_to(out, limiter, "full", "disk full", start + milliseconds(999));
  EXPECT_EQ(out.str(), "");
  log_line_to(out, limiter, "full", "disk full", start + milliseconds(1000));
  EXPECT_EQ(out.str(), "nuvelta_server: disk full (98 more like it not written)\n");
  out.str("");
  // A long quiet refills no more than the burst.
  for (int i = 0; i < 10; ++i) {
    log_line_to(out, limiter, "full", "x", start + milliseconds(1'000'000));
  }
  EXPECT_EQ(out.str(), "nuvelta_server: x\nnuvelta_server: x\nnuvelta_server: x\n");
}

}  // namespace
}  // namespace nuvelta::server
