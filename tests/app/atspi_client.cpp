// The window as a screen reader finds it: the client on a real display,
// talking to the scriptable service, with a catalogue of ten titles and the
// login form filled in (or of as many titles as its one argument says). It
// runs until it is closed or a minute (ten with the argument) has passed.

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "app/nuvelta_app.h"
#include "support/fake_dialogs.h"
#include "support/fake_service.h"

using nuvelta::Json;

namespace {

// How long the client waits for its first catalogue request at most.
constexpr std::chrono::seconds kCatalogueWait{30};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nuvelta_atspi_client"));

  nuvelta::testing::FakeService service;
  const int titles = argc > 1 ? std::atoi(argv[1]) : 10;
  Json records = Json::array();
  for (int id = 1; id <= titles; ++id) {
    records.push_back({{"id", id},
                       {"title", "Film numer " + std::to_string(id)},
                       {"description", "Opis"},
                       {"genre", "Dramat"},
                       {"cost", 10},
                       {"plays", id}});
  }
  service.reply_json(
      "movies",
      {{"status", "ok"}, {"data", records}, {"pagination", {{"page", 1}, {"total_pages", 1}}}});
  service.reply_json("login", Json::parse(R"({"status": "ok", "token": "abc",
                                               "user": {"username": "ola", "credits": 120}})"));
  service.reply_json("profile", Json::parse(R"({"status": "ok",
                                                 "user": {"username": "ola", "credits": 120},
                                                 "my_movies": [{"id": 3, "title": "Film numer 3",
                                                                "purchase_date": "2024-05-01"}]})"));

  nuvelta::AppOptions options;
  options.base_url = service.base_url();
  options.dialogs = std::make_shared<nuvelta::testing::FakeDialogs>();
  QMainWindow root;
  auto* app = new nuvelta::NuveltaApp(&root, options);  // owned by the window
  // The form filled in, as the user would have typed it.
  root.findChild<QLineEdit*>(QStringLiteral("entry_login"))->setText(QStringLiteral("ola"));
  root.findChild<QLineEdit*>(QStringLiteral("entry_password"))->setText(QStringLiteral("tajne"));
  root.show();

  // A long grid's walk takes longer than the short one's look.
  QTimer::singleShot(argc > 1 ? 600'000 : 60'000, &application, &QApplication::quit);
  // Ready once the guest's catalogue is in the grid: what a login then
  // starts over replaces tiles that are there, however loaded the machine.
  QTimer catalogue_asked;
  const auto deadline = std::chrono::steady_clock::now() + kCatalogueWait;
  QObject::connect(&catalogue_asked, &QTimer::timeout, [&] {
    if (service.requests_for("movies").empty()) {
      if (std::chrono::steady_clock::now() < deadline) return;
      std::cout << "the catalogue was never asked for" << std::endl;
      QApplication::exit(1);
      catalogue_asked.stop();
      return;
    }
    catalogue_asked.stop();
    app->after_exchange([] { std::cout << "ready" << std::endl; });
  });
  catalogue_asked.start(10);
  return QApplication::exec();
}
