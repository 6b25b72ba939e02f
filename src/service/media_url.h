#pragma once

#include <QString>

#include <optional>
#include <string_view>

#include "service/json.h"

namespace nuvelta {

// Turns a media path from the service into an absolute URL. Paths that begin
// with "http://" or "https://" are already absolute; every other path is
// joined to the folder of `base_url` (its query and script name dropped).
// Gives nothing for an absent, empty or blank path.
std::optional<QString> build_media_url(const Json* path, std::string_view base_url);
std::optional<QString> build_media_url(const Json& path, std::string_view base_url);

}  // namespace nuvelta
