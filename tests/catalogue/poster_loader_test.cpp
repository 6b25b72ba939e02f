// The poster loader in the client, against a scripted service on loopback:
// what a label shows, the console line of a failure, what goes over the wire.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/movie_grid.h"
#include "catalogue/poster_download.h"
#include "catalogue/poster_loader.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "title/poster_label.h"
#include "catalogue/poster_queue.h"
#include "tiles/poster_target.h"
#include "title/details_window.h"
#include "poster_fixtures.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

// The text a label carries before a result arrives. The grid tests wait for a tile's text to
// differ from it, so it must match the application's own wording exactly.
const QString kPosterLoading = QStringLiteral("Ładowanie plakatu...");
const QString kUnavailable = QStringLiteral("Plakat niedostępny");

// The declared type is independent of the bytes. Tests use that to send a picture under a type
// that does not describe it.
FakeService::Reply image_reply(const std::string& bytes, const std::string& type = "image/png") {
  FakeService::Reply reply;
  reply.body = bytes;
  reply.content_type = type;
  return reply;
}

// The location goes out as given, so it can be a full URL or a bare path, which the client
// resolves against the host that sent the redirect.
FakeService::Reply redirect_to(const std::string& location) {
  FakeService::Reply reply;
  reply.status = 302;
  reply.content_type = "text/plain";
  reply.headers = {{"Location", location}};
  return reply;
}

// A place that shows a poster, as a tile or a window's label does.
class PosterLabel : public QObject, public PosterTarget {
 public:
  // The ratio is fixed at construction, which lets one test run cover several pixel ratios without
  // a real screen.
  explicit PosterLabel(qreal ratio = 1.0) : ratio_(ratio) {}
  QObject* poster_owner() override { return this; }
  qreal poster_pixel_ratio() const override { return ratio_; }
  // Each of the two show functions clears what the other sets, so after a result exactly one of
  // picture and text is in place. Both raise the counter: above zero means that a result came, and
  // exactly one means that no second followed.
  void show_poster(const QImage& image) override {
    image_ = image;
    text_.clear();
    ++changes;
  }
  void show_poster_text(const QString& text) override {
    text_ = text;
    image_ = QImage();
    ++changes;
  }

  qreal ratio_;
  QImage image_;
  // Starts as the loading text, so a label that was never given a result can be told from one that
  // was.
  QString text_ = kPosterLoading;
  int changes = 0;
};

// The program's poster loader on its own, with the limits that `adjust`
// sets in the program's options, and its console lines.
class PosterLoaderTest : public AppTest {
 protected:
  void SetUp() override {
    make_loader([](AppOptions& options) {
      options.poster_timeout = 500ms;
      options.poster_total_timeout = 1500ms;
      options.poster_max_body_bytes = std::size_t{4} << 20;
    });
  }

  void make_loader(const std::function<void(AppOptions&)>& adjust) {
    AppOptions options;
    adjust(options);
    const PosterOptions limits = poster_options(options);
    ServiceOptions service_options;
    service_options.base_url = service.base_url();
    service_options.console = true;
    gateway = std::make_unique<ServiceGateway>(service_options, session_of_loader);
    QObject::connect(gateway.get(), &ServiceGateway::console_line,
                     [this](const QString& line) { console_lines << line; });
    loader = std::make_unique<QueuedPosterLoader>(limits, *gateway);
  }

  // The path must begin with a slash; the root URL and the path are joined as they are.
  std::string url(const std::string& path) const { return service.root_url() + path; }

  void load(PosterLabel& label, const std::string& path, const Json& id = 7, int width = 210,
            int height = 298) {
    load_url(QString::fromStdString(url(path)), label, id, width, height);
  }
  void load_url(const QString& address, PosterLabel& label, const Json& id = 7, int width = 210,
                int height = 298) {
    loader->load_poster(address, label, id, QSize(width, height));
  }

  // The loader's console lines, one entry a line.
  QString console() const { return console_lines.join(QLatin1Char('\n')); }

  // The console's poster lines.
  std::vector<QString> poster_lines() const {
    // Lines keep the console's order, so the last one is the newest. What other parts of the
    // application write is left out by the prefix.
    std::vector<QString> lines;
    for (const QString& line : console().split(QLatin1Char('\n'))) {
      if (line.startsWith(QStringLiteral("Błąd plakatu"))) lines.push_back(line);
    }
    return lines;
  }

  Session session_of_loader;
  std::unique_ptr<ServiceGateway> gateway;
  std::unique_ptr<QueuedPosterLoader> loader;
  QStringList console_lines;

  std::size_t gets_of(const std::string& path) const {
    std::size_t count = 0;
    // Counts requests whose path matches exactly, including those answered with an error.
    for (const auto& request : service.requests()) count += request.path == path ? 1 : 0;
    return count;
  }
};

// Every kind of failure at once, with a read limit that a machine loaded by
// sanitizers and parallel tests still meets for the downloads that do answer.
class PosterFailuresTest : public PosterLoaderTest {
 protected:
  void SetUp() override {
    make_loader([](AppOptions& options) {
      options.poster_timeout = 2s;
      options.poster_total_timeout = 6s;
      options.poster_max_body_bytes = std::size_t{4} << 20;
    });
  }
};

TEST_F(PosterFailuresTest, EveryFailureShowsTheTextAndWritesOneLine) {
  const std::string jpeg = poster_fixture("photo.jpg");
  FakeService::Reply html =
      image_reply("<!DOCTYPE html><html><body><h1>Plakat</h1></body></html>", "text/html");
  // The two stalls cover different moments: one server sends nothing, the other sends headers and
  // then no body. Both must end in the same timeout.
  FakeService::Reply silent;
  silent.stall = FakeService::Stall::Silent;
  FakeService::Reply headers_only;
  headers_only.stall = FakeService::Stall::HeadersOnly;
  headers_only.content_type = "image/jpeg";
  struct Case {
    const char* path;
    std::optional<FakeService::Reply> reply;  // nothing: 404
    // A fragment that must occur somewhere in the console line, so the rest of the wording is free
    // to change.
    const char* error_part;
  };
  // Each row fails at a different stage: status, content, decoding, waiting or size. The last body
  // is 5 MiB, just over the 4 MiB that the fixture allows, while the truncated picture arrives as
  // a complete reply and only fails when it is decoded.
  const Case cases[] = {
      {"/missing.jpg", std::nullopt, ": HTTP 404"},
      {"/page.jpg", html, "not an image"},
      {"/truncated.jpg", image_reply(jpeg.substr(0, jpeg.size() / 2), "image/jpeg"), "JPEG"},
      {"/empty.jpg", image_reply(""), "empty"},
      {"/silent.jpg", silent, "Timeout"},
      {"/headers-only.jpg", headers_only, "Timeout"},
      {"/bomb.png", image_reply(poster_fixture("bomb.png")), "too large"},
      {"/huge.jpg", image_reply(std::string(std::size_t{5} << 20, 'x')), "larger than"},
  };
  std::vector<std::unique_ptr<PosterLabel>> labels;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The reply has to be in place before the load starts. A case without one leaves its path
    // unknown to the service, which then answers 404.
    if (cases[i].reply) service.serve(cases[i].path, *cases[i].reply);
    labels.push_back(std::make_unique<PosterLabel>());
    // Each case gets an id of its own, 100 for the first, 101 for the second and so on. The
    // downloads finish in no fixed order, so the id is the way to find a case's line.
    load(*labels.back(), cases[i].path, static_cast<int>(100 + i));
  }
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(labels.begin(), labels.end(),
                       [](const auto& label) { return label->changes > 0; });
  }));
  // Runs the event loop a little longer, so that a second change or a surplus line would have
  // arrived before the counts are checked.
  pump(50ms);
  const std::vector<QString> lines = poster_lines();
  EXPECT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(labels[i]->text_, kUnavailable) << c.path;
    EXPECT_TRUE(labels[i]->image_.isNull()) << c.path;
    EXPECT_EQ(labels[i]->changes, 1) << c.path;
    // The colon and space after the number end the id, so that one id cannot match as the
    // beginning of a longer one.
    const QString prefix = QStringLiteral("Błąd plakatu dla filmu %1: ").arg(100 + i);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const QString& text) { return text.startsWith(prefix); });
    // Has to stop the test on failure, because the next line dereferences the iterator.
    ASSERT_NE(line, lines.end()) << c.path;
    EXPECT_TRUE(line->contains(QString::fromUtf8(c.error_part))) << line->toStdString();
  }
}

// A download whose every piece comes well within the read limit fails once
// the limit for the whole download has passed. The read limit here is twice
// the whole one, so that no pause on a loaded machine can be taken for a stall.
class TricklingPosterTest : public PosterLoaderTest {
 protected:
  void SetUp() override {
    make_loader([](AppOptions& options) {
      options.poster_timeout = 3s;
      options.poster_total_timeout = 1500ms;
    });
  }
};

TEST_F(TricklingPosterTest, ATrickleFailsOnceTheLimitForTheWholeDownloadHasPassed) {
  const std::string jpeg = poster_fixture("photo.jpg");
  FakeService::Reply trickle;
  trickle.content_type = "image/jpeg";
  // Twenty pieces with 100 ms between them take about 2 s, longer than the 1.5 s allowed. The last
  // piece starts at byte 7600, and substr throws if the fixture is shorter than that.
  for (std::size_t i = 0; i < 20; ++i) trickle.chunks.push_back(jpeg.substr(i * 400, 400));
  trickle.chunk_pause = 100ms;
  service.serve("/trickle.jpg", trickle);
  PosterLabel label;
  load(label, "/trickle.jpg", 108);
  ASSERT_TRUE(wait_until([&] { return label.changes > 0; }));
  pump(50ms);
  EXPECT_EQ(label.text_, kUnavailable);
  EXPECT_TRUE(label.image_.isNull());
  const std::vector<QString> lines = poster_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Błąd plakatu dla filmu 108: "))) << lines[0].toStdString();
  // These words belong to the limit for the whole download; without the check a read timeout would
  // pass as well.
  EXPECT_TRUE(lines[0].contains(QStringLiteral("in all"))) << lines[0].toStdString();
}

TEST_F(PosterLoaderTest, AStalledServerFailsOnceTheReadLimitHasPassed) {
  FakeService::Reply silent;
  silent.stall = FakeService::Stall::Silent;
  service.serve("/silent.jpg", silent);
  PosterLabel label;
  // Taken before the load, so the measured time covers the whole wait and cannot come out shorter
  // than the limit by a late start.
  const auto started = std::chrono::steady_clock::now();
  load(label, "/silent.jpg");
  ASSERT_TRUE(wait_until([&] { return label.changes > 0; }));
  const auto took = std::chrono::steady_clock::now() - started;
  // The limit is 500 ms; 50 ms of slack allows for timer granularity. The upper bound is wide,
  // since it only has to show that the wait ends by itself on a busy machine.
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(label.text_, kUnavailable);
}

TEST_F(PosterLoaderTest, TheIdIsWrittenInItsTextForm) {
  struct Case {
    Json id;
    const char* text;
  };
  // The text form follows the Json type: 12.0 keeps its decimal part, and a string appears without
  // the quotes that a Json dump would put around it.
  const Case cases[] = {{7, "7"}, {4.5, "4.5"}, {12.0, "12.0"}, {"tt-0042", "tt-0042"}, {"", ""}};
  for (const Case& c : cases) {
    PosterLabel label;
    // Nothing is served at this path, so the 404 gives a quick failure whose line carries the id.
    load(label, "/nowhere.jpg", c.id);
    ASSERT_TRUE(wait_until([&] { return label.changes > 0; }));
    pump(10ms);
    const std::vector<QString> lines = poster_lines();
    ASSERT_FALSE(lines.empty());
    // Lines of earlier cases stay in the console. As each case is finished before the next begins,
    // the last line is this case's.
    EXPECT_EQ(lines.back(),
              QStringLiteral("Błąd plakatu dla filmu %1: HTTP 404 Not Found").arg(c.text));
  }
}

TEST_F(PosterLoaderTest, ShowsEachFormatAtExactlyTheSizeAskedFor) {
  struct Case {
    const char* file;
    int width;
    int height;
    // A point in the finished picture, not in the source file.
    QPoint probe;
    QColor colour;  // what the probe shows
  };
  // In the first two rows the width shrinks from 600 to 210, so the border between the halves
  // moves from x = 300 to x = 105. Probes at 10 and 200 lie well clear of it, where smoothing
  // cannot blend the colours. Rows with empty braces check only size and format.
  const Case cases[] = {
      // 600 x 300 stretched to 210 x 298: the red half stays the left half.
      {"wide.png", 210, 298, {10, 150}, QColor(220, 0, 0)},
      {"wide.png", 210, 298, {200, 150}, QColor(0, 0, 220)},
      // Transparent pixels show the green stored in them, not a background.
      {"alpha.png", 84, 118, {10, 50}, QColor(0, 255, 0)},
      // The first frame of an animated GIF, still.
      {"animated.gif", 84, 118, {40, 60}, QColor(200, 20, 20)},
      {"palette.png", 280, 420, {140, 10}, QColor(255, 0, 0)},
      {"grey.png", 84, 118, {}, {}},
      {"photo.jpg", 210, 298, {}, {}},
      {"photo.webp", 84, 118, {}, {}},
      {"progressive.jpg", 84, 118, {}, {}},
  };
  std::vector<std::unique_ptr<PosterLabel>> labels;
  for (const Case& c : cases) {
    const std::string path = std::string("/") + c.file;
    // Every file goes out under the same neutral type, so the loader has to recognise the format
    // from the bytes. A file listed twice is simply served again with the same reply.
    service.serve(path, image_reply(poster_fixture(c.file), "application/octet-stream"));
    labels.push_back(std::make_unique<PosterLabel>());
    load(*labels.back(), path, 1, c.width, c.height);
  }
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(labels.begin(), labels.end(),
                       [](const auto& label) { return label->changes > 0; });
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const QImage& image = labels[i]->image_;
    ASSERT_FALSE(image.isNull()) << c.file << " " << labels[i]->text_.toStdString();
    EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.file;
    // Whatever the source held, grey, palette or alpha, the result has three bytes per pixel and
    // no alpha channel.
    EXPECT_EQ(image.format(), QImage::Format_RGB888) << c.file;
    EXPECT_TRUE(labels[i]->text_.isEmpty()) << c.file;
    // A QColor made from empty braces is invalid, which marks a row without a probe.
    if (c.colour.isValid()) {
      EXPECT_EQ(image.pixelColor(c.probe), c.colour)
          << c.file << " at " << c.probe.x() << "," << c.probe.y();
    }
  }
  EXPECT_TRUE(poster_lines().empty()) << console().toStdString();
}

TEST_F(PosterLoaderTest, AResultForADestroyedLabelChangesNothing) {
  FakeService::Reply slow = image_reply(poster_fixture("wide.png"));
  // The delay leaves time to destroy the label between the request's arrival and its reply.
  slow.delay = 300ms;
  service.serve("/slow.png", slow);

  // Gone while its download runs: nothing is shown and nothing is written.
  auto during_download = std::make_unique<PosterLabel>();
  load(*during_download, "/slow.png");
  // Waiting for the request to reach the service proves that the download is running and not
  // merely queued when the label goes.
  ASSERT_TRUE(wait_until([&] { return gets_of("/slow.png") == 1; }));
  during_download.reset();

  // Gone after its picture was made, before the UI thread took it in.
  service.serve("/quick.png", image_reply(poster_fixture("wide.png")));
  // The queue is shared and its counters keep growing, so the test compares with a value read
  // before the load and not with a fixed number.
  const std::uint64_t delivered = PosterQueue::shared().counts().delivered;
  auto before_apply = std::make_unique<PosterLabel>();
  load(*before_apply, "/quick.png");
  const auto until = std::chrono::steady_clock::now() + 10s;
  // wait_until would run the event loop and hand the result to the label. Sleeping instead holds
  // the finished result between the worker and the UI thread, which is the moment under test. The
  // deadline keeps a failure from hanging.
  while (PosterQueue::shared().counts().delivered == delivered &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);  // the event loop does not run meanwhile
  }
  // Tells a real delivery from a loop that ended because its ten seconds ran out.
  ASSERT_GT(PosterQueue::shared().counts().delivered, delivered);
  before_apply.reset();

  // Longer than the 300 ms delay of the slow reply, so a late result for the first label would
  // have appeared by now.
  pump(600ms);
  EXPECT_TRUE(poster_lines().empty()) << console().toStdString();
}

// A failure that came back before its label went still writes its line; a
// download whose label goes while it runs is abandoned without a word.
TEST_F(PosterLoaderTest, AFailureForADestroyedLabelOnlyWritesItsLine) {
  FakeService::Reply missing;
  missing.status = 404;
  missing.content_type = "text/plain";
  missing.body = "nie ma";
  service.serve("/gone.png", missing);
  // The same failure 300 ms later, which leaves room to destroy its label while the request is
  // open.
  FakeService::Reply slow_missing = missing;
  slow_missing.delay = 300ms;
  service.serve("/slow-gone.png", slow_missing);

  auto abandoned = std::make_unique<PosterLabel>();
  load(*abandoned, "/slow-gone.png", 30);
  ASSERT_TRUE(wait_until([&] { return gets_of("/slow-gone.png") == 1; }));
  // Its id is 30, so a line from this download would be distinguishable from the expected one for
  // 31.
  abandoned.reset();

  // Read before the load, as the baseline for the loop below.
  const std::uint64_t delivered = PosterQueue::shared().counts().delivered;
  auto label = std::make_unique<PosterLabel>();
  load(*label, "/gone.png", 31);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (PosterQueue::shared().counts().delivered == delivered &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);  // the event loop does not run meanwhile
  }
  ASSERT_GT(PosterQueue::shared().counts().delivered, delivered);
  label.reset();
  ASSERT_TRUE(wait_until([&] { return !poster_lines().empty(); }));
  // Outlasts the slow reply's 300 ms, so that a line for the abandoned download would be in the
  // console when the list is compared.
  pump(400ms);
  // Compares the whole list, which checks both that the line for 31 is there and that nothing else
  // is.
  EXPECT_EQ(poster_lines(),
            std::vector<QString>{QStringLiteral("Błąd plakatu dla filmu 31: HTTP 404 Not Found")});
}

// The client's own posters, while a user is logged in: the tile's
// download carries no token, not even to the host a redirect leads to.
TEST_F(PosterLoaderTest, SendsNoAuthorizationWhileLoggedInAlsoAfterRedirects) {
  // Another host (another port of loopback) holds the picture.
  FakeService elsewhere;
  service.serve("/first.png", redirect_to(elsewhere.root_url() + "/second.png"));
  elsewhere.serve("/second.png", redirect_to("/poster.png"));
  elsewhere.serve("/poster.png", image_reply(poster_fixture("wide.png")));
  Json record = catalogue_record(1);
  record["poster_url"] = "first.png";
  service.reply_json("movies", catalogue_page(1, 1, {record}));
  start_and_settle();
  ASSERT_TRUE(wait_until([&] { return !grid().tiles().at(0)->poster_image().isNull(); }));
  service.clear_requests();
  elsewhere.clear_requests();

  log_in(Json::parse(
      R"({"status": "ok", "token": "tajny-token", "user": {"username": "ola", "credits": 5}})"));
  ASSERT_TRUE(session().is_logged_in());
  ASSERT_TRUE(wait_until([&] {
    return grid().tile_count() == 1 && !grid().tiles()[0]->poster_image().isNull();
  }));

  std::vector<FakeService::Request> gets;
  for (const auto& request : service.requests()) {
    if (request.path == "/first.png") gets.push_back(request);
  }
  for (const auto& request : elsewhere.requests()) gets.push_back(request);
  ASSERT_EQ(gets.size(), 3u);
  for (const auto& request : gets) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.header("Authorization").has_value()) << request.path;
    EXPECT_FALSE(request.header("Cookie").has_value()) << request.path;
  }
  // The service's own calls do carry the token.
  EXPECT_EQ(service.requests_for("movies").back().header("Authorization"), "Bearer tajny-token");
  root.reset();  // before the other host goes
}

// The HTTP client would send the user name and password of the address as
// its own Basic credentials: such a redirect is refused and logged, without
// them.
TEST_F(PosterLoaderTest, ARedirectToAnAddressWithCredentialsFails) {
  const std::string host = "127.0.0.1:" + std::to_string(service.port());
  service.serve("/poster.png", image_reply(poster_fixture("wide.png")));
  const std::string targets[] = {"http://ola:secret@" + host + "/poster.png",
                                 "http://secret@" + host + "/poster.png",
                                 "//ola:secret@" + host + "/poster.png"};
  std::vector<std::unique_ptr<PosterLabel>> labels;
  int index = 0;
  for (const std::string& target : targets) {
    const std::string path = "/moved" + std::to_string(index++) + ".png";
    service.serve(path, redirect_to(target));
    labels.push_back(std::make_unique<PosterLabel>());
    load(*labels.back(), path, index);
  }
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(labels.begin(), labels.end(),
                       [](const auto& label) { return label->changes > 0; });
  }));
  for (const auto& label : labels) EXPECT_EQ(label->text_, kUnavailable);
  ASSERT_TRUE(wait_until([&] { return poster_lines().size() == std::size(targets); }));
  for (const QString& line : poster_lines()) {
    EXPECT_TRUE(line.endsWith(QString::fromStdString(
        ": HTTP 302: redirect to an address with a user name or password refused: http://" + host +
        "/poster.png")))
        << line.toStdString();
  }
  EXPECT_EQ(console().indexOf(QStringLiteral("secret")), -1);
  EXPECT_EQ(gets_of("/poster.png"), 0u);
  for (const auto& request : service.requests()) {
    EXPECT_FALSE(request.header("Authorization").has_value()) << request.path;
  }
}

TEST_F(PosterLoaderTest, ARedirectToAnotherSchemeFails) {
  const char* const targets[] = {"ftp://127.0.0.1/poster.png", "file:///etc/hostname",
                                 "gopher://127.0.0.1/1"};
  std::vector<std::unique_ptr<PosterLabel>> labels;
  int index = 0;
  for (const char* target : targets) {
    // A path per target keeps the three redirects apart on the service.
    const std::string path = "/away" + std::to_string(index++) + ".png";
    service.serve(path, redirect_to(target));
    labels.push_back(std::make_unique<PosterLabel>());
    load(*labels.back(), path);
  }
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(labels.begin(), labels.end(),
                       [](const auto& label) { return label->changes > 0; });
  }));
  // The text alone would not show that a failure was reported, hence the count of lines below, one
  // for each target.
  for (const auto& label : labels) EXPECT_EQ(label->text_, kUnavailable);
  pump(20ms);
  EXPECT_EQ(poster_lines().size(), std::size(targets));
}

TEST_F(PosterLoaderTest, TwoLabelsForOneUrlDownloadTwice) {
  service.serve("/same.png", image_reply(poster_fixture("wide.png")));
  PosterLabel first;
  PosterLabel second;
  load(first, "/same.png", 1);
  // Same URL and id but another size, so each label must get a picture made for it and not the
  // other's.
  load(second, "/same.png", 1, 84, 118);
  ASSERT_TRUE(wait_until([&] { return first.changes > 0 && second.changes > 0; }));
  EXPECT_EQ(first.image_.size(), QSize(210, 298));
  EXPECT_EQ(second.image_.size(), QSize(84, 118));
  // Two requests show that downloads are not merged or remembered by URL.
  EXPECT_EQ(gets_of("/same.png"), 2u);
}

// Closing the window does not wait for downloads in progress, however long
// they may still take.
class PosterShutdownTest : public PosterLoaderTest {
 protected:
  void SetUp() override {
    make_loader([](AppOptions& options) { options.poster_timeout = 30s; });
  }
};

TEST_F(PosterShutdownTest, ClosingTheWindowDoesNotWaitForDownloads) {
  FakeService::Reply silent;
  silent.stall = FakeService::Stall::Silent;
  service.serve("/stalled.png", silent);
  std::vector<std::unique_ptr<PosterLabel>> labels;
  for (int i = 0; i < 4; ++i) {
    labels.push_back(std::make_unique<PosterLabel>());
    load(*labels.back(), "/stalled.png");
  }
  // All four must have reached the service, otherwise the window would close with nothing in
  // progress.
  ASSERT_TRUE(wait_until([&] { return gets_of("/stalled.png") == 4; }));
  const auto started = std::chrono::steady_clock::now();
  root.reset();  // the window and the application object with it
  // The pointer dangles once the window has destroyed the application object, so it is cleared
  // before later code can use it.
  app = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The results that come later find nobody to give them to.
  pump(800ms);
  // The labels outlive the window on purpose: they could still receive a result, and the unchanged
  // loading text shows that none was delivered.
  for (const auto& label : labels) EXPECT_EQ(label->text_, kPosterLoading);
}

// Downloads that stall hold their own places, not the others': posters from
// servers that answer come while the stalled ones still wait.
TEST_F(PosterShutdownTest, StalledDownloadsDoNotHoldUpTheOthers) {
  FakeService::Reply silent;
  silent.stall = FakeService::Stall::Silent;
  service.serve("/stalled.png", silent);
  service.serve("/good.png", image_reply(poster_fixture("wide.png")));
  std::vector<std::unique_ptr<PosterLabel>> stalled;
  std::vector<std::unique_ptr<PosterLabel>> good;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<PosterLabel>());
    load(*stalled.back(), "/stalled.png");
  }
  // Requested after the stalled ones, so they would be stuck behind them if four stalls were
  // enough to fill the queue.
  for (int i = 0; i < 8; ++i) {
    good.push_back(std::make_unique<PosterLabel>());
    load(*good.back(), "/good.png");
  }
  // Waits for a picture and not merely for a change, so a good download that failed could not
  // satisfy it.
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(good.begin(), good.end(),
                       [](const auto& label) { return !label->image_.isNull(); });
  }));
  // Still loading means that the stalled downloads had not timed out, so the others did not get
  // through by taking places that had been released.
  for (const auto& label : stalled) EXPECT_EQ(label->text_, kPosterLoading);
}

// A poster at a TLS port that never answers the handshake fails once the
// limit for making the connection has passed.
TEST_F(PosterLoaderTest, AHandshakeThatNeverCompletesFails) {
  testing::SilentPort silent;
  PosterLabel label;
  const auto started = std::chrono::steady_clock::now();
  load_url(QStringLiteral("https://127.0.0.1:%1/poster.jpg").arg(silent.port()), label);
  ASSERT_TRUE(wait_until([&] { return label.changes > 0; }));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(label.text_, kUnavailable);
  EXPECT_EQ(silent.pending(), 1);
}

TEST(PosterLimits, WiredInValues) {
  const AppOptions defaults;
  EXPECT_EQ(defaults.poster_timeout, std::chrono::seconds(10));
  EXPECT_EQ(defaults.poster_total_timeout, std::chrono::seconds(60));
  EXPECT_EQ(defaults.poster_max_body_bytes, std::size_t{32} * 1024 * 1024);
  EXPECT_EQ(defaults.poster_max_pixels, 50'000'000u);
  EXPECT_EQ(defaults.poster_min_rate_bytes, 1024);
  EXPECT_EQ(defaults.poster_min_rate_time, std::chrono::seconds(10));
  EXPECT_EQ(defaults.poster_max_decode_bytes, 3840u * 2160u * 9u);

  // The poster loader runs with them unless told otherwise.
  const PosterOptions loader;
  EXPECT_EQ(loader.timeout, kPosterTimeout);
  EXPECT_EQ(loader.total_timeout, kPosterTotalTimeout);
  EXPECT_EQ(loader.max_body_bytes, kPosterMaxBodyBytes);
  EXPECT_EQ(loader.max_pixels, kPosterMaxPixels);
  EXPECT_EQ(loader.min_rate_bytes, kPosterMinRateBytes);
  EXPECT_EQ(loader.min_rate_time, kPosterMinRateTime);
  EXPECT_EQ(loader.max_decode_bytes, kPosterMaxDecodeBytes);

  const HttpLimits limits = poster_http_limits(10s, 60s, 1234);
  EXPECT_EQ(limits.connect_timeout, 10s);
  EXPECT_EQ(limits.read_timeout, 10s);
  EXPECT_EQ(limits.total_timeout, 60s);
  EXPECT_EQ(limits.max_body_bytes, 1234u);
  EXPECT_EQ(limits.redirects, RedirectPolicy::AnyWeb);
  EXPECT_EQ(limits.low_speed_bytes, 0);
  const HttpLimits slow =
      poster_http_limits(10s, 60s, 1234, kPosterMinRateBytes, kPosterMinRateTime);
  EXPECT_EQ(slow.low_speed_bytes, 1024);
  EXPECT_EQ(slow.low_speed_time, 10s);
}

class GridPosterTest : public CatalogueTest {};

// Tiles of the real grid show what the service serves for them.
TEST_F(GridPosterTest, TilesShowTheirPosters) {
  service.handle("movies", [](const FakeService::Request&) {
    std::vector<Json> records;
    for (int id = 1; id <= 4; ++id) {
      Json record = catalogue_record(id);
      record["poster_url"] =
          id == 4 ? "posters/missing.png" : "posters/" + std::to_string(id) + ".png";
      records.push_back(record);
    }
    FakeService::Reply reply;
    reply.body = catalogue_page(1, 1, records).dump();
    return reply;
  });
  for (int id = 1; id <= 3; ++id) {
    service.serve("/posters/" + std::to_string(id) + ".png", image_reply(poster_fixture("wide.png")));
  }
  start_and_settle();
  const auto& tiles = grid().tiles();
  ASSERT_EQ(tiles.size(), 4u);
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(tiles.begin(), tiles.end(), [](const PaintedTile* tile) {
      return tile->poster_text() != kPosterLoading;
    });
  }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tiles[static_cast<std::size_t>(i)]->poster_image().size(), QSize(210, 298));
    EXPECT_TRUE(tiles[static_cast<std::size_t>(i)]->poster_text().isEmpty());
  }
  EXPECT_TRUE(tiles[3]->poster_image().isNull());
  EXPECT_EQ(tiles[3]->poster_text(), kUnavailable);
  EXPECT_TRUE(console().contains(QStringLiteral("Błąd plakatu dla filmu 4: HTTP 404")));
  // The poster is drawn where the tile's poster area is.
  QImage shot(grid().size(), QImage::Format_RGB32);
  grid().render(&shot);
  const QRect poster = grid().parts_at(0).poster;
  EXPECT_EQ(shot.pixelColor(poster.left() + 20, poster.center().y()), QColor(220, 0, 0));
  EXPECT_EQ(shot.pixelColor(poster.right() - 20, poster.center().y()), QColor(0, 0, 220));
}

// A trickle below the minimum rate fails once the rate's time has passed,
// long before the other limits.
class SlowPosterTest : public PosterLoaderTest {
 protected:
  void SetUp() override {
    make_loader([](AppOptions& options) {
      options.poster_timeout = 5s;
      options.poster_total_timeout = 30s;
      options.poster_min_rate_time = 1s;
    });
  }
};

TEST_F(SlowPosterTest, ADownloadBelowTheMinimumRateFails) {
  const std::string png = poster_fixture("wide.png");
  FakeService::Reply trickle = image_reply(png);
  trickle.chunks.clear();
  for (int i = 0; i < 16; ++i) trickle.chunks.push_back(std::string(50, 'x'));  // 200 B/s
  // A pause of 250 ms is well within the 5 s read limit, so no single gap can fail this download.
  trickle.chunk_pause = 250ms;
  service.serve("/trickle.png", trickle);
  FakeService::Reply brisk = image_reply(png);  // the whole picture, in pieces
  // 2000 bytes every 20 ms is about 100,000 bytes per second, far above the minimum. The last
  // piece may be shorter, because substr stops at the end. It shows that arriving in pieces is not
  // itself a fault.
  for (std::size_t at = 0; at < png.size(); at += 2000)
    brisk.chunks.push_back(png.substr(at, 2000));
  brisk.chunk_pause = 20ms;
  service.serve("/brisk.png", brisk);
  PosterLabel slow;
  PosterLabel quick;
  load(slow, "/trickle.png", 5);
  load(quick, "/brisk.png", 6);
  // The trickle, 800 bytes over 4 s, fails before it ends.
  ASSERT_TRUE(wait_until([&] { return slow.changes > 0 && quick.changes > 0; }, 20s));
  EXPECT_EQ(slow.text_, kUnavailable);
  EXPECT_FALSE(quick.image_.isNull()) << quick.text_.toStdString();
  pump(20ms);
  const std::vector<QString> lines = poster_lines();
  // One line in all: the slow download wrote it and the brisk one wrote none.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("too slow"))) << lines[0].toStdString();
}

// Hosts that take the connection and never answer; the poster limits are
// long, so only abandoning frees the slots.
class StalledHostsTest : public PosterLoaderTest {
 protected:
  static void long_limits(AppOptions& options) {
    options.poster_timeout = 60s;
    options.poster_min_rate_time = 60s;
  }

  void SetUp() override {
    make_loader(long_limits);
    for (int i = 0; i < kPosterDownloads; ++i) stalled.push_back(std::make_unique<SilentPort>());
  }

  // The client on a catalogue of `records`.
  void start_on(const std::vector<Json>& records) {
    service.reply_json("movies", catalogue_page(1, 1, records));
    start_and_settle(long_limits);
  }

  // The index runs from 0 to kPosterDownloads - 1, the ports made in SetUp.
  std::string stalled_url(int i) const {
    return "http://127.0.0.1:" + std::to_string(stalled[static_cast<std::size_t>(i)]->port()) +
           "/poster.png";
  }

  std::vector<std::unique_ptr<SilentPort>> stalled;
};

TEST_F(StalledHostsTest, ADownloadWhoseLabelIsGoneIsAbandoned) {
  std::vector<std::unique_ptr<PosterLabel>> labels;
  for (int i = 0; i < kPosterDownloads; ++i) {
    labels.push_back(std::make_unique<PosterLabel>());
    load_url(QString::fromStdString(stalled_url(i)), *labels.back(), i);
  }
  ASSERT_TRUE(
      wait_until([] { return PosterQueue::shared().counts().downloading == kPosterDownloads; }));
  const std::uint64_t dropped = PosterQueue::shared().counts().dropped;
  labels.clear();
  ASSERT_TRUE(wait_until([] { return PosterQueue::shared().counts().downloading == 0; }, 5s));
  EXPECT_EQ(PosterQueue::shared().counts().dropped, dropped + kPosterDownloads);
  pump(50ms);
  EXPECT_TRUE(poster_lines().empty()) << console().toStdString();
}

// With every slot held by a stalled host, a rebuild of the grid lets them
// go and the new grid's posters come.
TEST_F(StalledHostsTest, TheNewGridsPostersComeAfterARebuild) {
  std::vector<Json> records;
  for (int i = 0; i < kPosterDownloads; ++i) {
    Json record = catalogue_record(i + 1);
    record["poster_url"] = stalled_url(i);
    records.push_back(record);
  }
  start_on(records);
  ASSERT_TRUE(
      wait_until([] { return PosterQueue::shared().counts().downloading == kPosterDownloads; }));

  // A login starts the catalogue over with new records.
  service.serve("/good.png", image_reply(poster_fixture("wide.png")));
  std::vector<Json> fresh;
  for (int i = 0; i < 6; ++i) {
    Json record = catalogue_record(100 + i);
    record["poster_url"] = "good.png";
    fresh.push_back(record);
  }
  service.reply_json("movies", catalogue_page(1, 1, fresh));
  log_in(kWelcome);
  const auto& tiles = grid().tiles();
  ASSERT_EQ(tiles.size(), 6u);
  ASSERT_TRUE(wait_until(
      [&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [](const PaintedTile* tile) { return !tile->poster_image().isNull(); });
      },
      5s));
  EXPECT_EQ(gets_of("/good.png"), 6u);
  // Six stalled downloads gave their slots to the new posters; the others
  // notice within a few tens of milliseconds that nobody wants them, which a
  // loaded machine may make longer.
  EXPECT_TRUE(wait_until([] { return PosterQueue::shared().counts().downloading == 0; }, 5s));
}

// A poster is made at its label's size times the label's device pixel
// ratio and drawn at its logical size; at a ratio of 1 it is exactly the
// picture of the logical size.
TEST_F(PosterLoaderTest, PostersAreMadeAtTheDevicePixelRatio) {
  const std::string jpeg = poster_fixture("photo.jpg");
  service.serve("/photo.jpg", image_reply(jpeg, "image/jpeg"));
  struct Case {
    qreal ratio;
    QSize pixels;
  };
  // The logical size is 210 x 298 throughout: at 1.5 it becomes 315 x 447 and at 2 it becomes 420
  // x 596.
  const Case cases[] = {{1.0, {210, 298}}, {1.5, {315, 447}}, {2.0, {420, 596}}};
  std::vector<std::unique_ptr<PosterLabel>> labels;
  for (const Case& c : cases) {
    labels.push_back(std::make_unique<PosterLabel>(c.ratio));
    load(*labels.back(), "/photo.jpg", 1, 210, 298);
  }
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(labels.begin(), labels.end(),
                       [](const auto& label) { return label->changes > 0; });
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const QImage& image = labels[i]->image_;
    ASSERT_FALSE(image.isNull()) << labels[i]->text_.toStdString();
    EXPECT_EQ(image.size(), cases[i].pixels) << cases[i].ratio;
    EXPECT_EQ(image.devicePixelRatio(), cases[i].ratio);
    // Pixel size divided by ratio: 447 / 1.5 gives back 298. An image without its ratio set would
    // be drawn too large.
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(210, 298)) << cases[i].ratio;
  }
  // Makes the picture directly from the same bytes, without queue or label, as the reference for
  // ratio 1.
  const PosterImageResult plain = make_poster_picture(jpeg, 210, 298);
  ASSERT_TRUE(plain.ok());
  const QImage& at_one = labels[0]->image_;
  bool same = true;
  for (int y = 0; y < 298 && same; ++y) {
    // Compared row by row because the layouts differ. The reference is packed, 630 bytes a row,
    // while QImage aligns each row to 4 bytes and so uses 632; one comparison over the whole
    // buffer would drift after the first row.
    same = std::equal(plain.picture.rgb.begin() + y * 210 * 3,
                      plain.picture.rgb.begin() + (y + 1) * 210 * 3, at_one.constScanLine(y));
  }
  EXPECT_TRUE(same);
}

// The grid, the hot rows and the details window make their posters at the
// ratio of the screen they are on; ctest runs this also with the toolkit's
// scale factor at 1.5 and 2. With NUVELTA_POSTER_GRAB set, the first tile's
// poster as drawn on the screen is saved there as a PNG; NUVELTA_POSTER_SOURCE
// names another fixture to serve as the poster (bench/poster_dpr_psnr.py).
TEST_F(GridPosterTest, TilesShowSharpPostersAtTheScreensRatio) {
  service.handle("movies", [](const FakeService::Request&) {
    Json record = catalogue_record(1);
    record["poster_url"] = "posters/photo.jpg";
    FakeService::Reply reply;
    reply.body = catalogue_page(1, 1, {record}).dump();
    return reply;
  });
  const QByteArray source = qEnvironmentVariableIsSet("NUVELTA_POSTER_SOURCE")
                               ? qgetenv("NUVELTA_POSTER_SOURCE")
                               : QByteArray("photo.jpg");
  service.serve("/posters/photo.jpg",
                image_reply(poster_fixture(source.toStdString()), "image/jpeg"));
  start_and_settle();
  click(find("btn_tab_movies"));
  const qreal ratio = grid().devicePixelRatioF();
  const auto& tiles = grid().tiles();
  ASSERT_EQ(tiles.size(), 1u);
  ASSERT_TRUE(wait_until([&] { return !tiles[0]->poster_image().isNull(); }));
  const QImage& image = tiles[0]->poster_image();
  EXPECT_EQ(image.size(), QSize(qRound(210 * ratio), qRound(298 * ratio)));
  EXPECT_EQ(image.devicePixelRatio(), ratio);

  // As drawn, centred in the poster area: at a whole ratio the grid shows
  // the picture one to one on the device's pixels.
  const QRect area = grid().parts_at(0).poster;
  const QRect drawn(area.x() + (area.width() - 210) / 2, area.y() + (area.height() - 298) / 2, 210,
                    298);
  const QPixmap shot = grid().grab(drawn);
  EXPECT_EQ(shot.devicePixelRatio(), ratio);
  const QImage shown = shot.toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(shown.size(), image.size());
  if (shown.size() == image.size() && ratio == std::floor(ratio)) {
    int different = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) different += shown.pixel(x, y) != image.pixel(x, y);
    }
    EXPECT_EQ(different, 0);
  }
  if (const QByteArray path = qgetenv("NUVELTA_POSTER_GRAB"); !path.isEmpty()) {
    EXPECT_TRUE(shown.save(QString::fromLocal8Bit(path), "PNG"));
  }

  // The details window's poster, at its own size.
  click_at(&grid(), area.center());
  MovieDetailsWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* details = qobject_cast<MovieDetailsWindow*>(widget)) window = details;
  }
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(wait_until([&] { return !window->poster_label()->pixmap().isNull(); }));
  const QPixmap large = window->poster_label()->pixmap();
  EXPECT_EQ(large.size(), QSize(qRound(280 * ratio), qRound(420 * ratio)));
  EXPECT_EQ(large.devicePixelRatio(), ratio);
  window->close();
}

}  // namespace
}  // namespace nuvelta::testing
