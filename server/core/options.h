#pragma once

// The command line of nuvelta_server. The defaults below are the only place
// where the demo account's name, password and balance are defined; the
// server prints them at start.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/account_limits.h"
#include "core/connection_loop.h"

namespace nuvelta::server {

// The longest password a login takes.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;                          // 0: any free port, printed at start
  std::optional<std::filesystem::path> db;  // none: default_database_path()
  std::filesystem::path media_dir;          // posters/ and the clip
  std::string demo_user = "demo";
  std::string demo_email = "demo@nuvelta.test";
  std::string demo_password = "nuvelta123";
  // Where the demo password was read from; none: it was given or is the
  // default, and is printed at start. A password read from a file is not.
  std::optional<std::filesystem::path> demo_password_file;
  std::int64_t demo_credits = 500;
  bool members_only_catalogue = false;
  std::int64_t token_lifetime_seconds = std::int64_t{24} * 60 * 60;
  int threads = 0;          // 0: eight per core, at least 32
  int password_checks = 0;  // at a time; 0: half the cores, at least 1, at most 8
  // The deadlines and caps of the connections; `workers` comes from
  // `threads`, and `max_connections` is lowered to what the descriptor
  // limit allows.
  ConnectionLimits connections;
  // Logins, sessions and password resets.
  AccountLimits accounts;
};

struct ParsedOptions {
  std::optional<ServerOptions> options;  // none: exit with exit_code
  int exit_code = 0;
  std::string text;  // help or the error, for stdout or stderr
};

// `default_media_dir` is where the build put the generated media.
ParsedOptions parse_options(const std::vector<std::string>& arguments,
                            const std::filesystem::path& default_media_dir);

std::string usage(const std::filesystem::path& default_media_dir);

// $XDG_DATA_HOME/nuvelta/nuvelta_server.sqlite3, or the same under
// ~/.local/share; none when neither variable helps.
std::optional<std::filesystem::path> default_database_path(const char* xdg_data_home,
                                                           const char* home);

}  // namespace nuvelta::server
