#pragma once

#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

#include "app/nuvelta_app.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "hot/hot_section.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "support/fake_dialogs.h"
#include "support/fake_service.h"
#include "support/find.h"
#include "support/printers.h"

namespace nuvelta::testing {

// A client on its own window, talking to a scripted service, with the API
// console switched on and scripted dialogs. Tests find the window's controls
// by their names and use them as a person does; they read what the window
// shows, or what a feature offers to read.
class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;
  // Closes the client, then stops the service, while the members of a
  // derived fixture, which its scripted handlers may use, are still there.
  // A fixture with a TearDown of its own calls this one last.
  void TearDown() override;

  // Builds the client and shows its window; `adjust` may change the options.
  void start(const std::function<void(AppOptions&)>& adjust = {});
  // Starts and waits until the guest's first catalogue page has been taken in.
  void start_and_settle(const std::function<void(AppOptions&)>& adjust = {});

  // The control or feature of kind T that the window calls `name`.
  template <typename T = QWidget>
  T* find(const char* name) const {
    return testing::find<T>(*root, name);
  }
  // The features most tests look at.
  MoviesTab& movies() const;
  MovieGrid& grid() const;
  HotSection& hot() const;
  const Session& session() const;
  // The tab in front.
  QWidget* front_tab() const;
  // True once no catalogue page is being fetched and none is scheduled.
  bool catalogue_idle() const;

  QString console() const;
  // The boxes shown so far, as "Title: text".
  std::vector<QString> boxes() const;
  // Logs in as a person does: the reply scripted, the login and the
  // password typed, "Zaloguj się" clicked.
  void log_in(const Json& reply);

  FakeService service;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::unique_ptr<QMainWindow> root;
  NuveltaApp* app = nullptr;  // owned by the window
};

// A login reply: the token "abc" for "ola" with 120 points.
inline const Json kWelcome =
    Json::parse(R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 120}})");

// A catalogue reply with records 1..count of a page.
Json catalogue_page(int page, int total_pages, const std::vector<Json>& records);
// A record with an id and a title.
Json movie_record(const Json& id, const std::string& title = "");

}  // namespace nuvelta::testing
