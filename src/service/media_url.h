#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "service/json.h"

namespace nuvelta {

// Turns a media path from the service into an absolute URL. Paths that begin
// with "http://" or "https://" are already absolute; every other path is
// joined to the folder of `base_url` (its query and script name dropped).
// Gives nothing for an absent, empty or blank path.
std::optional<QString> build_media_url(const Json* path, std::string_view base_url);
std::optional<QString> build_media_url(const Json& path, std::string_view base_url);

// Why a media URL is not fetched, or nothing when it may be: a control
// character (an embedded NUL would cut the address short), or a user name or
// password, which would go to the media host as credentials.
std::optional<std::string> media_url_problem(std::string_view url);

}  // namespace nuvelta
