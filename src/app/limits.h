#pragma once

#include <chrono>
#include <cstddef>

namespace nuvelta {

// Time limits and delays of the client. The program always runs with these;
// tests shorten them through AppOptions.

// Exchanges with the service: making the connection, each wait for data, and
// the whole of one exchange, however the answer trickles in.
inline constexpr std::chrono::milliseconds kApiConnectTimeout{15'000};
inline constexpr std::chrono::milliseconds kApiReadTimeout{15'000};
inline constexpr std::chrono::milliseconds kApiTotalTimeout{60'000};

// Poster downloads: the connection, each wait for data.
inline constexpr std::chrono::milliseconds kPosterTimeout{10'000};

// The pause in typing after which the search applies.
inline constexpr std::chrono::milliseconds kSearchDelay{250};
// The delay before a further catalogue page is fetched.
inline constexpr std::chrono::milliseconds kLoadMoreDelay{150};
// The delay of the hot section's layout pass.
inline constexpr std::chrono::milliseconds kHotLayoutDelay{100};

}  // namespace nuvelta
