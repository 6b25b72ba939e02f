#pragma once

// The files the service hands out over GET: the posters of the demo
// catalogue and the clip. They are read into memory at start, and a request
// can reach nothing but these, looked up by exact path, so no path a client
// sends ever reaches the file system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvelta::server {

struct MediaFile {
  std::string bytes;
  std::string content_type;
};

class MediaLibrary {
 public:
  // Reads the known files from `folder` (posters/ and the clip). Files that
  // are not there are left out and listed by missing().
  static MediaLibrary load(const std::filesystem::path& folder);

  // `path` as in the URL without its leading slash: "posters/12.jpg".
  const MediaFile* find(std::string_view path) const;

  // Whether [data, data + size) lies inside one of the files' bytes, which
  // stay put and unchanged for as long as the library lives (so answers
  // may send them without copying).
  bool holds(const char* data, std::size_t size) const;

  const std::vector<std::string>& missing() const { return missing_; }
  std::size_t size() const { return files_.size(); }

 private:
  std::map<std::string, MediaFile, std::less<>> files_;
  // Where each file's bytes lie (they stay put when the library moves), by
  // their first byte: every answer's piece is looked up here.
  std::vector<std::pair<std::uintptr_t, std::size_t>> spans_;
  std::vector<std::string> missing_;
};

// Where the clip is served, relative to the server's root.
std::string clip_url_path();

}  // namespace nuvelta::server
