#include "service/service_gateway.h"

#include "service/api_client.h"
#include "service/exchange_wait.h"
#include "service/media_url.h"
#include "service/session.h"

namespace nuvelta {

ServiceGateway::ServiceGateway(ServiceOptions options, const Session& session, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      session_(session),
      exchange_wait_(new ExchangeWait(options_.wait_cursor_delay, this)) {}

ServiceGateway::~ServiceGateway() = default;

std::optional<Json> ServiceGateway::call(std::string_view endpoint,
                                         const std::optional<Json>& payload) {
  const LogLine to_console = [this](const std::string& line) { log(line); };
  if (exchange_wait_->in_progress()) {
    // Whatever could ask for one waits while an exchange runs; should
    // anything still ask, it is refused rather than run beside it.
    to_console("BŁĄD: wymiana z API już trwa; [" + std::string(endpoint) + "] nie wysłano\n");
    return std::nullopt;
  }
  ApiSettings settings;
  settings.base_url = options_.base_url;
  settings.limits.connect_timeout = options_.connect_timeout;
  settings.limits.read_timeout = options_.read_timeout;
  settings.limits.total_timeout = options_.total_timeout;
  settings.limits.redirects = RedirectPolicy::SameOrigin;
  const std::optional<HttpRequest> request =
      prepare_exchange(endpoint, payload, session_.token(), settings, to_console);
  if (!request) return std::nullopt;
  // The window keeps painting while the reply is on its way.
  const HttpResult result = exchange_wait_->transfer(*request, settings.limits);
  return finish_exchange(result, to_console);
}

bool ServiceGateway::in_progress() const {
  return exchange_wait_->in_progress();
}

bool ServiceGateway::hold(std::function<void()> work) {
  return exchange_wait_->hold(std::move(work));
}

bool ServiceGateway::wait_cursor_shown() const {
  return exchange_wait_->cursor_shown();
}

std::size_t ServiceGateway::held_input() const {
  return exchange_wait_->held_input();
}

const HeldInputTally& ServiceGateway::held_input_tally() const {
  return exchange_wait_->input_tally();
}

std::optional<QString> ServiceGateway::media_url(const Json* path) const {
  return build_media_url(path, options_.base_url);
}

void ServiceGateway::log(const std::string& text) {
  if (!options_.console) return;
  emit console_line(QString::fromStdString(console_entry(text)));
}

void ServiceGateway::log(const QString& text) {
  if (!options_.console) return;
  if (text.size() <= static_cast<qsizetype>(kConsoleEntryBytes / 3)) {
    emit console_line(text);  // fits whatever its characters
  } else {
    emit console_line(QString::fromStdString(console_entry(text.toStdString())));
  }
}

}  // namespace nuvelta
