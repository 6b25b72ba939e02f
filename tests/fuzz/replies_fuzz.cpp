// Replies of the service: any bytes as the body of an answer.
#include <string_view>

#include "fuzz_target.h"
#include "readers.h"
#include "service/api_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)nuvelta::shortened_for_console(body, nuvelta::kConsoleRawBytes);
  const std::optional<nuvelta::Json> reply = nuvelta::parse_reply(body);
  if (reply) nuvelta::fuzzing::read_every_way(*reply);
  return 0;
}
