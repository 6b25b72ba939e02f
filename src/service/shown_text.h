#pragma once

#include <QString>

#include <functional>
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

// `text` without the characters that steer the direction of what follows
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
QString without_bidi_controls(const QString& text);

// `text` cut to `max_length` characters (code points) in its middle: its
// first and last characters kept around "…". A text that fits comes back
// unchanged.
QString cut_middle(const QString& text, qsizetype max_length);

// The width of a text as a label draws it.
using TextWidth = std::function<qreal(const QString&)>;

// `text`, which ends in `tail`, fitted into `width` pixels as `measure`
// gives them: whole when it fits; otherwise the middle of what stands before
// the tail gives way to "…", as much of its start and end kept as fits (at
// least its first and last character), and the tail is always whole. Isolation
// marks around what stands before the tail stay around what is left of it.
// A text that does not end in `tail` is fitted the same way as a whole.
QString cut_middle_to_width(const QString& text, const QString& tail, qreal width,
                            const TextWidth& measure);

// The text of a balance from the service: a number in decimal digits, a
// string as it is but without direction controls; anything else (null, true,
// an array, an object) is no balance.
std::optional<QString> balance_value_text(const Json* value);

// The longest balance shown, in characters; a longer one is cut in its
// middle.
inline constexpr qsizetype kBalanceMaxLength = 300;

// "{value} pkt", the value isolated and cut in its middle to
// kBalanceMaxLength characters.
QString points_label(const QString& value);

// A user record's `credits` (or nullptr when it has none) as the labels show
// it: "0 pkt" when absent, the `points_label` of its value, or nothing (the
// empty text) when it is no balance.
QString balance_label(const Json* credits);

}  // namespace nuvelta
