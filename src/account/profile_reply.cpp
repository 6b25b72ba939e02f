/*
 * Turns a parsed `profile` reply into the texts, user record and purchase rows of the profile tab.
 * The name is capped before it is isolated, so the cut cannot take away a closing mark.
 * PurchaseListReader, which reads `my_movies` here, calls back into capped_profile_text for its
 * cells.
 */
#include "account/profile_reply.h"

#include "service/shown_text.h"

namespace nuvelta {

QString capped_profile_text(const QString& text) {
  if (text.size() <= kProfileTextMaxLength) return text;  // fewer units than the cap
  if (code_point_count(text) <= kProfileTextMaxLength) return text;
  // One code point is given up for the ellipsis: 301 become 299 and "…", 300 in all.
  return left_code_points(text, kProfileTextMaxLength - 1) + QStringLiteral("…");
}

QString avatar_initials(const QString& username) {
  if (username.isEmpty()) return QStringLiteral("?");
  return left_code_points(username, 2).toUpper();
}

std::optional<ProfileReading> read_profile_reply(const Json& reply) {
  ProfileReading reading;
  if (const Json* user = find_member(reply, "user"); user != nullptr) {
    if (!user->is_object()) return std::nullopt;
    reading.user = *user;
  }
  const Json* name = find_member(reading.user, "username");
  const QString username = name != nullptr ? json_text(*name) : kNoProfileName;
  const QString initials = avatar_initials(username);
  // Without a name, the default gives "BR", not isolated; an empty name gives "?".
  reading.initials = name != nullptr && !username.isEmpty() ? isolated(initials) : initials;
  reading.username = name != nullptr ? isolated(capped_profile_text(username)) : kNoProfileName;
  reading.balance = balance_label(find_member(reading.user, "credits"));

  const Json* movies = find_member(reply, "my_movies");
  if (movies == nullptr || !movies->is_array()) return reading;
  reading.has_purchase_list = true;
  PurchaseListReader list;
  for (const Json& entry : *movies) list.take(entry);
  reading.rows = std::move(list.rows);
  reading.owned = std::move(list.owned);
  return reading;
}

}  // namespace nuvelta
