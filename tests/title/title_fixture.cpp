/*
 * Drives the client against a fake service: a login brings the hot lists, a click on the tile
 * opens a details window, and buy and play press that window's buttons. Each such opening logs in
 * once more, through show_in_hot_row. The requests of these extra logins stay in the service's
 * list and are hidden by index ranges, so the list and the ranges have to be cleared together.
 */
#include "title_fixture.h"

#include <QDesktopServices>
#include <QMainWindow>

#include <algorithm>
#include <utility>

#include "catalogue/movies_tab.h"
#include "kit/widgets.h"
#include "service/session.h"
#include "support/fsi_pdi.h"

namespace nuvelta::testing {

UrlRecorder::UrlRecorder(const std::vector<QString>& schemes) : schemes_(schemes) {
  // Qt calls the handler by its name, so "open" has to match a slot that takes a QUrl.
  for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder() {
  for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url) {
  urls.push_back(url);
}

namespace {

// Both logins use this reply, so showing a record leaves the same user and balance that
// start_logged_in checked.
const Json kOlaWith200 =
    Json::parse(R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 200}})");

}  // namespace

void TitleTest::start_logged_in(const std::function<void(AppOptions&)>& adjust) {
  start_and_settle(adjust);
  log_in(kOlaWith200);
  ASSERT_TRUE(session().is_logged_in());
  ASSERT_TRUE(wait_until([this] { return catalogue_idle(); }));
  ASSERT_EQ(find<ElidedLabel>("lbl_balance")->text(), fsi_pdi("200") + " pkt");
  dialogs->shown.clear();
  clear_requests();
}

PaintedTile* TitleTest::show_in_hot_row(const Json& record) {
  // Put aside for the login and put back below, so that a test may set it before it calls buy or
  // play.
  const auto while_open = std::exchange(dialogs->while_open, nullptr);
  const std::size_t boxes_before = dialogs->shown.size();
  const std::size_t requests_before = service.requests().size();
  Json hot = {{"status", "ok"},
              {"data", {{"most_watched", Json::array({record})}, {"trending", Json::array()}}}};
  service.reply_json("get_hot", hot);
  log_in(kOlaWith200);
  EXPECT_TRUE(wait_until([this] { return catalogue_idle(); }));
  dialogs->shown.resize(boxes_before);
  // Taken once the catalogue is idle, to cover what the login sets off. With 3 requests before and
  // 8 after, the range is [3, 8) and endpoints_asked skips indexes 3 to 7.
  hidden_requests_.emplace_back(requests_before, service.requests().size());
  dialogs->while_open = while_open;
  auto* row = find<TileStrip>("hot_frame_1");
  EXPECT_EQ(row->tile_count(), 1);
  return row->tiles().empty() ? nullptr : row->tiles().front();
}

MovieDetailsWindow* TitleTest::open_details(const Json& record) {
  PaintedTile* tile = show_in_hot_row(record);
  if (tile == nullptr) return nullptr;
  // Windows opened earlier may still be there, so the click is judged by the growth of the list,
  // not by its length.
  const std::vector<MovieDetailsWindow*> before = details_windows();
  auto* row = find<TileStrip>("hot_frame_1");
  click_at(row, row->tile_frame(0).center());
  const std::vector<MovieDetailsWindow*> after = details_windows();
  EXPECT_EQ(after.size(), before.size() + 1);
  return after.size() > before.size() ? after.back() : nullptr;
}

void TitleTest::buy(const Json& id) {
  click(part<QWidget>(open_details(Json{{"id", id}, {"title", "Film"}}), "btn_buy"));
}

void TitleTest::play(const Json& id) {
  click(part<QWidget>(open_details(Json{{"id", id}, {"title", "Film"}}), "btn_open"));
}

void TitleTest::clear_requests() {
  service.clear_requests();
  // Old ranges would hide new requests that land on the same indexes.
  hidden_requests_.clear();
}

std::vector<MovieDetailsWindow*> TitleTest::details_windows() const {
  std::vector<MovieDetailsWindow*> windows;
  for (auto* window : root->findChildren<MovieDetailsWindow*>(Qt::FindDirectChildrenOnly)) {
    windows.push_back(window);
  }
  return windows;
}

std::vector<std::string> TitleTest::endpoints_asked() const {
  const std::vector<FakeService::Request> requests = service.requests();
  std::vector<std::string> endpoints;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const bool hidden = std::any_of(hidden_requests_.begin(), hidden_requests_.end(),
                                    [i](const auto& range) { return i >= range.first && i < range.second; });
    if (!hidden && requests[i].path == "/api.php") endpoints.push_back(requests[i].endpoint());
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
