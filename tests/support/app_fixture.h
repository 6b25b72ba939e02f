#pragma once

#include <QMainWindow>
#include <QStackedLayout>

#include <gtest/gtest.h>

#include <memory>

#include "app/nuvelta_app.h"
#include "support/fake_dialogs.h"
#include "support/fake_service.h"
#include "support/printers.h"

namespace nuvelta::testing {

// A client on its own window, talking to a scripted service, with the API
// console switched on and scripted dialogs.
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

  QString console() const;
  // The boxes shown so far, as "Title: text".
  std::vector<QString> boxes() const;
  void log_in(const Json& reply);

  FakeService service;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::unique_ptr<QMainWindow> root;
  NuveltaApp* app = nullptr;  // owned by the window
};

// A login reply: the token "abc" for "ola" with 120 points.
inline const Json kWelcome =
    Json::parse(R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 120}})");

// The tab in front.
inline QWidget* front_tab(const NuveltaApp& app) {
  return app.content_stack->currentWidget();
}

// A catalogue reply with records 1..count of a page.
Json catalogue_page(int page, int total_pages, const std::vector<Json>& records);
// A record with an id and a title.
Json movie_record(const Json& id, const std::string& title = "");

}  // namespace nuvelta::testing
