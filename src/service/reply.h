#pragma once

#include <QString>

#include <optional>

#include "service/json.h"

namespace nuvelta {

inline const QString kNoReplyText = QStringLiteral("Brak odpowiedzi z API");

// A reply is a success when it is present, not empty, an object, and its
// `status` is exactly "ok".
bool is_success(const std::optional<Json>& reply);

// The text of the error box for a failed reply: its `message` when the reply
// is present and not empty, `fallback` when such a reply has no `message`,
// and "Brak odpowiedzi z API" when there is no reply or an empty one.
QString failure_text(const std::optional<Json>& reply, const QString& fallback);

// The reply's `message`, or `fallback` when it has none (or it is null).
QString message_or(const std::optional<Json>& reply, const QString& fallback);

}  // namespace nuvelta
