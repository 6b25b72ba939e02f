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
  PosterLabel* poster_of(const std::string& poster_url) {
    Json record = full_record(7);
    record["poster_url"] = poster_url;
    PosterLabel* label = part<PosterLabel>(open_details(record), "poster_label");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() != "Ładowanie plakatu..."; }, 10000));
    return label;
  }

  std::size_t poster_gets() const {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
      count += request.path == "/posters/only-here.png" ? 1 : 0;
    }
    return count;
  }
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
      console().contains("Błąd plakatu dla filmu 7: the address holds a control character\n"));
  EXPECT_EQ(poster_gets(), 0u);
}

TEST_F(PosterAddressTest, AnAddressWithCredentialsFailsAndSendsNone) {
  const std::string host = service.root_url().substr(std::string("http://").size());
  for (const std::string& url : {"http://ola:tajne@" + host + "/posters/only-here.png",
                                 "http://ola@" + host + "/posters/only-here.png"}) {
    PosterLabel* label = poster_of(url);
    EXPECT_EQ(label->text(), "Plakat niedostępny") << url;
    EXPECT_TRUE(label->pixmap().isNull()) << url;
  }
  EXPECT_EQ(
      console().count("Błąd plakatu dla filmu 7: the address holds a user name or password\n"), 2);
  EXPECT_EQ(poster_gets(), 0u) << "no request, so no Authorization header either";
}

}  // namespace
}  // namespace nuvelta::testing
