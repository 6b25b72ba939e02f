#pragma once

#include <QString>

#include <optional>

#include "service/json.h"

namespace nuvelta {

// What the purchase of a title comes to, read from the `purchase` reply.
// Readings never throw, whatever JSON value the reply is.
struct PurchaseReading {
  enum class Outcome {
    AlreadyOwned,  // accepted; the title was already the user's
    Bought,        // accepted
    Refused,       // a reply whose `status` is not "ok", or one that is no object
    NoReply        // no reply, or an empty one
  };
  Outcome outcome = Outcome::NoReply;
  // The box shown first: information for an accepted purchase, an error
  // otherwise. The text is the reply's `message` whenever it has one, also
  // when it is "".
  QString box_title;
  QString box_text;
  // "{new_balance} pkt", the value isolated, when an accepted reply has a
  // `new_balance` that is a number or a string.
  std::optional<QString> balance_text;

  bool accepted() const { return outcome == Outcome::AlreadyOwned || outcome == Outcome::Bought; }
};

PurchaseReading read_purchase_reply(const std::optional<Json>& reply);

// The text of the "Błąd" box of a granted stream that has no address that can
// be played.
inline const QString kNoStreamAddressText = QStringLiteral("API nie zwróciło adresu streamu.");

// What the `stream` reply grants.
struct StreamReading {
  enum class Outcome {
    Granted,    // `stream_url` is a stream address
    NoAddress,  // accepted, but without an address that can be handed on
    Refused,    // a reply whose `status` is not "ok", or one that is no object
    NoReply     // no reply, or an empty one
  };
  Outcome outcome = Outcome::NoReply;
  // The error box of every outcome but Granted.
  QString box_title;
  QString box_text;
  // Of a granted stream: the address as the service sent it, its host in
  // ASCII (`handed_on_address`), and the title for the player ("Film" when
  // the reply's movie has none), as `player_title` makes it.
  QString stream_url;
  QString title;
};

// The reply's `movie` is read as an empty object when it is absent or no
// object. A `stream_url` that is not a string, is empty, or is no stream
// address (see `is_stream_address`) gives NoAddress. A `title` that is a
// string or a number is used in its text form; any other value, or none,
// gives "Film".
StreamReading read_stream_reply(const std::optional<Json>& reply);

}  // namespace nuvelta
