// Media paths from the service turned into URLs: the input is a base address
// and a path, split at the first NUL byte.
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "service/http_client.h"
#include "service/json.h"
#include "service/media_url.h"
#include "title/playback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view base = split == std::string_view::npos
                                    ? std::string_view("http://127.0.0.1:8080/api.php")
                                    : input.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? input : input.substr(split + 1);
  const nuvelta::Json as_text = std::string(path);
  (void)nuvelta::build_media_url(as_text, base);
  (void)nuvelta::build_media_url(nuvelta::Json(static_cast<double>(size)), base);
  (void)nuvelta::build_media_url(nullptr, base);
  (void)nuvelta::url_has_credentials(path);
  (void)nuvelta::handed_on_address(
      QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  return 0;
}
