/*
 * Turns the command line into a ServerOptions, or into a text and a number when there is nothing
 * to run with. parse_options() walks the arguments from left to right, looks each one up in a
 * table of flags and lets that flag's setter check the value and store it in one local options
 * object. The first bad argument ends the walk through failure(), and the half-filled object is
 * dropped. usage() writes the help by hand, apart from that table, so a new flag has to be added
 * in both places. default_database_path() stands alone and works only from the two values it is
 * given.
 */
#include "core/options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <string_view>

namespace nuvelta::server {

namespace {

// Takes the whole text as one decimal number within min and max, both included, and leaves `out`
// alone on failure. from_chars skips no spaces and accepts no plus sign, so " 80" and "+80" are
// refused, and so is an empty text. A number too large for the type is reported as an error rather
// than wrapped.
template <typename Number>
bool parse_number(std::string_view text, Number min, Number max, Number& out) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that does not fit: "80x" gives 80 with `end`
  // at the x. Comparing `end` with the end of the text is what refuses it.
  if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

// A duration in whole milliseconds, 1 ms to an hour.
bool parse_ms(std::string_view text, std::chrono::milliseconds& out) {
  std::int64_t ms = 0;
  if (!parse_number<std::int64_t>(text, 1, 60 * 60 * 1000, ms)) return false;
  out = std::chrono::milliseconds(ms);
  return true;
}

// Carries no options, like the answer to --help, but the number 2 where that one has 0, so the two
// can be told apart.
ParsedOptions failure(const std::string& message) {
  return ParsedOptions{std::nullopt, 2,
                       "nuvelta_server: " + message + "\nTry 'nuvelta_server --help'.\n"};
}

}  // namespace

std::string usage(const std::filesystem::path& default_media_dir) {
  // The defaults shown in the help are read from a fresh object, so a changed default shows up
  // here by itself. Only the media folder comes from the caller.
  const ServerOptions defaults;
  std::string text;
  text += "Usage: nuvelta_server [OPTION]...\n";
  text += "The Nuvelta service: api.php, posters and the demo clip over HTTP.\n\n";
  text += "  --host ADDRESS           address to listen on (" + defaults.host + ")\n";
  text += "  --port N                 port, 0 for any free one (" + std::to_string(defaults.port) +
          ")\n";
  text +=
      "  --db FILE                database file ($XDG_DATA_HOME/nuvelta/nuvelta_server.sqlite3)\n";
  text += "  --media DIR              generated posters and clip (" + default_media_dir.string() +
          ")\n";
  text += "  --demo-user NAME         demo account's name (" + defaults.demo_user + ")\n";
  text += "  --demo-email ADDRESS     demo account's e-mail (" + defaults.demo_email + ")\n";
  text += "  --demo-password TEXT     demo account's password (" + defaults.demo_password + ")\n";
  text += "  --demo-password-file FILE  read the demo password from the file's first line\n";
  text += "  --demo-credits N         demo account's starting balance in points (" +
          std::to_string(defaults.demo_credits) + ")\n";
  text += "  --members-only-catalogue refuse the catalogue to guests\n";
  text += "  --token-ttl SECONDS      lifetime of a login (" +
          std::to_string(defaults.token_lifetime_seconds) + ")\n";
  text += "  --threads N              worker threads (eight per core, " +
          std::to_string(kMinWorkers) + " to " + std::to_string(kMaxWorkers) + ")\n";
  text += "  --password-checks N      password checks at a time (one per core, " +
          std::to_string(kMinPasswordChecks) + " to " + std::to_string(kMaxPasswordChecks) +
          ")\n";
  text += "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For names the client\n"
          "                           (repeatable; none by default)\n";
  const ConnectionLimits& c = defaults.connections;
  const AccountLimits& a = defaults.accounts;
  // Pads the flag to 30 columns after the two-space indent: "--write-stall-ms N" has 18 characters
  // and gets 12 spaces. A flag of 30 or more gets a single space; without that test the unsigned
  // subtraction would wrap to a huge count.
  const auto line = [](std::string_view flag, std::string_view what, std::int64_t value) {
    std::string out = "  ";
    out += flag;
    out += std::string(flag.size() < 30 ? 30 - flag.size() : 1, ' ');
    out += what;
    out += " (" + std::to_string(value) + ")\n";
    return out;
  };
  text += "\nConnections:\n";
  text +=
      line("--request-deadline-ms N", "a request arrives within this", c.request_deadline.count());
  text += line("--keep-alive-idle-ms N", "a kept-alive connection waits this",
               c.keep_alive_idle.count());
  text += line("--keep-alive-requests N", "requests on one connection", c.keep_alive_requests);
  text += "  --loops N                connection loop threads (one per " +
          std::to_string(kCoresPerLoop) + " cores, 1 to " + std::to_string(kMaxLoops) + ")\n";
  text += line("--max-connections N", "open connections (fewer if descriptors are few)",
               static_cast<std::int64_t>(c.max_connections));
  text += line("--connections-per-address N", "from one address (IPv6: its /64)",
               static_cast<std::int64_t>(c.connections_per_address));
  text += line("--write-stall-ms N", "a client taking nothing so long is dropped",
               c.write_stall.count());
  text += line("--send-buffer-bytes N", "answer bytes held per client (0: system's)",
               c.send_buffer_bytes);
  text += "\nLogins, sessions and password resets:\n";
  text += line("--login-attempts N", "failures of an account from an address, then waits",
               a.failures_per_address);
  text += line("--account-login-ceiling N", "failures of an account, then its logins slow",
               a.account_failure_ceiling);
  text += line("--address-login-ceiling N", "failures from an address, then its logins slow",
               a.address_failure_ceiling);
  text += line("--login-slowdown-ms N", "how long a slowed login waits", a.slowdown.count());
  text +=
      line("--account-password-checks N", "checks of one account at a time", a.checks_per_account);
  text += line("--login-wait-ms N", "a login waits this long for a check", a.login_wait.count());
  text += line("--account-logins-per-minute N", "successful logins of one account",
               a.logins_per_minute);
  text += line("--sessions-per-account N", "live sessions; a new one ends the oldest",
               a.sessions_per_account);
  text += line("--reset-lifetime SECONDS", "password-reset requests are kept this long",
               a.reset_lifetime.count());
  text += line("--max-password-resets N", "password-reset requests kept", a.max_password_resets);
  text += "\n";
  text += "  --help                   show this text\n";
  text +=
      "\nThe demo account is created when no account has its name; an existing one\n"
      "keeps its password and balance.\n";
  return text;
}

// An option given twice keeps its last value, because each setter overwrites the field;
// --trusted-proxy is the exception and adds to a list. --demo-password and --demo-password-file
// write the same password, so the later of the two wins.
ParsedOptions parse_options(const std::vector<std::string>& arguments,
                            const std::filesystem::path& default_media_dir) {
  ServerOptions options;
  // Set before the walk, so that --media can replace it.
  options.media_dir = default_media_dir;

  using Setter = std::function<bool(std::string_view)>;
  // One row of the table. An empty std::function tests as false, which is how the loop below tells
  // a switch from an option that needs a value.
  struct Flag {
    std::string_view name;
    Setter set;  // empty for switches
  };
  // The setters hold `options` by reference, so they may run only until it is moved out at the
  // end. Each returns false for a bad value. Several store the value before testing it, which does
  // no harm because a false return discards the whole object.
  const Flag flags[] = {
      {"--host",
       [&](std::string_view v) {
         options.host = std::string(v);
         return !v.empty();
       }},
      {"--port", [&](std::string_view v) { return parse_number(v, 0, 65535, options.port); }},
      {"--db",
       [&](std::string_view v) {
         options.db = std::filesystem::path(std::string(v));
         return !v.empty();
       }},
      {"--media",
       [&](std::string_view v) {
         options.media_dir = std::filesystem::path(std::string(v));
         return !v.empty();
       }},
      {"--demo-user",
       [&](std::string_view v) {
         // As long as a login takes.
         options.demo_user = std::string(v);
         // size() counts bytes, not letters: in UTF-8 a letter such as "ł" takes two of them.
         return !v.empty() && v.size() <= kMaxLoginBytes;
       }},
      {"--demo-email",
       [&](std::string_view v) {
         options.demo_email = std::string(v);
         return !v.empty() && v.size() <= kMaxEmailBytes;
       }},
      {"--demo-password",
       [&](std::string_view v) {
         options.demo_password = std::string(v);
         // Longer passwords are refused at login.
         return !v.empty() && v.size() <= kMaxPasswordBytes;
       }},
      {"--demo-password-file",
       [&](std::string_view v) {
         // The first line of the file: a password that is not written on the
         // command line, where every local user could read it.
         const std::filesystem::path file{std::string(v)};
         std::ifstream in(file, std::ios::binary);
         std::string line;
         // getline also fails on an empty file, so that is refused along with a file that cannot
         // be opened.
         if (v.empty() || !in || !std::getline(in, line)) return false;
         // getline drops only the line feed. In a file with CRLF line ends the carriage return
         // would stay behind and become part of the password.
         if (!line.empty() && line.back() == '\r') line.pop_back();
         options.demo_password = line;
         options.demo_password_file = file;
         return !line.empty() && line.size() <= kMaxPasswordBytes;
       }},
      {"--demo-credits",
       [&](std::string_view v) {
         // Half of the type's maximum, so that a starting balance can grow by as much again before
         // it would overflow.
         return parse_number<std::int64_t>(v, 0, std::numeric_limits<std::int64_t>::max() / 2,
                                           options.demo_credits);
       }},
      {"--token-ttl",
       [&](std::string_view v) {
         // A lifetime of 0 would issue tokens that never work.
         return parse_number<std::int64_t>(v, 1, std::int64_t{10} * 365 * 24 * 60 * 60,
                                           options.token_lifetime_seconds);
       }},
      {"--threads",
       [&](std::string_view v) {
         // The number type is deduced here from both limits and the field, so all three must have
         // the same type.
         return parse_number(v, kMinWorkers, kMaxWorkers, options.threads);
       }},
      {"--password-checks",
       [&](std::string_view v) {
         return parse_number(v, kMinPasswordChecks, kMaxPasswordChecks, options.password_checks);
       }},
      {"--trusted-proxy",
       [&](std::string_view v) {
         // A numeric address, IPv4 or IPv6.
         const std::string text(v);
         // The larger of the two address types: IPv4 fills 4 of its 16 bytes and IPv6 all of them.
         // The result is thrown away, as only the check matters, and the text is kept as it was
         // given.
         in6_addr address{};
         if (inet_pton(AF_INET, text.c_str(), &address) != 1 &&
             inet_pton(AF_INET6, text.c_str(), &address) != 1) {
           return false;
         }
         options.trusted_proxies.push_back(text);
         return true;
       }},
      {"--request-deadline-ms",
       [&](std::string_view v) { return parse_ms(v, options.connections.request_deadline); }},
      {"--keep-alive-idle-ms",
       [&](std::string_view v) { return parse_ms(v, options.connections.keep_alive_idle); }},
      {"--keep-alive-requests",
       [&](std::string_view v) {
         return parse_number(v, 1, 1'000'000, options.connections.keep_alive_requests);
       }},
      {"--loops",
       [&](std::string_view v) {
         // The type is spelled out because the literal 1 is an int and would clash with the
         // field's type in deduction.
         return parse_number<std::size_t>(v, 1, kMaxLoops, options.connections.loops);
       }},
      {"--max-connections",
       [&](std::string_view v) {
         return parse_number<std::size_t>(v, 1, 1'000'000, options.connections.max_connections);
       }},
      {"--connections-per-address",
       [&](std::string_view v) {
         return parse_number<std::size_t>(v, 1, 1'000'000,
                                          options.connections.connections_per_address);
       }},
      {"--write-stall-ms",
       [&](std::string_view v) { return parse_ms(v, options.connections.write_stall); }},
      {"--send-buffer-bytes",
       [&](std::string_view v) {
         // From 0, which leaves the size to the system, up to 64 MiB (67,108,864 bytes).
         return parse_number(v, 0, 64 << 20, options.connections.send_buffer_bytes);
       }},
      {"--login-attempts",
       [&](std::string_view v) {
         return parse_number(v, 1, 1'000'000, options.accounts.failures_per_address);
       }},
      {"--account-login-ceiling",
       [&](std::string_view v) {
         return parse_number(v, 1, 1'000'000, options.accounts.account_failure_ceiling);
       }},
      {"--address-login-ceiling",
       [&](std::string_view v) {
         return parse_number(v, 1, 1'000'000, options.accounts.address_failure_ceiling);
       }},
      {"--login-slowdown-ms",
       [&](std::string_view v) {
         std::int64_t ms = 0;
         // Not parse_ms(), which starts at 1: here 0 is allowed and turns the wait off. The most
         // is a minute.
         if (!parse_number<std::int64_t>(v, 0, 60'000, ms)) return false;
         options.accounts.slowdown = std::chrono::milliseconds(ms);
         return true;
       }},
      {"--account-password-checks",
       [&](std::string_view v) {
         return parse_number(v, 1, 1024, options.accounts.checks_per_account);
       }},
      {"--login-wait-ms",
       [&](std::string_view v) {
         std::int64_t ms = 0;
         // At least 1 ms and at most ten minutes, a tighter limit than the hour parse_ms() allows.
         if (!parse_number<std::int64_t>(v, 1, 600'000, ms)) return false;
         options.accounts.login_wait = std::chrono::milliseconds(ms);
         return true;
       }},
      {"--account-logins-per-minute",
       [&](std::string_view v) {
         return parse_number(v, 1, 1'000'000, options.accounts.logins_per_minute);
       }},
      {"--sessions-per-account",
       [&](std::string_view v) {
         return parse_number(v, 1, 1'000'000, options.accounts.sessions_per_account);
       }},
      {"--reset-lifetime",
       [&](std::string_view v) {
         std::int64_t seconds = 0;
         // At most 365 days, which is 31,536,000 seconds.
         if (!parse_number<std::int64_t>(v, 1, std::int64_t{365} * 24 * 60 * 60, seconds)) {
           return false;
         }
         options.accounts.reset_lifetime = std::chrono::seconds(seconds);
         return true;
       }},
      {"--max-password-resets",
       [&](std::string_view v) {
         return parse_number<std::int64_t>(v, 1, 100'000'000, options.accounts.max_password_resets);
       }},
      {"--members-only-catalogue", {}},
      {"--help", {}},
  };

  // Accepts both "--port 80" and "--port=80". The index also moves inside the body, when a value
  // is taken from the next argument.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // An optional rather than an empty text, so that "--host=" (a value that is empty) differs
    // from "--host" (no value yet).
    std::optional<std::string_view> inline_value;
    // Splits at the first equals sign only, so a value may contain more of them:
    // "--demo-password=a=b" gives "a=b". The value is cut out before the name is shortened, since
    // both come from the same view.
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      inline_value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
    }
    const Flag* flag = nullptr;
    for (const Flag& candidate : flags) {
      // Names must match in full; shortened forms are not recognised.
      if (candidate.name == argument) flag = &candidate;
    }
    if (flag == nullptr) return failure("unknown option '" + arguments[i] + "'");
    if (!flag->set) {
      if (inline_value) return failure("option '" + std::string(argument) + "' takes no value");
      // Ends the walk at once: arguments after --help are not looked at, while a bad one before it
      // has already been reported.
      if (argument == "--help") return ParsedOptions{std::nullopt, 0, usage(default_media_dir)};
      // Reached by any switch other than --help, so a further switch in the table needs its own
      // test here.
      options.members_only_catalogue = true;
      continue;
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < arguments.size()) {
      // Takes the next argument whatever it looks like, even one that starts with dashes, and
      // steps over it so that it is not read as an option.
      value = arguments[++i];
    } else {
      return failure("option '" + std::string(argument) + "' needs a value");
    }
    if (!flag->set(value)) {
      return failure("invalid value '" + std::string(value) + "' for " + std::string(argument));
    }
  }
  return ParsedOptions{std::move(options), 0, {}};
}

// For example, with no XDG_DATA_HOME and a HOME of /home/u the result is
// /home/u/.local/share/nuvelta/nuvelta_server.sqlite3. Nothing is created or checked on disk.
std::optional<std::filesystem::path> default_database_path(const char* xdg_data_home,
                                                           const char* home) {
  std::filesystem::path base;
  // The null test must come first, as a path cannot be built from a null pointer. An empty or
  // relative value is passed over in favour of HOME.
  if (xdg_data_home != nullptr && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    // With neither folder known there is no default, and the caller has to deal with that.
    return std::nullopt;
  }
  return base / "nuvelta" / "nuvelta_server.sqlite3";
}

}  // namespace nuvelta::server
