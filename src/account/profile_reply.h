#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "account/purchase_rows.h"
#include "service/json.h"
#include "service/json_text.h"

namespace nuvelta {

// The name shown while no profile names the user.
inline const QString kNoProfileName = QStringLiteral("Brak danych");

// What a successful `profile` reply says, read for the profile tab. The
// name, the initials and the balance from the service are isolated
// (`isolated`); the defaults are not; the table's rows are isolated where
// they are shown. A
// `credits` that is neither a number nor a string is no balance: the empty
// text.
struct ProfileReading {
  // The member `user`, or an empty record when it is absent (the client then
  // counts as logged out).
  Json user = Json::object();
  QString username;  // the text of the user's `username`, or "Brak danych"
  QString balance;   // "{credits} pkt", with 0 when `credits` is absent
  QString initials;  // of `username`
  // Whether `my_movies` is a list; a reply whose list was taken entry by
  // entry while it was read (PurchaseListReader) has its rows there.
  bool has_purchase_list = false;
  // The ids of the entries of `my_movies` that have one that is not null.
  IdSet owned;
  // One row for each entry of `my_movies`, in the reply's order; none when
  // the member is no list. An entry that is not an object has none of the
  // members and gives a row of defaults.
  PurchaseRows rows;
};

// Reads a reply that has passed the success test. Never throws; texts from
// the service that would be absurdly long for a label or a cell are cut to
// kProfileTextMaxLength code points. A reply whose `user` is there but is no
// object (a string, a list, null) is a failed fetch: nothing.
std::optional<ProfileReading> read_profile_reply(const Json& reply);

// The avatar's text: the first two code points of the name, upper-cased by
// the full Unicode mapping (so "ß" gives "SS"); "?" for the empty name.
QString avatar_initials(const QString& username);

// How much of a service text a label or a cell of the profile tab shows; a
// longer one is cut and ends in "…".
inline constexpr qsizetype kProfileTextMaxLength = 300;
QString capped_profile_text(const QString& text);

}  // namespace nuvelta
