#pragma once

#include "service/json.h"

namespace nuvelta::fuzzing {

// Runs every reading of a reply that the client makes, whatever the
// operation: the envelope, the login, the catalogue page and its paging
// numbers, and the text forms of every value in it.
void read_every_way(const Json& reply);

}  // namespace nuvelta::fuzzing
