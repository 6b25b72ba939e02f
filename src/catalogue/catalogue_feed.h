#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "service/json.h"
#include "service/json_text.h"
#include "tiles/movie.h"

namespace nuvelta {

// Records asked for in one page of the catalogue.
inline constexpr int kMoviesPerPage = 5;

// The catalogue as it is fetched page by page: every record taken in so far
// in load order (without repeats), which page came last, whether the
// service reported a further page, whether a page is being fetched and
// whether the fetch of the next page is scheduled. It decides what to ask
// for and what a reply comes to; the movies tab asks the service and shows
// the outcome.
class CatalogueFeed {
 public:
  explicit CatalogueFeed(int page_size = kMoviesPerPage) : page_size_(page_size) {}

  const std::vector<MovieRef>& records() const { return records_; }
  const IdSet& loaded_ids() const { return loaded_ids_; }
  long long last_page() const { return last_page_; }
  bool has_more() const { return has_more_; }
  bool loading() const { return loading_; }
  bool load_more_pending() const { return load_more_pending_; }
  int page_size() const { return page_size_; }

  // One request for a page.
  struct Request {
    long long page = 1;
    int limit = kMoviesPerPage;
    bool start_over = false;
  };
  // Begins a fetch: of the next page, or of page 1 when starting over
  // (`reset`, or not `next_page`), which forgets every record and the
  // paging. Nothing while a page is being fetched, or for a next page
  // when the service reported none.
  std::optional<Request> begin(bool next_page, bool reset);

  // What a reply to `request` came to.
  struct Outcome {
    enum class Kind {
      NoReply,       // no reply, or not a success: the error box
      DataNotList,   // `data` is not a list
      Unreadable,    // `pagination` or a record cannot be read
      Empty,         // page 1 and no records
      PagingError,   // an earlier page than asked for
      OnlyRepeats,   // a next page with no new record
      Taken,         // new records were taken in
    };
    Kind kind = Kind::NoReply;
    // The status line under the grid.
    QString status;
    // The console's lines, in order.
    std::vector<std::string> console_lines;
    // The records taken in, in order; they are at the end of `records()`.
    std::vector<MovieRef> added;
  };
  // Takes the reply in. Every outcome but Taken ends the fetch; a Taken
  // one ends with `finish_page`, once the page is shown.
  Outcome take(const std::optional<Json>& reply, const Request& request);
  void finish_page();

  // The delayed fetch of the next page is scheduled, or no longer.
  void set_load_more_pending(bool pending) { load_more_pending_ = pending; }

 private:
  void finish();

  int page_size_;
  std::vector<MovieRef> records_;
  IdSet loaded_ids_;
  long long last_page_ = 0;
  bool has_more_ = true;
  bool loading_ = false;
  bool load_more_pending_ = false;
};

}  // namespace nuvelta
