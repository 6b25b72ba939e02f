#include <gtest/gtest.h>

#include "support/printers.h"
#include "title/playback.h"

namespace nuvelta {
namespace {

struct AddressCase {
  const char* url;
  bool stream_address;
  bool browser;
};

class StreamAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(StreamAddressTest, OnlyAbsoluteUrlsAndOnlyWebOnesForTheBrowser) {
  const QString url = QString::fromUtf8(GetParam().url);
  EXPECT_EQ(is_stream_address(url), GetParam().stream_address) << GetParam().url;
  EXPECT_EQ(opens_in_browser(url), GetParam().browser) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, StreamAddressTest,
    ::testing::Values(
        AddressCase{"http://127.0.0.1:8080/media/clip.webm", true, true},
        AddressCase{"https://cdn.example/a b \"c\".webm?x=1", true, true},
        AddressCase{"HTTPS://CDN.EXAMPLE/A.webm", true, true},
        AddressCase{"rtsp://camera/stream", true, false},
        AddressCase{"file:///home/ola/film.mkv", true, false},
        AddressCase{"javascript:alert(1)", true, false},
        AddressCase{"mailto:ola@example.com", true, false},
        AddressCase{"http:/no-host", true, false}, AddressCase{"http://", true, false},
        // Options of the player, relative and broken addresses.
        AddressCase{"-v", false, false}, AddressCase{"--play-and-exit", false, false},
        AddressCase{"--extraintf=http://x", false, false}, AddressCase{"-http://x/a", false, false},
        AddressCase{"clip.webm", false, false}, AddressCase{"/media/clip.webm", false, false},
        AddressCase{"//host/clip.webm", false, false}, AddressCase{" http://h/a", false, false},
        AddressCase{"http://h:99999/a", false, false}, AddressCase{"", false, false}));

TEST(PlayerCommand, SixArgumentsInOrderEachAsItIs) {
  const PlayerCommand command = player_command(
      QStringLiteral("/opt/vlc player/vlc"), QStringLiteral("https://h/my clip \"1\".webm?a=1&b=2"),
      QStringLiteral("Ala 'ma' \"kota\" -v"));
  EXPECT_EQ(command.program, "/opt/vlc player/vlc");
  const QStringList expected{QStringLiteral("https://h/my clip \"1\".webm?a=1&b=2"),
                             QStringLiteral("--meta-title"), QStringLiteral("Ala 'ma' \"kota\" -v"),
                             QStringLiteral("--play-and-exit"),
                             QStringLiteral("--no-video-title-show")};
  EXPECT_EQ(command.arguments, expected);
}

TEST(PlaybackWay, PlayerWhenFoundElseTheBrowserForWebAddressesOnly) {
  const QString web = QStringLiteral("http://h/a.webm");
  const QString other = QStringLiteral("rtsp://h/a");
  EXPECT_EQ(playback_way(true, web), PlaybackWay::Player);
  EXPECT_EQ(playback_way(true, other), PlaybackWay::Player);
  EXPECT_EQ(playback_way(false, web), PlaybackWay::Browser);
  EXPECT_EQ(playback_way(false, other), PlaybackWay::Nowhere);
  EXPECT_EQ(playback_way(true, QStringLiteral("-v")), PlaybackWay::Nowhere);
  EXPECT_EQ(playback_way(false, QStringLiteral("-v")), PlaybackWay::Nowhere);
}

TEST(BrowserUrl, KeepsTheAddress) {
  EXPECT_EQ(browser_url(QStringLiteral("https://h/a b.webm?x=1")).toString(),
            "https://h/a b.webm?x=1");
}

}  // namespace
}  // namespace nuvelta
