#include "support/app_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTest>

#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "hot/hot_section.h"
#include "service/session.h"
#include "support/ui.h"

namespace nuvelta::testing {

AppTest::AppTest() {
  service.reply_json("movies", empty_catalogue_page());
}

AppTest::~AppTest() {
  root.reset();
  service.release_stalls();
}

void AppTest::TearDown() {
  root.reset();
  app = nullptr;
  service.stop();
}

void AppTest::start(const std::function<void(AppOptions&)>& adjust) {
  AppOptions options;
  options.base_url = service.base_url();
  options.show_api_console = true;
  options.dialogs = dialogs;
  options.api_connect_timeout = std::chrono::seconds(5);
  options.api_read_timeout = std::chrono::seconds(5);
  if (adjust) adjust(options);
  root = std::make_unique<QMainWindow>();
  app = new NuveltaApp(root.get(), options);  // owned by the window
  root->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
}

void AppTest::start_and_settle(const std::function<void(AppOptions&)>& adjust) {
  start(adjust);
  ASSERT_TRUE(wait_until([this] { return !service.requests_for("movies").empty(); }));
  ASSERT_TRUE(wait_until([this] { return catalogue_idle(); }));
  pump(std::chrono::milliseconds(20));
}

MoviesTab& AppTest::movies() const {
  return *find<MoviesTab>("tab_movies");
}

MovieGrid& AppTest::grid() const {
  return *find<MovieGrid>("scrollable_frame");
}

HotSection& AppTest::hot() const {
  return *find<HotSection>("hot_wrapper");
}

const Session& AppTest::session() const {
  return app->session();
}

QWidget* AppTest::front_tab() const {
  auto* stack = qobject_cast<QStackedLayout*>(find<QWidget>("content_container")->layout());
  return stack != nullptr ? stack->currentWidget() : nullptr;
}

bool AppTest::catalogue_idle() const {
  const CatalogueFeed& feed = movies().feed();
  return !feed.loading() && !feed.load_more_pending();
}

QString AppTest::console() const {
  const auto* logs = root->findChild<QPlainTextEdit*>(QStringLiteral("txt_logs"));
  return logs != nullptr ? logs->toPlainText() : QString();
}

std::vector<QString> AppTest::boxes() const {
  std::vector<QString> texts;
  for (const auto& box : dialogs->shown) texts.push_back(box.title + ": " + box.text);
  return texts;
}

void AppTest::log_in(const Json& reply) {
  service.reply_json("login", reply);
  // The login form is reached through its menu entry when another tab is in front.
  if (front_tab() != find<QWidget>("tab_login")) click(find<QWidget>("btn_tab_login"));
  type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  click(find<QWidget>("btn_login"));
}

Json catalogue_page(int page, int total_pages, const std::vector<Json>& records) {
  Json reply = {{"status", "ok"},
                {"data", records},
                {"pagination",
                 {{"current_page", page},
                  {"total_pages", total_pages},
                  {"per_page", 5},
                  {"has_next_page", page < total_pages}}}};
  return reply;
}

Json movie_record(const Json& id, const std::string& title) {
  Json record = Json::object();
  record["id"] = id;
  record["title"] = title.empty() ? "Film " + json_text_utf8(id) : title;
  record["genre"] = "Dramat";
  record["cost"] = 10;
  record["plays"] = 3;
  return record;
}

}  // namespace nuvelta::testing
