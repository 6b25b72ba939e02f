#pragma once

#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/ui.h"
#include "tiles/tile_strip.h"
#include "title/details_window.h"
#include "title/program_starter.h"

namespace nuvelta::testing {

// What a box says when the service does not answer.
inline constexpr const char* kNoReply = "Brak odpowiedzi z API";

// Stands in for the desktop's browser: QDesktopServices hands it the URLs of
// the schemes it is installed for, until it goes.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(const std::vector<QString>& schemes);
  ~UrlRecorder() override;
  UrlRecorder(const UrlRecorder&) = delete;
  UrlRecorder& operator=(const UrlRecorder&) = delete;

  std::vector<QUrl> urls;

 public slots:
  void open(const QUrl& url);

 private:
  std::vector<QString> schemes_;
};

// Records the programs it is asked to start and starts none.
class StartRecorder : public ProgramStarter {
 public:
  struct Start {
    QString program;
    QStringList arguments;
  };
  bool start_detached(const QString& program, const QStringList& arguments) override {
    starts.push_back({program, arguments});
    return result;
  }
  std::vector<Start> starts;
  bool result = true;
};

// A client whose user "ola" is logged in with 200 points, with the details
// windows it opens at hand.
class TitleTest : public AppTest {
 protected:
  // Starts, logs in and forgets the login's boxes and requests.
  void start_logged_in(const std::function<void(AppOptions&)>& adjust = {});

  // Shows `record` as the one tile of the first hot row, as a login shows
  // the hot lists, and gives the tile. The login it takes leaves no box and
  // no request behind (endpoints_asked), and runs no box's `while_open`.
  PaintedTile* show_in_hot_row(const Json& record);
  // Opens the window of `record` by a click on its tile and gives it.
  MovieDetailsWindow* open_details(const Json& record);
  // Buys the title with `id`, or asks for its stream, by the buttons of its
  // window.
  void buy(const Json& id);
  void play(const Json& id);
  std::vector<MovieDetailsWindow*> details_windows() const;

  // The requests to api.php since the last clear, without those of the
  // logins that showed records in the hot row.
  std::vector<std::string> endpoints_asked() const;
  void clear_requests();

  template <typename Widget>
  static Widget* part(const QWidget* window, const char* name) {
    auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

 private:
  // The requests of the logins of show_in_hot_row, as [first, last) of
  // service.requests().
  std::vector<std::pair<std::size_t, std::size_t>> hidden_requests_;
};

// A record with every member set.
Json full_record(const Json& id);

}  // namespace nuvelta::testing
