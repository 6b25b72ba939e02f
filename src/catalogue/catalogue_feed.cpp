/*
 * Holds the paging state of the catalogue and judges replies, without touching the network or a
 * widget. `begin` marks a fetch as running and hands out a `Request`, which has to come back
 * unchanged to `take` with the reply. A reply that brings nothing to show releases the fetch
 * inside `take`; after a `Taken` one the caller must call `finish_page`, or `begin` refuses every
 * later request.
 */
#include "catalogue/catalogue_feed.h"

#include "catalogue/paging.h"
#include "service/reply.h"

namespace nuvelta {

std::optional<CatalogueFeed::Request> CatalogueFeed::begin(bool next_page, bool reset) {
  // Comes before any clearing, so a start over refused during a fetch leaves the records as they
  // are.
  if (loading_) return std::nullopt;
  Request request;
  request.limit = page_size_;
  request.start_over = reset || !next_page;
  if (request.start_over) {
    has_more_ = true;
    records_.clear();
    loaded_ids_.clear();
    last_page_ = 0;
    load_more_pending_ = false;
    request.page = 1;
  } else {
    if (!has_more_) return std::nullopt;
    request.page = page_after(last_page_);
  }
  loading_ = true;
  return request;
}

void CatalogueFeed::finish() {
  loading_ = false;
  load_more_pending_ = false;
}

void CatalogueFeed::finish_page() {
  finish();
}

CatalogueFeed::Outcome CatalogueFeed::take(const std::optional<Json>& reply,
                                           const Request& request) {
  Outcome outcome;
  // Every way out but the last ends the fetch, whatever the reply holds.
  const auto ended = [&](Outcome::Kind kind, const QString& status) {
    outcome.kind = kind;
    outcome.status = status;
    finish();
    return outcome;
  };
  if (!is_success(reply)) {
    return ended(Outcome::Kind::NoReply, QStringLiteral("Błąd ładowania filmów"));
  }

  const PageReading page = read_movies_reply(*reply, request.page, page_size_);
  if (page.fault == PageReading::Fault::DataNotList) {
    outcome.console_lines.emplace_back("BŁĄD: pole data nie jest listą");
    return ended(Outcome::Kind::DataNotList, QStringLiteral("Błąd danych z API"));
  }
  if (page.fault == PageReading::Fault::Unreadable) {
    return ended(Outcome::Kind::Unreadable, QStringLiteral("Błąd danych z API"));
  }

  // Set before the checks below, two of which override it with false to stop further fetches.
  has_more_ = page.has_next_page;
  outcome.console_lines.push_back(pagination_line(request.page, page));

  if (page.data->empty() && page.current_page == 1) {
    return ended(Outcome::Kind::Empty, QStringLiteral("Brak filmów"));
  }
  // Asked for page 4, a reply that says page 3 ends here; one that says page 5 goes on.
  if (!request.start_over && page.current_page < request.page) {
    outcome.console_lines.push_back(paging_error_line(request.page, page.current_page));
    has_more_ = false;
    return ended(Outcome::Kind::PagingError, QStringLiteral("Błąd paginacji API"));
  }

  for (const Json& record : *page.data) {
    MovieRef movie = make_movie(record);
    // The ids cover earlier pages and this one, so a record repeated within a single reply is
    // dropped as well.
    if (!loaded_ids_.insert(movie->identity())) continue;
    records_.push_back(movie);
    outcome.added.push_back(std::move(movie));
  }

  if (!request.start_over && outcome.added.empty()) {
    outcome.console_lines.emplace_back(
        "API zwróciło sam duplikat danych albo złą stronę. Zatrzymuję infinite scroll.");
    has_more_ = false;
    return ended(Outcome::Kind::OnlyRepeats,
                 QStringLiteral("Brak nowych filmów — problem z paginacją API"));
  }

  // Reached only by a page that was taken: if page 3 fails after page 2, this stays 2 and the next
  // `begin` counts on from 2 again.
  last_page_ = page.current_page;
  outcome.kind = Outcome::Kind::Taken;
  outcome.status = page_status_text(page);
  // Logs both counts: five records with two repeats give 5 and 3.
  outcome.console_lines.push_back(
      loaded_page_line(page, page.data->size(), static_cast<int>(outcome.added.size())));
  // `loading_` is still true here, which blocks another fetch while the caller shows the records.
  return outcome;
}

}  // namespace nuvelta
