/*
 * Reads the outcome and the message out of a service reply that may be absent.
 */
#include "service/reply.h"

#include "service/json_text.h"

namespace nuvelta {

bool is_success(const std::optional<Json>& reply) {
  if (!reply || is_empty_value(*reply)) return false;
  const Json* status = find_member(*reply, "status");
  return status != nullptr && status->is_string() && status->get_ref<const std::string&>() == "ok";
}

QString failure_text(const std::optional<Json>& reply, const QString& fallback) {
  // An empty reply is caught here, as message_or would give the fallback for it.
  if (!reply || is_empty_value(*reply)) return kNoReplyText;
  return message_or(reply, fallback);
}

QString message_or(const std::optional<Json>& reply, const QString& fallback) {
  if (!reply) return fallback;
  const Json* message = find_member(*reply, "message");
  if (message == nullptr || message->is_null()) return fallback;
  // A message of "" is kept; only an absent or null one gives way to the fallback.
  return json_text(*message);
}

}  // namespace nuvelta
