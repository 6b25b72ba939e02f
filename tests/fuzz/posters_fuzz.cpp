// Poster images: any bytes as the body of a poster download, their decode's
// memory estimated from their headers, decoded and scaled to a target size
// with the size and pixel caps in force.
#include <string_view>

#include "catalogue/poster_budget.h"
#include "catalogue/poster_image.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses among the three sizes the client asks for.
  static constexpr int kSizes[3][2] = {{210, 298}, {84, 118}, {280, 420}};
  const int* target = kSizes[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const nuvelta::DecodeEstimate estimate = nuvelta::estimate_decode(bytes, target[0], target[1]);
  if (estimate.bytes == 0) __builtin_trap();  // every estimate counts the target picture
  const nuvelta::PosterImageResult poster =
      nuvelta::make_poster_picture(bytes, target[0], target[1]);
  if (poster.ok() &&
      (poster.picture.width != target[0] || poster.picture.height != target[1] ||
       poster.picture.rgb.size() != static_cast<std::size_t>(target[0] * target[1] * 3))) {
    __builtin_trap();  // a success must be exactly the size asked for
  }
  (void)nuvelta::sniff_image_format(bytes);
  return 0;
}
