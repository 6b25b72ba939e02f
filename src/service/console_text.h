#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvelta {

// How much of a reply that is not JSON its console line shows.
inline constexpr std::size_t kConsoleRawBytes = 4096;
// The longest console entry; longer ones are cut (see console_entry).
inline constexpr std::size_t kConsoleEntryBytes = 8192;

// `text` cut to its first `limit` bytes (never inside a UTF-8 sequence),
// followed by "… (N bajtów)" with the whole length; whole when it fits.
std::string shortened_for_console(std::string_view text, std::size_t limit);
// A console entry as it is written: at most kConsoleEntryBytes and a mark.
std::string console_entry(std::string_view text);

}  // namespace nuvelta
