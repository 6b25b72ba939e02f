// Playing a title: the stream request, the player, the browser and the boxes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryFile>

#include "catalogue/movie_grid.h"
#include "support/recording_player.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

// The schemes that a UrlRecorder takes over to play the part of the browser.
const std::vector<QString> kBrowserSchemes{"http", "https"};
// Schemes that a desktop would hand to programs of its own.
const std::vector<QString> kOtherSchemes{"file", "rtsp", "javascript", "ftp", "smb", "vlc"};

// Wraps a movie object in the reply of a granted stream: {"stream_url": u} becomes {"status":
// "ok", "movie": {"stream_url": u}}.
Json granted(const Json& movie) {
  return Json::object({{"status", "ok"}, {"movie", movie}});
}

// Offers the two situations that decide where a stream goes: a player path that names an existing
// file, which leads to the starter, and one that names nothing, which leads to the browser.
class StreamTest : public TitleTest {
 protected:
  // A client whose player path names a file that is there but whose starts
  // are only recorded.
  void start_with_recorded_player() {
    // A QTemporaryFile has no name and no file on disk until it is opened, so this comes before
    // the path is read.
    ASSERT_TRUE(player_file.open());
    start_logged_in([this](AppOptions& options) {
      options.vlc_path = player_file.fileName().toStdString();
      // The client and the test share this one recorder, so the test can read the starts
      // afterwards and set their result beforehand.
      options.programs = starter;
    });
  }
  void start_without_player() {
    // Nothing exists at this path, so the client finds no player and turns to the browser.
    start_logged_in([](AppOptions& options) { options.vlc_path = "/nonexistent/VLC/vlc"; });
  }

  // A member, so that the file stays on disk for the whole test; it is removed when the fixture
  // goes. It is never run, since the recorder starts nothing.
  QTemporaryFile player_file;
  std::shared_ptr<StartRecorder> starter = std::make_shared<StartRecorder>();
};

// One reply to the stream request that must end in an error box. It has no field for the kind of
// box, because the test expects BoxKind::Error for every row.
struct StreamBox {
  const char* name;
  int http_status;
  const char* body;
  const char* title;
  const char* text;
};

class StreamBoxTest : public StreamTest, public ::testing::WithParamInterface<StreamBox> {};

TEST_P(StreamBoxTest, AnErrorBoxOfTheMainWindowAndNoPlayer) {
  const StreamBox& row = GetParam();
  start_with_recorded_player();
  UrlRecorder browser(kBrowserSchemes);
  FakeService::Reply reply;
  reply.status = row.http_status;
  reply.body = row.body;
  service.reply("stream", reply);

  play(Json(7));

  ASSERT_EQ(service.requests_for("stream").size(), 1u);
  EXPECT_EQ(service.requests_for("stream")[0].json_body(), Json::parse(R"({"movie_id": 7})"));
  ASSERT_EQ(dialogs->shown.size(), 1u) << row.name;
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs->shown[0].title, QString::fromUtf8(row.title)) << row.name;
  EXPECT_EQ(dialogs->shown[0].text, QString::fromUtf8(row.text)) << row.name;
  EXPECT_EQ(dialogs->shown[0].parent, root.get());
  EXPECT_TRUE(starter->starts.empty()) << row.name;
  EXPECT_TRUE(browser.urls.empty()) << row.name;
  EXPECT_FALSE(console().contains("Uruchamiam VLC Player")) << row.name;
}

// Shown when the service grants the stream but gives no address that the client accepts.
constexpr const char* kNoAddress = "API nie zwróciło adresu streamu.";

INSTANTIATE_TEST_SUITE_P(
    Replies, StreamBoxTest,
    ::testing::Values(
        StreamBox{"Refused", 200, R"({"status": "error", "message": "Nie kupiłeś tego filmu."})",
                  "Brak dostępu", "Nie kupiłeś tego filmu."},
        StreamBox{"RefusedWithoutMessage", 200, R"({"status": "error"})", "Brak dostępu",
                  "Błąd odtwarzania"},
        StreamBox{"RefusedWithEmptyMessage", 200, R"({"status": "error", "message": ""})",
                  "Brak dostępu", ""},
        StreamBox{"RefusedWithAnHttpError", 403,
                  R"({"status": "error", "message": "Nie kupiłeś tego filmu."})", "Brak dostępu",
                  kNoReply},
        StreamBox{"NotJson", 200, "", "Brak dostępu", kNoReply},
        StreamBox{"EmptyObject", 200, "{}", "Brak dostępu", kNoReply},
        StreamBox{"Array", 200, R"([{"status": "ok"}])", "Brak dostępu", "Błąd odtwarzania"},
        StreamBox{"Number", 200, "3", "Brak dostępu", "Błąd odtwarzania"},
        StreamBox{"WithoutMovie", 200, R"({"status": "ok"})", "Błąd", kNoAddress},
        StreamBox{"MovieNotAnObject", 200, R"({"status": "ok", "movie": ["http://h/a"]})", "Błąd",
                  kNoAddress},
        StreamBox{"EmptyAddress", 200, R"({"status": "ok", "movie": {"stream_url": ""}})", "Błąd",
                  kNoAddress},
        StreamBox{"AddressNotAString", 200,
                  R"({"status": "ok", "movie": {"stream_url": {"href": "http://h/a"}}})", "Błąd",
                  kNoAddress},
        StreamBox{"AddressThatIsAPlayerOption", 200,
                  R"({"status": "ok", "movie": {"stream_url": "--extraintf=http"}})", "Błąd",
                  kNoAddress},
        StreamBox{"RelativeAddress", 200,
                  R"({"status": "ok", "movie": {"stream_url": "media/clip.webm"}})", "Błąd",
                  kNoAddress},
        StreamBox{"FileAddress", 200,
                  R"({"status": "ok", "movie": {"stream_url": "file:///etc/passwd"}})", "Błąd",
                  kNoAddress},
        StreamBox{"SmbAddress", 200,
                  R"({"status": "ok", "movie": {"stream_url": "smb://server/share/a.mkv"}})",
                  "Błąd", kNoAddress},
        StreamBox{"PlayerCommandAddress", 200,
                  R"({"status": "ok", "movie": {"stream_url": "vlc://quit"}})", "Błąd", kNoAddress},
        StreamBox{"ScriptAddress", 200,
                  R"j({"status": "ok", "movie": {"stream_url": "javascript:alert(1)"}})j", "Błąd",
                  kNoAddress},
        StreamBox{"AddressWithCredentials", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://ola:tajne@h/a.webm"}})",
                  "Błąd", kNoAddress},
        StreamBox{"AddressWithNul", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm\u0000 -f"}})",
                  "Błąd", kNoAddress},
        StreamBox{"AddressWithLineBreak", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm\n-v"}})", "Błąd",
                  kNoAddress},
        // Format and separator characters, which the player would show or
        // take as they are.
        StreamBox{"AddressWithALineSeparator", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm\u2028-v"}})", "Błąd",
                  kNoAddress},
        StreamBox{"AddressWithAnOverride", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/\u202egpj.exe"}})", "Błąd",
                  kNoAddress},
        StreamBox{"AddressWithAnEscapedOverride", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/%E2%80%AEgpj.exe"}})",
                  "Błąd", kNoAddress},
        StreamBox{"AddressWithAZeroWidthSpace", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h\u200b.example/a.webm"}})",
                  "Błąd", kNoAddress},
        StreamBox{"AddressWithAByteOrderMark", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/\ufeffa.webm"}})", "Błąd",
                  kNoAddress},
        StreamBox{"AddressWithAnIsolate", 200,
                  R"({"status": "ok", "movie": {"stream_url": "http://h/\u2066a.webm"}})", "Błąd",
                  kNoAddress}),
    [](const ::testing::TestParamInfo<StreamBox>& row) { return row.param.name; });

TEST_F(StreamTest, ThePlayerGetsExactlySixArgumentsAndIsNotWaitedFor) {
  RecordingPlayer player;
  ASSERT_TRUE(player.valid());
  start_logged_in([&](AppOptions& options) { options.vlc_path = player.path().toStdString(); });
  UrlRecorder browser(kBrowserSchemes);
  const QString url = QStringLiteral("http://127.0.0.1:1/media/my clip \"1\".webm?a=1&b='2'");
  const QString title = QStringLiteral("Ala \"ma\" 'kota' -v --fullscreen");
  service.reply_json("stream",
                     granted({{"stream_url", url.toStdString()}, {"title", title.toStdString()}}));

  QElapsedTimer timer;
  timer.start();
  play(Json(7));
  // The player is still running when the action is over.
  EXPECT_FALSE(player.finished());

  const std::optional<QStringList> arguments = player.wait_for_arguments();
  ASSERT_TRUE(arguments.has_value());
  EXPECT_EQ(*arguments, (QStringList{player.path(), url, "--meta-title", title, "--play-and-exit",
                                     "--no-video-title-show"}));
  EXPECT_FALSE(player.finished()) << "it runs on by itself";
  // Started detached: the client is not its parent.
  ASSERT_TRUE(player.parent_pid().has_value());
  EXPECT_NE(*player.parent_pid(), QCoreApplication::applicationPid());

  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(browser.urls.empty());
  EXPECT_TRUE(console().contains("Uruchamiam VLC Player dla: " + title + "\n"));
  EXPECT_TRUE(player.release());
}

TEST_F(StreamTest, TheTitleFromTheReplyOrFilm) {
  start_with_recorded_player();
  const struct {
    Json movie;
    const char* title;
  } cases[] = {
      {Json::parse(R"({"stream_url": "http://h/a.webm"})"), "Film"},
      {Json::parse(R"({"stream_url": "http://h/a.webm", "title": null})"), "Film"},
      {Json::parse(R"({"stream_url": "http://h/a.webm", "title": ""})"), ""},
      {Json::parse(R"({"stream_url": "http://h/a.webm", "title": 2049})"), "2049"},
      {Json::parse(R"({"stream_url": "rtsp://h/a", "title": "Inny tytuł"})"), "Inny tytuł"},
  };
  for (const auto& entry : cases) {
    service.queue_json("stream", granted(entry.movie));
    play(Json(7));
  }
  ASSERT_EQ(starter->starts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& start = starter->starts[i];
    EXPECT_EQ(start.program, player_file.fileName());
    ASSERT_EQ(start.arguments.size(), 5);
    EXPECT_EQ(start.arguments[0], QString::fromStdString(cases[i].movie["stream_url"]));
    EXPECT_EQ(start.arguments[2], QString::fromUtf8(cases[i].title));
    EXPECT_TRUE(console().contains(
        "Uruchamiam VLC Player dla: " + QString::fromUtf8(cases[i].title) + "\n"));
  }
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(StreamTest, WithoutThePlayerTheBrowserOpensAndTheWarningFollows) {
  start_without_player();
  UrlRecorder browser(kBrowserSchemes);
  std::size_t urls_when_box_opened = 0;
  dialogs->while_open = [&](const FakeDialogs::Shown&) {
    urls_when_box_opened = browser.urls.size();
  };
  service.reply_json(
      "stream", granted({{"stream_url", "https://cdn.example/a b.webm?x=1"}, {"title", "Noc"}}));

  play(Json(7));

  ASSERT_EQ(browser.urls.size(), 1u);
  EXPECT_EQ(browser.urls[0].toString(), "https://cdn.example/a b.webm?x=1");
  EXPECT_EQ(urls_when_box_opened, 1u) << "the browser first, then the box";
  ASSERT_EQ(boxes(),
            std::vector<QString>{
                "VLC nieznalezione: Nie znaleziono VLC. Film został otwarty w przeglądarce."});
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Warning);
  EXPECT_EQ(dialogs->shown[0].parent, root.get());
  EXPECT_FALSE(console().contains("Uruchamiam VLC Player"));
}

TEST_F(StreamTest, TheWarningFollowsAlsoWhenNoBrowserStarts) {
  // No handler: the headless platform has no browser to offer.
  start_without_player();
  service.reply_json("stream", granted({{"stream_url", "http://h/a.webm"}}));
  play(Json(7));
  EXPECT_EQ(boxes(),
            std::vector<QString>{
                "VLC nieznalezione: Nie znaleziono VLC. Film został otwarty w przeglądarce."});
}

TEST_F(StreamTest, WithoutThePlayerOnlyWebAddressesGoToTheDesktop) {
  start_without_player();
  UrlRecorder browser(kBrowserSchemes);
  UrlRecorder others(kOtherSchemes);
  for (const char* url :
       {"file:///etc/passwd", "rtsp://camera/live", "javascript:alert(1)", "ftp://h/a.webm",
        "http:/no-host", "smb://server/a.mkv", "vlc://quit", "http://ola:tajne@h/a.webm"}) {
    dialogs->shown.clear();
    service.reply_json("stream", granted({{"stream_url", url}}));
    play(Json(7));
    EXPECT_EQ(boxes(), std::vector<QString>{"Błąd: API nie zwróciło adresu streamu."}) << url;
  }
  EXPECT_TRUE(browser.urls.empty());
  EXPECT_TRUE(others.urls.empty());
}

TEST_F(StreamTest, APlayerThatDoesNotStartSaysSoInABoxOfItsOwn) {
  start_with_recorded_player();
  starter->result = false;
  UrlRecorder browser(kBrowserSchemes);
  service.reply_json("stream", granted({{"stream_url", "http://h/a.webm"}, {"title", "Noc"}}));
  play(Json(7));
  EXPECT_EQ(starter->starts.size(), 1u);
  EXPECT_TRUE(browser.urls.empty()) << "the player is there; the browser is not what was asked for";
  EXPECT_EQ(boxes(), std::vector<QString>{"Błąd: Nie udało się uruchomić VLC."});
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs->shown[0].parent, root.get());
  EXPECT_TRUE(console().contains("Nie udało się uruchomić VLC: " + player_file.fileName()));
}

TEST_F(StreamTest, AnAddressOverEightKibibytesIsNoAddress) {
  start_with_recorded_player();
  UrlRecorder browser(kBrowserSchemes);
  const std::string prefix = "http://127.0.0.1:1/media/";
  const std::string longest = prefix + std::string(8192 - prefix.size(), 'a');
  for (const std::string& url : {longest + "a", prefix + std::string(200 * 1024, 'a')}) {
    dialogs->shown.clear();
    service.reply_json("stream", granted({{"stream_url", url}, {"title", "Noc"}}));
    play(Json(7));
    EXPECT_EQ(boxes(), std::vector<QString>{"Błąd: API nie zwróciło adresu streamu."})
        << url.size();
  }
  EXPECT_TRUE(starter->starts.empty());
  EXPECT_TRUE(browser.urls.empty());

  dialogs->shown.clear();
  service.reply_json("stream", granted({{"stream_url", longest}, {"title", "Noc"}}));
  play(Json(7));
  EXPECT_TRUE(dialogs->shown.empty());
  ASSERT_EQ(starter->starts.size(), 1u);
  EXPECT_EQ(starter->starts[0].arguments[0], QString::fromStdString(longest));
}

TEST_F(StreamTest, ALongTitleReachesThePlayerCutToAThousandCharacters) {
  RecordingPlayer player;
  ASSERT_TRUE(player.valid());
  start_logged_in([&](AppOptions& options) { options.vlc_path = player.path().toStdString(); });
  UrlRecorder browser(kBrowserSchemes);
  // Over the 128 KiB that one argument may have: the player would not start.
  const std::string title(200 * 1024, 't');
  service.reply_json("stream",
                     granted({{"stream_url", "http://127.0.0.1:1/a.webm"}, {"title", title}}));

  play(Json(7));

  const std::optional<QStringList> arguments = player.wait_for_arguments();
  ASSERT_TRUE(arguments.has_value());
  ASSERT_EQ(arguments->size(), 6);
  EXPECT_EQ((*arguments)[3], QString(999, QLatin1Char('t')) + QStringLiteral("…"));
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(browser.urls.empty());
  EXPECT_TRUE(player.release());
}

// What the player shows is what it opens: a host outside ASCII goes in its
// ASCII form, and the title without line breaks or direction controls.
TEST_F(StreamTest, ThePlayerGetsTheAsciiHostAndAPlainTitle) {
  RecordingPlayer player;
  ASSERT_TRUE(player.valid());
  start_logged_in([&](AppOptions& options) { options.vlc_path = player.path().toStdString(); });
  service.reply_json("stream", granted({{"stream_url", "http://bücher.example:8080/a b.webm"},
                                        {"title", "Noc\n\u202ew mieście\u2028\u200b"}}));

  play(Json(7));

  const std::optional<QStringList> arguments = player.wait_for_arguments();
  ASSERT_TRUE(arguments.has_value());
  ASSERT_EQ(arguments->size(), 6);
  EXPECT_EQ((*arguments)[1], QStringLiteral("http://xn--bcher-kva.example:8080/a b.webm"));
  EXPECT_EQ((*arguments)[3], QStringLiteral("Nocw mieście"));
  EXPECT_TRUE(console().contains(QStringLiteral("Uruchamiam VLC Player dla: Nocw mieście\n")));
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(player.release());
}

TEST_F(StreamTest, ANulInTheTitleDoesNotCutItShort) {
  start_with_recorded_player();
  service.reply_json("stream", granted({{"stream_url", "http://h/a.webm"},
                                        {"title", std::string("Noc\0 w mieście", 15)}}));
  play(Json(7));
  ASSERT_EQ(starter->starts.size(), 1u);
  EXPECT_EQ(starter->starts[0].arguments[2], QStringLiteral("Noc w mieście"));
}

TEST_F(StreamTest, TheTilesOpenButtonAndTheWindowsStreamTheirTitle) {
  service.reply_json("movies", catalogue_page(1, 1, {full_record(7), full_record("b")}));
  start_with_recorded_player();
  service.reply_json("stream", granted({{"stream_url", "http://h/a.webm"}, {"title", "Noc"}}));
  click_at(&grid(), grid().parts_at(1).open_button.center());
  click(part<QWidget>(open_details(full_record(7)), "btn_open"));
  const auto streams = service.requests_for("stream");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].json_body(), Json::parse(R"({"movie_id": "b"})"));
  EXPECT_EQ(streams[1].json_body(), Json::parse(R"({"movie_id": 7})"));
  EXPECT_EQ(starter->starts.size(), 2u);
}

}  // namespace
}  // namespace nuvelta::testing
