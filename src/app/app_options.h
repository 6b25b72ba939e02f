#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/build_settings.h"
#include "app/dialogs.h"

namespace nuvelta {

// Time limits and delays of the client.
inline constexpr std::chrono::milliseconds API_CONNECT_TIMEOUT{15'000};
inline constexpr std::chrono::milliseconds API_READ_TIMEOUT{15'000};
// The whole of one exchange with the service, however the answer trickles in.
inline constexpr std::chrono::milliseconds API_TOTAL_TIMEOUT{60'000};
inline constexpr std::chrono::milliseconds POSTER_TIMEOUT{10'000};
// The whole of one poster download, however the image trickles in.
inline constexpr std::chrono::milliseconds POSTER_TOTAL_TIMEOUT{60'000};
// The largest poster body taken into memory, and the largest picture decoded.
inline constexpr std::size_t POSTER_MAX_BODY_BYTES = std::size_t{32} << 20;
inline constexpr std::uint64_t POSTER_MAX_PIXELS = 50'000'000;
inline constexpr std::chrono::milliseconds SEARCH_DELAY{250};
inline constexpr std::chrono::milliseconds LOAD_MORE_DELAY{150};
inline constexpr std::chrono::milliseconds HOT_LAYOUT_DELAY{100};

// What the application is built with. The program itself always uses the
// defaults; tests shorten limits, point the client at their own service and
// script the dialogs.
struct AppOptions {
  std::string base_url{BASE_URL};
  bool show_api_console = SHOW_API_CONSOLE;
  std::chrono::milliseconds api_connect_timeout = API_CONNECT_TIMEOUT;
  std::chrono::milliseconds api_read_timeout = API_READ_TIMEOUT;
  std::chrono::milliseconds api_total_timeout = API_TOTAL_TIMEOUT;
  std::chrono::milliseconds poster_timeout = POSTER_TIMEOUT;
  std::chrono::milliseconds poster_total_timeout = POSTER_TOTAL_TIMEOUT;
  std::size_t poster_max_body_bytes = POSTER_MAX_BODY_BYTES;
  std::uint64_t poster_max_pixels = POSTER_MAX_PIXELS;
  std::chrono::milliseconds search_delay = SEARCH_DELAY;
  std::chrono::milliseconds load_more_delay = LOAD_MORE_DELAY;
  std::chrono::milliseconds hot_layout_delay = HOT_LAYOUT_DELAY;
  std::shared_ptr<Dialogs> dialogs;  // the toolkit's boxes when empty
};

}  // namespace nuvelta
