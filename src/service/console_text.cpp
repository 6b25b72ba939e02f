#include "service/console_text.h"

namespace nuvelta {

std::string shortened_for_console(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Step back over continuation bytes to the start of a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bajtów)";
}

std::string console_entry(std::string_view text) {
  return shortened_for_console(text, kConsoleEntryBytes);
}

}  // namespace nuvelta
