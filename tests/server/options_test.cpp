// Every option of the service takes exactly the range that server/README.md
// documents: its ends, and nothing past them.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/options.h"

namespace nuvelta::server {
namespace {

// Checks which command lines the service's option parser accepts, running it in-process with no
// server started. Numeric options are table-driven: each row gives a flag with its lowest and
// highest accepted value, and one loop tries both ends, the values just outside them and malformed
// text. Text options are tested by byte length, and proxy addresses by the parsed list as well as
// by refusal. A changed bound in the parser needs the same change in its row here.
struct Range {
  std::string flag;
  std::int64_t min;
  std::int64_t max;
};

// Only the presence of options counts, so a refusal's text is not looked at. The flag is parsed
// alone, so each value must be acceptable beside the defaults of all the others.
bool takes(const std::string& flag, const std::string& value) {
  return parse_options({flag, value}, "/media").options.has_value();
}

TEST(ServerOptions, EveryNumberTakesItsDocumentedRangeAndNothingBeyond) {
  const std::vector<Range> ranges = {
      {"--port", 0, 65535},
      {"--demo-credits", 0, std::numeric_limits<std::int64_t>::max() / 2},
      {"--token-ttl", 1, std::int64_t{10} * 365 * 24 * 60 * 60},
      {"--threads", 32, 1024},
      {"--loops", 1, 8},
      {"--password-checks", 1, 8},
      {"--request-deadline-ms", 1, 3'600'000},
      {"--keep-alive-idle-ms", 1, 3'600'000},
      {"--keep-alive-requests", 1, 1'000'000},
      {"--max-connections", 1, 1'000'000},
      {"--connections-per-address", 1, 1'000'000},
      {"--write-stall-ms", 1, 3'600'000},
      {"--send-buffer-bytes", 0, 64 << 20},
      {"--login-attempts", 1, 1'000'000},
      {"--account-login-ceiling", 1, 1'000'000},
      {"--address-login-ceiling", 1, 1'000'000},
      {"--login-slowdown-ms", 0, 60'000},
      {"--account-password-checks", 1, 1024},
      {"--login-wait-ms", 1, 600'000},
      {"--account-logins-per-minute", 1, 1'000'000},
      {"--sessions-per-account", 1, 1'000'000},
      {"--reset-lifetime", 1, std::int64_t{365} * 24 * 60 * 60},
      {"--max-password-resets", 1, 100'000'000},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.flag);
    EXPECT_TRUE(takes(range.flag, std::to_string(range.min)));
    EXPECT_TRUE(takes(range.flag, std::to_string(range.max)));
    EXPECT_FALSE(takes(range.flag, std::to_string(range.min - 1)));
    // One digit too many, as 655350 for a port. For --demo-credits this no longer fits in 64 bits,
    // so overflow must be refused rather than wrapped.
    EXPECT_FALSE(takes(range.flag, std::to_string(range.max) + "0"));
    // Cannot overflow here: the largest max in the table is half the int64 limit.
    EXPECT_FALSE(takes(range.flag, std::to_string(range.max + 1)));
    EXPECT_FALSE(takes(range.flag, "x"));
    EXPECT_FALSE(takes(range.flag, ""));
    EXPECT_FALSE(takes(range.flag, " 1"));
    // Every one is in the help.
    EXPECT_NE(usage("/media").find(range.flag + " "), std::string::npos);
  }
}

TEST(ServerOptions, TheDemoAccountIsBoundedAsALoginTakesIt) {
  EXPECT_TRUE(takes("--demo-user", std::string(kMaxLoginBytes, 'd')));
  EXPECT_FALSE(takes("--demo-user", std::string(kMaxLoginBytes + 1, 'd')));
  EXPECT_FALSE(takes("--demo-user", ""));
  // "@x.test" is 7 bytes, so this address is exactly kMaxEmailBytes long and the next one a byte
  // longer.
  EXPECT_TRUE(takes("--demo-email", std::string(kMaxEmailBytes - 7, 'e') + "@x.test"));
  EXPECT_FALSE(takes("--demo-email", std::string(kMaxEmailBytes - 6, 'e') + "@x.test"));
  EXPECT_TRUE(takes("--demo-password", std::string(kMaxPasswordBytes, 'p')));
  EXPECT_FALSE(takes("--demo-password", std::string(kMaxPasswordBytes + 1, 'p')));
}

TEST(ServerOptions, TrustedProxiesAreNumericAddressesAndRepeat) {
  // Both spellings, a separate value and one joined by "=", add to the same list in order.
  const ParsedOptions parsed = parse_options(
      {"--trusted-proxy", "127.0.0.200", "--trusted-proxy=2001:db8::1"}, "/media");
  ASSERT_TRUE(parsed.options) << parsed.text;
  EXPECT_EQ(parsed.options->trusted_proxies,
            (std::vector<std::string>{"127.0.0.200", "2001:db8::1"}));
  EXPECT_TRUE(parse_options({}, "/media").options->trusted_proxies.empty());
  for (const std::string bad : {"", "proxy.example", "127.0.0.0/8", "300.1.1.1", "[::1]"}) {
    EXPECT_FALSE(takes("--trusted-proxy", bad)) << bad;
  }
}

}  // namespace
}  // namespace nuvelta::server
