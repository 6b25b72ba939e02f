#pragma once

#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/ui.h"

namespace nuvelta::testing {

// A record as the catalogue serves it: realistic texts, a genre of three.
inline Json catalogue_record(int id) {
  static const char* const kGenres[] = {"Dramat", "Komedia", "Akcja"};
  Json record = Json::object();
  record["id"] = id;
  record["title"] = "Film numer " + std::to_string(id);
  record["description"] = "Opis filmu " + std::to_string(id) +
                          ", który opowiada długą historię o ludziach, miejscach i zdarzeniach.";
  record["genre"] = kGenres[id % 3];
  record["cost"] = 10;
  record["plays"] = id;
  return record;
}

// Serves `count` records, five a page, for whatever page is asked.
inline void serve_catalogue(FakeService& service, int count) {
  service.handle("movies", [count](const FakeService::Request& request) {
    const int page = std::stoi(request.query_value("page").value_or("1"));
    const int total = (count + 4) / 5;
    std::vector<Json> records;
    for (int id = (page - 1) * 5 + 1; id <= std::min(count, page * 5); ++id) {
      records.push_back(catalogue_record(id));
    }
    FakeService::Reply reply;
    reply.body = catalogue_page(page, total, records).dump();
    return reply;
  });
}

// The pages asked for so far, in order.
inline std::vector<std::string> pages_asked(const FakeService& service) {
  std::vector<std::string> pages;
  for (const auto& request : service.requests_for("movies")) {
    pages.push_back(request.query_value("page").value_or("?"));
  }
  return pages;
}

class CatalogueTest : public AppTest {
 protected:
  // Runs the event loop until the catalogue has been idle for a while.
  void settle() {
    std::size_t seen = service.requests().size();
    for (int quiet = 0; quiet < 3;) {
      pump(std::chrono::milliseconds(120));
      const std::size_t now = service.requests().size();
      quiet = (now == seen && catalogue_idle()) ? quiet + 1 : 0;
      seen = now;
    }
  }

  // Starts the client on a catalogue of one page of `records`, with the
  // movies tab in front.
  void show_records(const std::vector<Json>& records,
                    const std::function<void(AppOptions&)>& adjust = {}) {
    service.reply_json("movies", catalogue_page(1, 1, records));
    start_and_settle(adjust);
    show_movies_tab();
  }
  void show_movies_tab() { click(find("btn_tab_movies")); }

  QString status() const;
  int distance_to_end() const;
  void scroll_to_end();
};

}  // namespace nuvelta::testing
