#pragma once

#include <nlohmann/json.hpp>

namespace nuvelta {

// Replies are kept as the service sent them: members in their order,
// numbers in their own kind (12.0 stays a floating-point 12.0).
using Json = nlohmann::ordered_json;

}  // namespace nuvelta
