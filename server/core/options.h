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
// The longest user name or e-mail address a login takes (and so the demo
// account may have).
inline constexpr std::size_t kMaxLoginBytes = 320;
inline constexpr std::size_t kMaxEmailBytes = 320;

// Workers handle whole requests only (reading them is the connection loop's
// job), but some wait: for a database lock, a slow reader.
inline constexpr int kWorkersPerCore = 8;
inline constexpr int kMinWorkers = 32;
inline constexpr int kMaxWorkers = 1024;
// Password checks at a time: one per core by default, within these.
inline constexpr int kMinPasswordChecks = 1;
inline constexpr int kMaxPasswordChecks = 8;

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
  int threads = 0;          // 0: eight per core, 32 to 1024
  int password_checks = 0;  // at a time; 0: one per core, 1 to 8
  // Reverse proxies whose connections name their client in
  // X-Forwarded-For (numeric addresses, as given).
  std::vector<std::string> trusted_proxies;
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
