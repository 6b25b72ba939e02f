#pragma once

// The service on the network: api.php over POST, and the generated posters
// and clip over GET. Our connection loop reads the requests; cpp-httplib
// parses, routes and writes the answers.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "core/connection_loop.h"
#include "core/media_library.h"
#include "core/options.h"

namespace nuvelta::server {

// Where a request is answered, by its request line: a login (which queues
// for a password check) by workers of its own; the operations that only
// read (and a catalogue page, whose answer waits for its views without
// holding the loop), and the files, by the loop that read the request; the
// others (which write, and wait for the database's writer) by the workers.
// The request line is read as the answer reads it (its path and query
// percent-decoded, the first of a repeated name), so that nothing that may
// wait is ever answered on a loop.
Lane request_lane(std::string_view request_line, const MediaLibrary& media);

class HttpService {
 public:
  // Opens (and if new, creates and seeds) the database, creates the demo
  // account if missing, loads the media and binds the port. Notes about
  // these go to `log`. Throws when any of it fails.
  HttpService(const ServerOptions& options, const std::filesystem::path& database,
              std::ostream& log);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  int port() const;
  // "http://127.0.0.1:8080/api.php"
  std::string api_url() const;

  // Serves until stop(); false when the server could not run.
  bool run();
  // Safe from any thread, also before run().
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace nuvelta::server
