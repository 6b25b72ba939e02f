#pragma once

#include <QString>

#include <optional>

#include "service/json.h"

namespace nuvelta {

// Every text from the service is shown isolated from what stands around it,
// between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, so
// that its own direction marks cannot reorder the label it sits in: a
// right-to-left override in a balance would otherwise turn "500 pkt" into
// "tkp 005".
inline constexpr QChar kFirstStrongIsolate{u'\u2068'};
inline constexpr QChar kPopDirectionalIsolate{u'\u2069'};

// `text` isolated: each of its lines (direction marks end with a line) put
// between the two marks, its own isolates balanced, so that a stray U+2069
// in it cannot end the isolation early and one it leaves open cannot take in
// what follows.
QString isolated(const QString& text);

// The length of a shown text in characters (code points), the isolation
// marks not counted.
qsizetype shown_length(const QString& text);

// `text` cut to `max_length` characters as `shown_length` counts them, the
// last of them `tail` ("…"); isolates that the cut leaves open are closed
// before the tail. A text that fits comes back unchanged.
QString cut_shown(const QString& text, qsizetype max_length, const QString& tail);

// The text of a balance from the service: a number in decimal digits, a
// string as it is; anything else (null, true, an array, an object) is no
// balance.
std::optional<QString> balance_value_text(const Json* value);

// "{value} pkt", the value isolated.
QString points_label(const QString& value);

}  // namespace nuvelta
