/*
 * Turns a poster address into either image bytes or an error text: the address is checked first,
 * then fetched in one exchange under limits the caller has built beforehand.
 */
#include "catalogue/poster_download.h"

#include "service/media_url.h"

namespace nuvelta {

HttpLimits poster_http_limits(std::chrono::milliseconds wait, std::chrono::milliseconds total,
                              std::size_t max_body_bytes, long min_rate_bytes,
                              std::chrono::seconds min_rate_time) {
  HttpLimits limits;
  limits.connect_timeout = wait;
  limits.read_timeout = wait;
  limits.total_timeout = total;
  limits.redirects = RedirectPolicy::AnyWeb;
  limits.max_body_bytes = max_body_bytes;
  limits.low_speed_bytes = min_rate_bytes;
  limits.low_speed_time = min_rate_time;
  return limits;
}

PosterDownload download_poster(const std::string& url, const HttpLimits& limits) {
  if (std::optional<std::string> problem = media_url_problem(url)) {
    PosterDownload refused;
    refused.error = std::move(*problem);
    return refused;
  }
  HttpRequest request;
  request.method = HttpRequest::Method::Get;
  request.url = url;
  HttpResult result = http_exchange(request, limits);
  PosterDownload download;
  if (result.outcome != HttpResult::Outcome::Ok) {
    // Failure is reported only through this text, so an exchange that gives none gets a fixed one.
    download.error = result.error.empty() ? "the download failed" : std::move(result.error);
  } else if (result.status >= 400) {
    // The reply's body is dropped here, so a 404's error page is not passed on as a picture.
    download.error = "HTTP " + std::to_string(result.status);
  } else {
    // An empty body also lands here, with no error set.
    download.body = std::move(result.body);
  }
  return download;
}

}  // namespace nuvelta
