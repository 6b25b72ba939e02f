#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/json.h"
#include "service/service_limits.h"

namespace nuvelta {

class ExchangeWait;
class Session;
struct HeldInputTally;

// How the client talks to the service.
struct ServiceOptions {
  std::string base_url;
  // Whether the API console is shown, and so whether lines are made for it.
  bool console = false;
  std::chrono::milliseconds connect_timeout = kApiConnectTimeout;
  std::chrono::milliseconds read_timeout = kApiReadTimeout;
  std::chrono::milliseconds total_timeout = kApiTotalTimeout;
  std::chrono::milliseconds wait_cursor_delay = kWaitCursorDelay;
};

// The one road to the service. `call` sends one request with the session's
// token and gives back the reply or nothing; while it waits for the answer
// the window keeps painting, and everything else that comes waits until the
// exchange has ended (ExchangeWait): work of the program asks for that
// through `hold`. It turns the service's media paths into addresses, and
// makes the API console's lines, which it hands on through `console_line`.
class ServiceGateway : public QObject {
  Q_OBJECT

 public:
  ServiceGateway(ServiceOptions options, const Session& session, QObject* parent = nullptr);
  ~ServiceGateway() override;

  std::optional<Json> call(std::string_view endpoint,
                           const std::optional<Json>& payload = std::nullopt);
  // True while an exchange is in progress and the window waits for it.
  bool in_progress() const;
  // While an exchange is in progress, keeps `work` until it has ended and
  // gives true (the caller then does nothing more); otherwise gives false.
  bool hold(std::function<void()> work);
  // Whether the wait cursor is up.
  bool wait_cursor_shown() const;
  // How many pieces of input wait to be delivered, and what became of the
  // input that came while the window waited.
  std::size_t held_input() const;
  const HeldInputTally& held_input_tally() const;

  std::optional<QString> media_url(const Json* path) const;

  // One line of the API console; nothing when the console is off.
  void log(const QString& text);
  void log(const std::string& text);

 signals:
  // A line for the console, cut to the size one entry may have.
  void console_line(const QString& entry);

 private:
  ServiceOptions options_;
  const Session& session_;
  // The worker and the local loop of exchanges.
  ExchangeWait* exchange_wait_ = nullptr;
};

}  // namespace nuvelta
