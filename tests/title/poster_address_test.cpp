// Poster addresses that are not fetched: the details window shows the text
// of a failed poster and the console gets its line, and nothing reaches the
// poster host.
#include <QBuffer>
#include <QImage>
#include <QTest>

#include "title/poster_label.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

std::string png_bytes() {
  QImage image(4, 4, QImage::Format_RGB888);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class PosterAddressTest : public TitleTest {
 protected:
  void SetUp() override {
    FakeService::Reply poster;
    poster.body = png_bytes();
    poster.content_type = "image/png";
    service.serve("/posters/only-here.png", poster);
    start_logged_in();
    service.clear_requests();
  }

  // The details window of a record with `poster_url`, once its poster label
  // has left its placeholder.
  // The details window of a record with `poster_url`, once its poster label
  // has left its placeholder. The tile it is opened from has asked for its
  // own poster first; what the tile did is not counted.
  PosterLabel* poster_of(const std::string& poster_url) {
    Json record = full_record(7);
    record["poster_url"] = poster_url;
    const PaintedTile* tile = show_in_hot_row(record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->poster_text() != "..."; }, 10000));
    gets_before_ = gets_of_poster();
    console_before_ = console().size();
    auto* row = find<TileStrip>("hot_frame_1");
    click_at(row, row->tile_frame(0).center());
    PosterLabel* label = part<PosterLabel>(details_windows().back(), "poster_label");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() != "Ładowanie plakatu..."; }, 10000));
    return label;
  }

  // The window's own downloads of the poster, and its own console lines.
  std::size_t poster_gets() const { return gets_of_poster() - gets_before_; }
  QString window_console() const { return console().mid(console_before_); }

 private:
  std::size_t gets_of_poster() const {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
      count += request.path == "/posters/only-here.png" ? 1 : 0;
    }
    return count;
  }
  std::size_t gets_before_ = 0;
  qsizetype console_before_ = 0;
};

TEST_F(PosterAddressTest, AnOrdinaryAddressIsFetched) {
  PosterLabel* label = poster_of(service.root_url() + "/posters/only-here.png");
  EXPECT_TRUE(label->text().isEmpty());
  EXPECT_FALSE(label->pixmap().isNull());
  EXPECT_EQ(poster_gets(), 1u);
}

TEST_F(PosterAddressTest, AnAddressWithANulFailsInsteadOfBeingFetchedCutShort) {
  // Relative, so that the part before the NUL names the poster that is there.
  PosterLabel* label = poster_of(std::string("posters/only-here.png\0.evil", 27));
  EXPECT_EQ(label->text(), "Plakat niedostępny");
  EXPECT_TRUE(label->pixmap().isNull());
  EXPECT_TRUE(
      window_console().contains("Błąd plakatu dla filmu 7: the address holds a control character\n"));
  EXPECT_EQ(poster_gets(), 0u);
}

TEST_F(PosterAddressTest, AnAddressWithCredentialsFailsAndSendsNone) {
  const std::string host = service.root_url().substr(std::string("http://").size());
  for (const std::string& url : {"http://ola:tajne@" + host + "/posters/only-here.png",
                                 "http://ola@" + host + "/posters/only-here.png"}) {
    PosterLabel* label = poster_of(url);
    EXPECT_EQ(label->text(), "Plakat niedostępny") << url;
    EXPECT_TRUE(label->pixmap().isNull()) << url;
    EXPECT_EQ(window_console().count(
                  "Błąd plakatu dla filmu 7: the address holds a user name or password\n"),
              1)
        << url;
    EXPECT_EQ(poster_gets(), 0u) << "no request, so no Authorization header either";
  }
}

}  // namespace
}  // namespace nuvelta::testing
