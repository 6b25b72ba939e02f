#pragma once

#include <chrono>
#include <cstddef>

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

// Input that comes while the window waits: how many pieces are kept (wheel
// turns and motions merge first; past this, input is dropped as a busy
// window drops it), and how many held pieces are delivered between two
// chances for the window to paint.
inline constexpr std::size_t kHeldInputRoom = 300;
inline constexpr std::size_t kHeldDeliveryBatch = 32;

}  // namespace nuvelta
