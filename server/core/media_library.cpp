/*
 * Loads the posters and the clip into a map keyed by URL path, then records where each file's
 * bytes lie. find() answers from the map and holds() from the sorted spans, so neither touches the
 * disk after load().
 */
#include "core/media_library.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/catalogue.h"

namespace nuvelta::server {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string clip_url_path() {
  return "media/" + std::string(kClipFileName);
}

MediaLibrary MediaLibrary::load(const std::filesystem::path& folder) {
  MediaLibrary library;
  auto add = [&](const std::string& url_path, const std::filesystem::path& file,
                 std::string content_type) {
    if (std::optional<std::string> bytes = read_file(file)) {
      library.files_[url_path] = MediaFile{std::move(*bytes), std::move(content_type)};
    } else {
      library.missing_.push_back(file.string());
    }
  };
  for (const SeedTitle& title : seed_catalogue()) {
    const std::optional<PosterFile> poster = poster_for(title.id);
    // A title without a poster is skipped and does not count as missing.
    if (!poster) continue;
    add(poster_path(*poster), folder / "posters" / poster->file_name,
        poster->format == ImageFormat::Png ? "image/png" : "image/jpeg");
  }
  add(clip_url_path(), folder / kClipFileName, "video/webm");
  // Taken only after the last add(), since assigning to an entry could move its bytes. Returning
  // the library keeps the map's nodes, and so these addresses.
  for (const auto& [path, file] : library.files_) {
    library.spans_.emplace_back(reinterpret_cast<std::uintptr_t>(file.bytes.data()),
                                file.bytes.size());
  }
  // holds() searches by halves and needs this order.
  std::sort(library.spans_.begin(), library.spans_.end());
  return library;
}

bool MediaLibrary::holds(const char* data, std::size_t size) const {
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  // The last file that starts at or before the address.
  auto it = std::upper_bound(spans_.begin(), spans_.end(), address,
                             [](std::uintptr_t at, const auto& span) { return at < span.first; });
  if (it == spans_.begin()) return false;
  --it;
  const auto [first, length] = *it;
  // Subtracts rather than adds, so a huge size cannot wrap. With a file at 1000 of length 100,
  // data at 1060 passes with size 40 and fails with 41.
  return address - first <= length && size <= length - (address - first);
}

const MediaFile* MediaLibrary::find(std::string_view path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace nuvelta::server
