#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QRect>

#include "app/build_settings.h"
#include "kit/dialogs.h"
#include "app/limits.h"
#include "title/program_starter.h"

namespace nuvelta {

// What the application is built with. The program itself always uses the
// defaults; tests shorten limits, point the client at their own service and
// script the dialogs.
struct AppOptions {
  std::string base_url{BASE_URL};
  bool show_api_console = SHOW_API_CONSOLE;
  std::chrono::milliseconds api_connect_timeout = kApiConnectTimeout;
  std::chrono::milliseconds api_read_timeout = kApiReadTimeout;
  std::chrono::milliseconds api_total_timeout = kApiTotalTimeout;
  std::chrono::milliseconds poster_timeout = kPosterTimeout;
  std::chrono::milliseconds poster_total_timeout = kPosterTotalTimeout;
  std::size_t poster_max_body_bytes = kPosterMaxBodyBytes;
  long poster_min_rate_bytes = kPosterMinRateBytes;
  std::chrono::seconds poster_min_rate_time = kPosterMinRateTime;
  std::uint64_t poster_max_pixels = kPosterMaxPixels;
  std::uint64_t poster_max_decode_bytes = kPosterMaxDecodeBytes;
  std::chrono::milliseconds search_delay = kSearchDelay;
  std::chrono::milliseconds load_more_delay = kLoadMoreDelay;
  std::chrono::milliseconds hot_layout_delay = kHotLayoutDelay;
  std::shared_ptr<Dialogs> dialogs;  // the toolkit's boxes when empty

  // Where the player is looked for, and what starts it (the toolkit's
  // detached start when empty).
  std::string vlc_path{kVlcPath};
  std::shared_ptr<ProgramStarter> programs;

  // The part of the screen that the main window opens on which panels leave
  // free (the screen's own when empty).
  std::optional<QRect> available_geometry;
};

}  // namespace nuvelta
