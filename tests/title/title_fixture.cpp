/*
 * Brings a client to a known state for the title tests and lets them watch what leaves it.
 * start_logged_in() must run before the other helpers of TitleTest are of use: it logs in, waits
 * for loading to end and wipes boxes and requests, so later counts start from zero. UrlRecorder
 * catches addresses meant for the desktop for as long as it lives.
 */
#include "title_fixture.h"

#include <QDesktopServices>
#include <QMainWindow>

#include "kit/widgets.h"
#include "support/fsi_pdi.h"

namespace nuvelta::testing {

// Qt calls the slot by its name, so "open" here must match the slot's declaration.
UrlRecorder::UrlRecorder(const std::vector<QString>& schemes) : schemes_(schemes) {
  for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

// The handlers belong to the whole process and would outlast this object.
UrlRecorder::~UrlRecorder() {
  for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url) {
  urls.push_back(url);
}

void TitleTest::start_logged_in(const std::function<void(AppOptions&)>& adjust) {
  start_and_settle(adjust);
  log_in(Json::parse(
      R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 200}})"));
  ASSERT_TRUE(app->is_logged_in());
  // A load still running would add its requests after the clearing below.
  ASSERT_TRUE(wait_until([this] { return !app->is_loading && !app->pending_load_more; }));
  ASSERT_EQ(app->lbl_balance->text(), fsi_pdi("200") + " pkt");
  dialogs->shown.clear();
  service.clear_requests();
}

MovieDetailsWindow* TitleTest::open_details(const Json& record) {
  const std::vector<MovieDetailsWindow*> before = details_windows();
  app->open_movie_details(record);
  const std::vector<MovieDetailsWindow*> after = details_windows();
  EXPECT_EQ(after.size(), before.size() + 1);
  // The newest window is last, as children are listed in the order they were added.
  return after.empty() ? nullptr : after.back();
}

std::vector<MovieDetailsWindow*> TitleTest::details_windows() const {
  std::vector<MovieDetailsWindow*> windows;
  for (auto* window : root->findChildren<MovieDetailsWindow*>(Qt::FindDirectChildrenOnly)) {
    windows.push_back(window);
  }
  return windows;
}

std::vector<std::string> TitleTest::endpoints_asked() const {
  std::vector<std::string> endpoints;
  for (const auto& request : service.requests()) {
    // Leaves out requests to other paths.
    if (request.path == "/api.php") endpoints.push_back(request.endpoint());
  }
  return endpoints;
}

Json full_record(const Json& id) {
  Json record = Json::object();
  record["id"] = id;
  record["title"] = "Noc w Łodzi";
  record["description"] = "  Pierwsza linia.\n\nDruga linia.  ";
  record["genre"] = "Dramat";
  record["cost"] = 30;
  record["plays"] = 12;
  record["views"] = 340;
  record["poster_url"] = "posters/7.png";
  return record;
}

}  // namespace nuvelta::testing
