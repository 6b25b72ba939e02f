#pragma once

#include <string>

#include "service/json.h"

namespace nuvelta {

// How a successful `get_hot` reply reads. Its `data` (an empty object when
// absent) holds the two lists; a list, or `data` itself, that is absent or
// an empty value (null, false, 0, "", [] or {}) counts as an empty list.
// A reply that cannot be read whole is refused whole, so that the rows are
// either both drawn anew or both left as they were: `data` that is set but
// no object, a list that is set but no array, or an entry that is no object.
struct HotReading {
  enum class Fault { None, DataNotObject, ListNotArray, EntryNotObject };
  Fault fault = Fault::None;
  // What was wrong, for the console; empty when nothing was.
  std::string problem;
  // The two lists; nullptr for an empty one. Valid while the reply lives.
  const Json* most_watched = nullptr;
  const Json* trending = nullptr;
};

// Never throws, whatever the reply holds.
HotReading read_hot_reply(const Json& reply);

// The console line of a failed fetch, and of a reply that was refused.
inline constexpr const char* kHotFetchFailedLine = "Nie udało się pobrać sekcji HOT";
std::string hot_refused_line(const HotReading& reading);

}  // namespace nuvelta
