#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "catalogue/poster_queue.h"
#include "service/http_client.h"

namespace nuvelta {

// The limits of a poster download: `wait` to connect and for each wait for
// data, `total` for the whole transfer, at most `max_body_bytes` of body,
// at least `min_rate_bytes` a second over any `min_rate_time` (zero: no
// such limit), redirects followed to any http or https address.
HttpLimits poster_http_limits(std::chrono::milliseconds wait, std::chrono::milliseconds total,
                              std::size_t max_body_bytes, long min_rate_bytes = 0,
                              std::chrono::seconds min_rate_time = std::chrono::seconds(0));

// A GET of `url` with no headers of ours. A failed exchange or a status of
// 400 or more is a failure, and so is an address that `media_url_problem`
// refuses, which is not fetched at all.
PosterDownload download_poster(const std::string& url, const HttpLimits& limits);

}  // namespace nuvelta
