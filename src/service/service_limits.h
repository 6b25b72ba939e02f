#pragma once

#include <chrono>

namespace nuvelta {

// Exchanges with the service: making the connection, each wait for data, and
// the whole of one exchange, however the answer trickles in. The program
// always runs with these; tests shorten them.
inline constexpr std::chrono::milliseconds kApiConnectTimeout{15'000};
inline constexpr std::chrono::milliseconds kApiReadTimeout{15'000};
inline constexpr std::chrono::milliseconds kApiTotalTimeout{60'000};

// The wait cursor shows over the window once an exchange with the service has
// lasted this long.
inline constexpr std::chrono::milliseconds kWaitCursorDelay{300};

}  // namespace nuvelta
