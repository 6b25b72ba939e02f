/*
 * Turns the service's JSON replies to a purchase and to a stream request into readings: an
 * outcome, the texts of a message box and, on success, the values to show or play. Both readers
 * first hand the reply to `read_failure`, which fills in the failure and returns true. They
 * dereference the optional only after it has returned false, so that call has to stay first.
 */
#include "title/action_replies.h"

#include "service/json_text.h"
#include "service/reply.h"
#include "service/shown_text.h"
#include "title/playback.h"

namespace nuvelta {

namespace {

// A reply that `is_success` refuses: no reply or an empty one, or any other.
template <typename Reading>
bool read_failure(const std::optional<Json>& reply, Reading& reading, const QString& box_title,
                  const QString& fallback) {
  if (is_success(reply)) return false;
  // The test for no reply comes first, since it guards the dereference after it.
  const bool no_reply = !reply || is_empty_value(*reply);
  reading.outcome = no_reply ? Reading::Outcome::NoReply : Reading::Outcome::Refused;
  reading.box_title = box_title;
  reading.box_text = failure_text(reply, fallback);
  return true;
}

}  // namespace

PurchaseReading read_purchase_reply(const std::optional<Json>& reply) {
  PurchaseReading reading;
  if (read_failure(reply, reading, QStringLiteral("Błąd zakupu"), QStringLiteral("Błąd zakupu"))) {
    return reading;
  }
  if (!is_empty_member(*reply, "already_owned")) {
    reading.outcome = PurchaseReading::Outcome::AlreadyOwned;
    reading.box_title = QStringLiteral("Informacja");
    reading.box_text = message_or(reply, QStringLiteral("Film już jest przypisany do konta."));
  } else {
    reading.outcome = PurchaseReading::Outcome::Bought;
    reading.box_title = QStringLiteral("Sukces");
    reading.box_text = message_or(reply, QStringLiteral("Zakup zakończony powodzeniem."));
  }
  // null, like anything else that is neither a number nor a string, is no
  // balance: the profile refresh then brings it.
  if (const std::optional<QString> balance =
          balance_value_text(find_member(*reply, "new_balance"))) {
    reading.balance_text = points_label(*balance);
  }
  return reading;
}

StreamReading read_stream_reply(const std::optional<Json>& reply) {
  StreamReading reading;
  if (read_failure(reply, reading, QStringLiteral("Brak dostępu"),
                   QStringLiteral("Błąd odtwarzania"))) {
    return reading;
  }
  // Static because `movie` below is a reference that may be bound to it; neither branch copies the
  // JSON.
  static const Json kNoMovie = Json::object();
  const Json* found = find_member(*reply, "movie");
  const Json& movie = (found != nullptr && found->is_object()) ? *found : kNoMovie;

  const Json* stream_url = find_member(movie, "stream_url");
  const std::optional<QString> address = stream_url != nullptr && stream_url->is_string()
                                             ? handed_on_address(json_text(*stream_url))
                                             : std::nullopt;
  // The title is read only after this, so a NoAddress reading leaves `title` empty.
  if (!address) {
    reading.outcome = StreamReading::Outcome::NoAddress;
    reading.box_title = QStringLiteral("Błąd");
    reading.box_text = kNoStreamAddressText;
    return reading;
  }
  reading.outcome = StreamReading::Outcome::Granted;
  reading.stream_url = *address;
  const Json* title = find_member(movie, "title");
  // A title sent as a number, such as 300, is a title too; a list, an object or null is not.
  const bool has_text = title != nullptr && (title->is_string() || title->is_number());
  reading.title = player_title(has_text ? json_text(*title) : QStringLiteral("Film"));
  return reading;
}

}  // namespace nuvelta
