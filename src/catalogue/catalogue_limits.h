#pragma once

#include <chrono>
#include <cstddef>

#include "catalogue/poster_budget.h"
#include "catalogue/poster_image.h"

namespace nuvelta {

// Time limits and delays of the catalogue. The program always runs with
// these; tests shorten them.

// The pause in typing after which the search applies.
inline constexpr std::chrono::milliseconds kSearchDelay{250};
// The delay before a further catalogue page is fetched.
inline constexpr std::chrono::milliseconds kLoadMoreDelay{150};

// Poster downloads: the connection, each wait for data, and the whole of one
// download, however the image trickles in.
inline constexpr std::chrono::milliseconds kPosterTimeout{10'000};
inline constexpr std::chrono::milliseconds kPosterTotalTimeout{60'000};
// The largest poster body taken into memory. The largest picture decoded,
// kPosterMaxPixels, and the JPEG scan cap stand beside the image stage.
inline constexpr std::size_t kPosterMaxBodyBytes = std::size_t{32} << 20;
// A poster download that moves fewer than kPosterMinRateBytes a second for
// kPosterMinRateTime fails: a trickling server frees its download slot.
inline constexpr long kPosterMinRateBytes = 1024;
inline constexpr std::chrono::seconds kPosterMinRateTime{10};

}  // namespace nuvelta
