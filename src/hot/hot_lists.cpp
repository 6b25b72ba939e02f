/*
 * Checks a hot reply from the outside in: the data object, then its two lists, then their entries.
 * The first fault found ends the reading with a message. The lists are not copied; the result
 * points into the reply.
 */
#include "hot/hot_lists.h"

#include "service/json_text.h"

namespace nuvelta {

namespace {

// The list under `key`, or a fault.
bool read_list(const Json& data, const char* key, const Json*& list, HotReading& reading) {
  const Json* member = find_member(data, key);
  if (member == nullptr || is_empty_value(*member)) {
    // Null with a true result means an empty list, not a fault.
    list = nullptr;
    return true;
  }
  if (!member->is_array()) {
    reading.fault = HotReading::Fault::ListNotArray;
    reading.problem = std::string("lista ") + key + " nie jest tablicą";
    return false;
  }
  // Counts from zero, so the message for the second entry says 1.
  std::size_t position = 0;
  for (const Json& entry : *member) {
    if (!entry.is_object()) {
      reading.fault = HotReading::Fault::EntryNotObject;
      reading.problem =
          "element " + std::to_string(position) + " listy " + key + " nie jest obiektem";
      return false;
    }
    ++position;
  }
  // Set after the whole list has passed, so a bad entry at the end still yields no list.
  list = member;
  return true;
}

}  // namespace

HotReading read_hot_reply(const Json& reply) {
  HotReading reading;
  const Json* data = find_member(reply, "data");
  if (data == nullptr || is_empty_value(*data)) return reading;
  if (!data->is_object()) {
    reading.fault = HotReading::Fault::DataNotObject;
    reading.problem = "pole data nie jest obiektem";
    return reading;
  }
  const Json* most_watched = nullptr;
  const Json* trending = nullptr;
  if (!read_list(*data, "most_watched", most_watched, reading)) return reading;
  if (!read_list(*data, "trending", trending, reading)) return reading;
  // Stored once both lists have been read, so a fault in the second does not leave the first
  // behind in a refused reading.
  reading.most_watched = most_watched;
  reading.trending = trending;
  return reading;
}

std::string hot_refused_line(const HotReading& reading) {
  return std::string(kHotFetchFailedLine) + ": " + reading.problem;
}

}  // namespace nuvelta
