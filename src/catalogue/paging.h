#pragma once

#include <QString>

#include <optional>
#include <string>

#include "service/json.h"

namespace nuvelta {

// A whole number from a JSON number (truncated toward zero), from a string of
// decimal digits with an optional sign and blanks around it, or from true and
// false (1 and 0). Anything else cannot be read.
std::optional<long long> read_whole_number(const Json& value);

// How one `movies` reply reads.
struct PageReading {
  enum class Fault {
    None,
    DataNotList,  // `data` is not a list
    Unreadable    // `pagination` not an object, a page number that cannot be read,
                  // or an element of `data` that is not an object
  };
  Fault fault = Fault::None;
  const Json* data = nullptr;  // the list of records; valid while the reply lives
  long long current_page = 0;
  long long total_pages = 0;
  long long per_page = 0;
  bool has_next_page = false;
};

// Reads a successful reply; absent members take their defaults: an empty
// `data`, the requested page, as many pages as the current one, the page
// size asked for, and no further page.
PageReading read_movies_reply(const Json& reply, long long requested_page, long long page_size);

// The page after `page`, without overflowing.
long long page_after(long long page);

// Console lines and status texts of the catalogue's paging.
std::string pagination_line(long long requested_page, const PageReading& page);
std::string paging_error_line(long long requested_page, long long current_page);
std::string loaded_page_line(const PageReading& page, std::size_t received, int added);
QString page_status_text(const PageReading& page);

}  // namespace nuvelta
