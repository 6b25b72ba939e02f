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
        // Format characters and the line and paragraph separators.
        AddressCase{"http://h/\u202egpj.exe", false, false},
        AddressCase{"http://h/a\u200bb.webm", false, false},
        AddressCase{"http://h/a\ufeffb.webm", false, false},
        AddressCase{"http://h/\u2066a\u2069.webm", false, false},
        AddressCase{"http://h/a\u00adb.webm", false, false},
        AddressCase{"http://h/a.webm\U000e0041", false, false},
        AddressCase{"http://h/a\u2028b.webm", false, false},
        AddressCase{"http://h/a\u2029b.webm", false, false},
        AddressCase{"http://exa\u200bmple.com/a.webm", false, false},
        AddressCase{"http://h/a.webm?t=\u202e", false, false},
        // ... and the same written as percent escapes in the host or path.
        AddressCase{"http://h/%E2%80%AEgpj.exe", false, false},
        AddressCase{"http://h/a%e2%80%8bb.webm", false, false},
        AddressCase{"http://h/a%E2%80%A8b.webm", false, false},
        AddressCase{"http://h/%EF%BB%BFa.webm", false, false},
        AddressCase{"http://h/a%0Ab.webm", false, false},
        AddressCase{"http://h/a%00.webm", false, false},
        AddressCase{"http://h/a%C2%85b.webm", false, false},
        AddressCase{"http://%E2%80%8Bexample.com/a.webm", false, false},
        AddressCase{"http://ex%C2%ADample.com/a.webm", false, false},
        // In the query they are the service's data, not what is shown.
        AddressCase{"http://h/a.webm?t=%E2%80%AE&n=%0A", true, true},
        AddressCase{"http://h/a%20b%25.webm", true, true},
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

struct HandedOnCase {
  const char* url;
  const char* handed_on;
};

class HandedOnAddressTest : public ::testing::TestWithParam<HandedOnCase> {};

TEST_P(HandedOnAddressTest, HostsInTheirAsciiFormTheRestAsSent) {
  const std::optional<QString> address = handed_on_address(QString::fromUtf8(GetParam().url));
  ASSERT_TRUE(address.has_value()) << GetParam().url;
  EXPECT_EQ(*address, QString::fromUtf8(GetParam().handed_on)) << GetParam().url;
  EXPECT_TRUE(is_stream_address(*address)) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HandedOnAddressTest,
    ::testing::Values(
        HandedOnCase{"https://bücher.example/a b \"c\".webm?x=1",
                     "https://xn--bcher-kva.example/a b \"c\".webm?x=1"},
        HandedOnCase{"http://BÜCHER.example:8080/a.webm",
                     "http://xn--bcher-kva.example:8080/a.webm"},
        HandedOnCase{"rtsp://kamera.żółw.pl/stream", "rtsp://kamera.xn--w-uga1v8h.pl/stream"},
        // Full-width letters and dots are the ASCII name they stand for.
        HandedOnCase{"https://ｅｘａｍｐｌｅ．ｃｏｍ/a.webm", "https://example.com/a.webm"},
        HandedOnCase{"https://%62%C3%BCcher.example/a.webm",
                     "https://xn--bcher-kva.example/a.webm"},
        HandedOnCase{"https://xn--bcher-kva.example/ż.webm",
                     "https://xn--bcher-kva.example/ż.webm"},
        // An ASCII host stays as it was written.
        HandedOnCase{"HTTPS://CDN.EXAMPLE/A.webm", "HTTPS://CDN.EXAMPLE/A.webm"},
        HandedOnCase{"http://[::1]:8080/a.webm", "http://[::1]:8080/a.webm"},
        HandedOnCase{"http://127.0.0.1:8080/media/clip.webm?a=%E2%80%AE#t=1",
                     "http://127.0.0.1:8080/media/clip.webm?a=%E2%80%AE#t=1"}));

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

TEST(PlayerTitle, DropsControlFormatAndSeparatorCharacters) {
  EXPECT_EQ(
      player_title(QStringLiteral("Noc\nw\tmie\u202eście\u2028\u2029\u200b\ufeff\u2066\u0085")),
      QStringLiteral("Nocwmieście"));
  EXPECT_EQ(player_title(QStringLiteral("Film\U000e0041\U0001d173 😀")), QStringLiteral("Film 😀"));
  // Letters of every script stay, and so do blanks.
  EXPECT_EQ(player_title(QStringLiteral("אב  Łódź 東京")), QStringLiteral("אב  Łódź 東京"));
  // The cut counts what is left.
  const QString marks = QString(2000, QChar(u'\u200b'));
  EXPECT_EQ(player_title(marks + QString(1000, QLatin1Char('t'))), QString(1000, QLatin1Char('t')));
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
