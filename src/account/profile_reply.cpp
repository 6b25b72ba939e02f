#include "account/profile_reply.h"

namespace nuvelta {

QString capped_profile_text(const QString& text) {
  if (text.size() <= kProfileTextMaxLength) return text;  // fewer units than the cap
  if (code_point_count(text) <= kProfileTextMaxLength) return text;
  return left_code_points(text, kProfileTextMaxLength - 1) + QStringLiteral("…");
}

QString avatar_initials(const QString& username) {
  if (username.isEmpty()) return QStringLiteral("?");
  return left_code_points(username, 2).toUpper();
}

ProfileReading read_profile_reply(const Json& reply) {
  ProfileReading reading;
  if (const Json* user = find_member(reply, "user"); user != nullptr && user->is_object()) {
    reading.user = *user;
  }
  const QString username = member_text(reading.user, "username", kNoProfileName);
  reading.initials = avatar_initials(username);
  reading.username = capped_profile_text(username);
  reading.balance = capped_profile_text(member_text(reading.user, "credits", QStringLiteral("0"))) +
                    QStringLiteral(" pkt");

  const Json* movies = find_member(reply, "my_movies");
  if (movies == nullptr || !movies->is_array()) return reading;
  reading.rows.reserve(movies->size());
  for (const Json& entry : *movies) {
    const Json* id = find_member(entry, "id");
    if (id != nullptr && !id->is_null()) reading.owned.insert(*id);
    reading.rows.push_back(
        {capped_profile_text(member_text(entry, "id", QString())),
         capped_profile_text(member_text(entry, "title", QStringLiteral("Brak tytułu"))),
         capped_profile_text(member_text(entry, "purchase_date", QString()))});
  }
  return reading;
}

}  // namespace nuvelta
