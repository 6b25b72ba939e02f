#pragma once

// The demo catalogue a new database starts with, and the poster that goes
// with each title. Both the service (seeding, serving posters) and the media
// generator (drawing them) read it from here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvelta::server {

struct SeedTitle {
  std::int64_t id;
  std::string_view title;
  std::string_view genre;
  std::string_view description;
  std::int64_t cost;  // points; 0 means free to watch
  std::int64_t plays;
  std::int64_t views;
};

enum class ImageFormat { Jpeg, Png };

struct PosterFile {
  std::string file_name;  // under posters/, e.g. "12.jpg"
  ImageFormat format;
  int width;
  int height;
  bool absolute;  // replies give it as an absolute URL on this server
};

std::span<const SeedTitle> seed_catalogue();

// The poster of a seeded title, or nothing for the one title without one.
std::optional<PosterFile> poster_for(std::int64_t id);

// "posters/12.jpg": the poster's path relative to the folder of api.php.
std::string poster_path(const PosterFile& poster);

// File name of the clip that stream hands out for every title.
inline constexpr std::string_view kClipFileName = "clip.webm";

}  // namespace nuvelta::server
