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
        AddressCase{"https://cdn.example/film-ż.webm", true, true},
        AddressCase{"rtsp://camera/stream", true, false},
        AddressCase{"RTSP://camera:554/stream", true, false},
        // Schemes that the player opens or obeys, and addresses without a host.
        AddressCase{"file:///home/ola/film.mkv", false, false},
        AddressCase{"file:///etc/passwd", false, false},
        AddressCase{"smb://server/share/film.mkv", false, false},
        AddressCase{"vlc://quit", false, false}, AddressCase{"javascript:alert(1)", false, false},
        AddressCase{"mailto:ola@example.com", false, false},
        AddressCase{"ftp://h/a.webm", false, false}, AddressCase{"rtmp://h/live", false, false},
        AddressCase{"http:/no-host", false, false}, AddressCase{"http://", false, false},
        AddressCase{"rtsp:///stream", false, false},
        // Credentials in the address.
        AddressCase{"http://user:password@cdn.example/a.webm", false, false},
        AddressCase{"rtsp://admin:admin@camera/stream", false, false},
        AddressCase{"https://user@cdn.example/a.webm", false, false},
        AddressCase{"https://:password@cdn.example/a.webm", false, false},
        AddressCase{"http://@cdn.example/a.webm", false, false},
        // Control characters.
        AddressCase{"http://h/a.webm\n--extraintf=http", false, false},
        AddressCase{"http://h/a\tb.webm", false, false},
        AddressCase{"http://h/a\x7f", false, false}, AddressCase{"http://h/a\u0085b", false, false},
        // Options of the player, relative and broken addresses.
        AddressCase{"-v", false, false}, AddressCase{"--play-and-exit", false, false},
        AddressCase{"--extraintf=http://x", false, false}, AddressCase{"-http://x/a", false, false},
        AddressCase{"clip.webm", false, false}, AddressCase{"/media/clip.webm", false, false},
        AddressCase{"//host/clip.webm", false, false}, AddressCase{" http://h/a", false, false},
        AddressCase{"http://h:99999/a", false, false}, AddressCase{"", false, false}));

// The text of `prefix` followed by `a` up to exactly `bytes` bytes of UTF-8.
QString url_of_bytes(const QString& prefix, qsizetype bytes) {
  return prefix + QString(bytes - prefix.toUtf8().size(), QLatin1Char('a'));
}

TEST(StreamAddress, AtMostEightKibibytes) {
  EXPECT_EQ(kMaxStreamUrlBytes, 8192);
  const QString prefix = QStringLiteral("http://h/");
  EXPECT_TRUE(is_stream_address(url_of_bytes(prefix, 8192)));
  EXPECT_FALSE(is_stream_address(url_of_bytes(prefix, 8193)));
  EXPECT_FALSE(is_stream_address(url_of_bytes(prefix, 200 * 1024)));
  // Bytes, not characters: 4,092 two-byte letters after the prefix go over.
  EXPECT_TRUE(is_stream_address(prefix + QString(4091, QChar(u'ż'))));
  EXPECT_FALSE(is_stream_address(prefix + QString(4092, QChar(u'ż'))));
  EXPECT_EQ(playback_way(true, url_of_bytes(prefix, 8193)), PlaybackWay::Nowhere);
}

TEST(StreamAddress, AnEmbeddedNulIsNoAddress) {
  QString url = QStringLiteral("http://h/a.webm");
  url.insert(9, QChar(u'\0'));
  ASSERT_EQ(url.size(), 16);
  EXPECT_FALSE(is_stream_address(url));
  EXPECT_EQ(playback_way(true, url), PlaybackWay::Nowhere);
}

TEST(PlayerTitle, CutToAThousandCharactersWithoutNul) {
  EXPECT_EQ(kMaxPlayerTitleLength, 1000);
  const QString exact(1000, QLatin1Char('t'));
  EXPECT_EQ(player_title(exact), exact);
  const QString cut = player_title(QString(200 * 1024, QLatin1Char('t')));
  EXPECT_EQ(cut, QString(999, QLatin1Char('t')) + QStringLiteral("…"));
  // Characters, not UTF-16 units.
  const QString emoji =
      QString(1000, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("😀"));
  EXPECT_EQ(player_title(emoji), emoji);
  QString with_nul = QStringLiteral("Noc  w mieście");
  with_nul[4] = QChar(u'\0');
  EXPECT_EQ(player_title(with_nul), QStringLiteral("Noc w mieście"));
  EXPECT_EQ(player_title(QStringLiteral("Ala \"ma\" -v")), QStringLiteral("Ala \"ma\" -v"));
}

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
  EXPECT_EQ(playback_way(true, QStringLiteral("file:///etc/passwd")), PlaybackWay::Nowhere);
  EXPECT_EQ(playback_way(false, QStringLiteral("-v")), PlaybackWay::Nowhere);
}

TEST(BrowserUrl, KeepsTheAddress) {
  EXPECT_EQ(browser_url(QStringLiteral("https://h/a b.webm?x=1")).toString(),
            "https://h/a b.webm?x=1");
}

}  // namespace
}  // namespace nuvelta
