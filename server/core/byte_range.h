#pragma once

// Range requests of the served files: one plain byte range or none. A
// request for several ranges gets the whole file, so that no answer is ever
// larger than the file.

#include <cstddef>
#include <optional>
#include <string_view>

namespace nuvelta::server {

struct RangeAnswer {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::size_t first = 0;   // for Part
  std::size_t length = 0;  // for Part
};

// True for "bytes=FIRST-LAST", "bytes=FIRST-" and "bytes=-SUFFIX" with at
// most 18 digits a number and FIRST <= LAST: the only Range headers that
// are not ignored.
bool is_single_byte_range(std::string_view header);

// What to send of a file of `size` bytes for the Range header `header`:
// the whole file when there is none or it is not a single byte range, the
// part it names (cut at the end of the file), or 416 when it starts past
// the end.
RangeAnswer answer_range(std::optional<std::string_view> header, std::size_t size);

}  // namespace nuvelta::server
