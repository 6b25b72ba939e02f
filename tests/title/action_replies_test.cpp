/*
 * Checks how replies to a purchase and to a request for a stream are read into an outcome and the
 * texts to show. Each of the two readers has a table of cases that pairs a reply, written as JSON
 * text, with the expected reading, and one parameterised test that goes through it. A last test
 * feeds both readers values of unfitting types and asks only that nothing is thrown. Both tables
 * rest on the same distinctions: a reply that is absent or empty, one that is refused, and one
 * whose status is "ok".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fsi_pdi.h"
#include "support/printers.h"
#include "title/action_replies.h"

namespace nuvelta {
namespace {

// A reply as JSON text, or nullptr for no reply at all.
std::optional<Json> reply_of(const char* text) {
  // No reply at all differs from the JSON text "null", which yields a value; the tables hold a row
  // for each, and both must read as NoReply.
  if (text == nullptr) return std::nullopt;
  return Json::parse(text);
}

using Purchase = PurchaseReading::Outcome;

// One row of the purchase table. `title` and `text` are compared exactly, while `balance` is
// written with "<" and ">" for the isolating marks.
struct PurchaseCase {
  const char* reply;
  Purchase outcome;
  const char* title;
  const char* text;
  const char* balance;  // nullptr: the balance is left to the profile
};

class PurchaseReplyTest : public ::testing::TestWithParam<PurchaseCase> {};

// Every row checks all parts of the reading, so a refusal must also show that it carries no
// balance.
TEST_P(PurchaseReplyTest, GivesTheBoxAndTheBalance) {
  const PurchaseCase& expected = GetParam();
  const PurchaseReading reading = read_purchase_reply(reply_of(expected.reply));
  // Added to each failure message to tell the rows apart; a null pointer must not be streamed as
  // text, hence the substitute.
  const char* shown = expected.reply != nullptr ? expected.reply : "(no reply)";
  EXPECT_EQ(reading.outcome, expected.outcome) << shown;
  EXPECT_EQ(reading.box_title, QString::fromUtf8(expected.title)) << shown;
  EXPECT_EQ(reading.box_text, QString::fromUtf8(expected.text)) << shown;
  // An absent balance is not the same as a balance of zero: a `new_balance` of 0 must give the
  // text "<0> pkt", and a null one no text at all.
  if (expected.balance == nullptr) {
    EXPECT_FALSE(reading.balance_text.has_value()) << shown;
  } else {
    EXPECT_EQ(reading.balance_text, with_isolates(expected.balance)) << shown;
  }
  // A film that the account already holds counts as accepted just as a new purchase does; the
  // other outcomes do not.
  EXPECT_EQ(reading.accepted(),
            expected.outcome == Purchase::Bought || expected.outcome == Purchase::AlreadyOwned);
}

// Shared by both tables: the text is the same for a purchase and a stream, only the box's title
// differs.
constexpr const char* kNoReply = "Brak odpowiedzi z API";

INSTANTIATE_TEST_SUITE_P(
    Replies, PurchaseReplyTest,
    ::testing::Values(
        PurchaseCase{nullptr, Purchase::NoReply, "Błąd zakupu", kNoReply, nullptr},
        PurchaseCase{R"({})", Purchase::NoReply, "Błąd zakupu", kNoReply, nullptr},
        PurchaseCase{R"([])", Purchase::NoReply, "Błąd zakupu", kNoReply, nullptr},
        PurchaseCase{R"(null)", Purchase::NoReply, "Błąd zakupu", kNoReply, nullptr},
        PurchaseCase{R"({"status": "error", "message": "Za mało punktów", "new_balance": 5})",
                     Purchase::Refused, "Błąd zakupu", "Za mało punktów", nullptr},
        PurchaseCase{R"({"status": "error"})", Purchase::Refused, "Błąd zakupu", "Błąd zakupu",
                     nullptr},
        PurchaseCase{R"({"status": "error", "message": ""})", Purchase::Refused, "Błąd zakupu", "",
                     nullptr},
        PurchaseCase{R"({"status": "OK", "new_balance": 5})", Purchase::Refused, "Błąd zakupu",
                     "Błąd zakupu", nullptr},
        PurchaseCase{R"([{"status": "ok"}])", Purchase::Refused, "Błąd zakupu", "Błąd zakupu",
                     nullptr},
        PurchaseCase{R"(12)", Purchase::Refused, "Błąd zakupu", "Błąd zakupu", nullptr},
        PurchaseCase{R"("ok")", Purchase::Refused, "Błąd zakupu", "Błąd zakupu", nullptr},
        PurchaseCase{R"({"status": "ok"})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", nullptr},
        PurchaseCase{R"({"status": "ok", "message": "", "new_balance": 170})", Purchase::Bought,
                     "Sukces", "", "<170> pkt"},
        PurchaseCase{R"({"status": "ok", "message": "Kupiono", "new_balance": null})",
                     Purchase::Bought, "Sukces", "Kupiono", nullptr},
        PurchaseCase{R"({"status": "ok", "message": null})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", nullptr},
        PurchaseCase{R"({"status": "ok", "new_balance": 0})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", "<0> pkt"},
        PurchaseCase{R"({"status": "ok", "new_balance": 12.5})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", "<12.5> pkt"},
        PurchaseCase{R"({"status": "ok", "new_balance": "190"})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", "<190> pkt"},
        PurchaseCase{R"({"status": "ok", "new_balance": 1.2345678901234568e+22})", Purchase::Bought,
                     "Sukces", "Zakup zakończony powodzeniem.", "<12345678901234568000000.0> pkt"},
        PurchaseCase{R"({"status": "ok", "new_balance": "\u202e500"})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", "<500> pkt"},
        // Anything but a number or a string is no balance.
        PurchaseCase{R"({"status": "ok", "new_balance": [1, 2]})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", nullptr},
        PurchaseCase{R"({"status": "ok", "new_balance": {"a": 1}})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", nullptr},
        PurchaseCase{R"({"status": "ok", "new_balance": true})", Purchase::Bought, "Sukces",
                     "Zakup zakończony powodzeniem.", nullptr},
        PurchaseCase{R"({"status": "ok", "already_owned": false, "new_balance": 150})",
                     Purchase::Bought, "Sukces", "Zakup zakończony powodzeniem.", "<150> pkt"},
        PurchaseCase{R"({"status": "ok", "already_owned": true, "new_balance": 200})",
                     Purchase::AlreadyOwned, "Informacja", "Film już jest przypisany do konta.",
                     "<200> pkt"},
        PurchaseCase{R"({"status": "ok", "already_owned": 1, "message": ""})",
                     Purchase::AlreadyOwned, "Informacja", "", nullptr},
        PurchaseCase{R"({"status": "ok", "already_owned": true, "message": "Już masz"})",
                     Purchase::AlreadyOwned, "Informacja", "Już masz", nullptr}));

using Stream = StreamReading::Outcome;

// One row of the stream table. Which fields matter depends on `outcome`: a granted stream leaves
// `box_title` null, and the other outcomes leave `title` null.
struct StreamCase {
  const char* reply;
  Stream outcome;
  const char* box_title;  // of every outcome but Granted
  const char* text;       // the box's text, or the stream address of a granted stream
  const char* title;      // the player's title of a granted stream
};

class StreamReplyTest : public ::testing::TestWithParam<StreamCase> {};

// A granted stream is judged by its address and title, any other outcome by its box, so the fields
// that a row leaves null are never turned into expected texts.
TEST_P(StreamReplyTest, GivesTheAddressAndTitleOrTheBox) {
  const StreamCase& expected = GetParam();
  const StreamReading reading = read_stream_reply(reply_of(expected.reply));
  const char* shown = expected.reply != nullptr ? expected.reply : "(no reply)";
  // An assertion that stops the row, because with the wrong outcome the comparisons below would
  // look at fields that the reading was not meant to fill.
  ASSERT_EQ(reading.outcome, expected.outcome) << shown;
  if (expected.outcome == Stream::Granted) {
    EXPECT_EQ(reading.stream_url, QString::fromUtf8(expected.text)) << shown;
    EXPECT_EQ(reading.title, QString::fromUtf8(expected.title)) << shown;
  } else {
    EXPECT_EQ(reading.box_title, QString::fromUtf8(expected.box_title)) << shown;
    EXPECT_EQ(reading.box_text, QString::fromUtf8(expected.text)) << shown;
  }
}

// One text for every reply that is "ok" but brings no usable address, whether it is missing, of
// the wrong type or of an unfit form.
constexpr const char* kNoAddress = "API nie zwróciło adresu streamu.";

// The address must be a string holding a full address: "clips/a.webm" and "--extraintf=http" both
// give NoAddress. So does one with an invisible control character, even percent-encoded as
// %E2%80%A8, which is U+2028. Blanks and quotes pass unchanged, and the host "bücher.example"
// comes out in its ASCII form. A title is treated more mildly: line breaks and direction
// characters are removed with nothing in their place, so "Noc" and "w mieście" join up as "Nocw
// mieście". The number 1984 becomes text, an empty title stays empty, and a missing, null or list
// title becomes "Film".
INSTANTIATE_TEST_SUITE_P(
    Replies, StreamReplyTest,
    ::testing::Values(
        StreamCase{nullptr, Stream::NoReply, "Brak dostępu", kNoReply, nullptr},
        StreamCase{R"({})", Stream::NoReply, "Brak dostępu", kNoReply, nullptr},
        StreamCase{R"(false)", Stream::NoReply, "Brak dostępu", kNoReply, nullptr},
        StreamCase{R"({"status": "error", "message": "Nie posiadasz tego filmu"})", Stream::Refused,
                   "Brak dostępu", "Nie posiadasz tego filmu", nullptr},
        StreamCase{R"({"status": "error"})", Stream::Refused, "Brak dostępu", "Błąd odtwarzania",
                   nullptr},
        StreamCase{R"({"status": "error", "message": ""})", Stream::Refused, "Brak dostępu", "",
                   nullptr},
        StreamCase{R"([1])", Stream::Refused, "Brak dostępu", "Błąd odtwarzania", nullptr},
        StreamCase{R"(7)", Stream::Refused, "Brak dostępu", "Błąd odtwarzania", nullptr},
        StreamCase{R"({"status": "ok"})", Stream::NoAddress, "Błąd", kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": []})", Stream::NoAddress, "Błąd", kNoAddress,
                   nullptr},
        StreamCase{R"({"status": "ok", "movie": "http://h/a.webm"})", Stream::NoAddress, "Błąd",
                   kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"title": "T"}})", Stream::NoAddress, "Błąd",
                   kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": ""}})", Stream::NoAddress, "Błąd",
                   kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": null}})", Stream::NoAddress, "Błąd",
                   kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": 5}})", Stream::NoAddress, "Błąd",
                   kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": ["http://h/a.webm"]}})",
                   Stream::NoAddress, "Błąd", kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "--extraintf=http"}})",
                   Stream::NoAddress, "Błąd", kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "clips/a.webm"}})",
                   Stream::NoAddress, "Błąd", kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm", "title": "T"}})",
                   Stream::Granted, nullptr, "http://h/a.webm", "T"},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm"}})",
                   Stream::Granted, nullptr, "http://h/a.webm", "Film"},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm", "title": ""}})",
                   Stream::Granted, nullptr, "http://h/a.webm", ""},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm", "title": 1984}})",
                   Stream::Granted, nullptr, "http://h/a.webm", "1984"},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm", "title": null}})",
                   Stream::Granted, nullptr, "http://h/a.webm", "Film"},
        StreamCase{
            R"({"status": "ok", "movie": {"stream_url": "http://h/a.webm", "title": ["T"]}})",
            Stream::Granted, nullptr, "http://h/a.webm", "Film"},
        StreamCase{R"({"status": "ok", "movie": {"title": "Ala \"ma\" kota",
                       "stream_url": "https://h/my clip \"1\".webm?a=1&b=2"}})",
                   Stream::Granted, nullptr, "https://h/my clip \"1\".webm?a=1&b=2",
                   "Ala \"ma\" kota"},
        // What the player gets shows what it is.
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/\u202egpj.exe"}})",
                   Stream::NoAddress, "Błąd", kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "http://h/a%E2%80%A8.webm"}})",
                   Stream::NoAddress, "Błąd", kNoAddress, nullptr},
        StreamCase{R"({"status": "ok", "movie": {"stream_url": "https://bücher.example/a.webm",
                       "title": "Noc\n\u202ew mieście\u2028"}})",
                   Stream::Granted, nullptr, "https://xn--bcher-kva.example/a.webm",
                   "Nocw mieście"}));

// Only the absence of an exception is checked here, not what the readers return; the tables above
// cover the results.
TEST(ActionReplies, OddValuesAnywhereEndWithoutHarm) {
  // An empty list wrapped 500 times in another, to show that the readers cope with deep nesting.
  Json deep = Json::array();
  for (int i = 0; i < 500; ++i) deep = Json::array({deep});
  const Json odd_values[] = {Json(nullptr),
                             Json(true),
                             Json(-1),
                             Json(1e300),
                             Json("ok"),
                             Json::array({1, 2}),
                             Json::object({{"x", 1}}),
                             deep};
  for (const Json& value : odd_values) {
    for (const char* member : {"status", "message", "already_owned", "new_balance", "movie"}) {
      // Starting from "ok" takes the readers past the refusal, so that the odd value in another
      // member is met on the accepted path. When `member` is "status", the odd value replaces the
      // "ok" itself.
      Json reply = Json::object({{"status", "ok"}});
      reply[member] = value;
      // The value is cut to 40 characters in the message, since the nested list alone would print
      // about a thousand brackets.
      EXPECT_NO_THROW(read_purchase_reply(reply)) << member << " " << value.dump().substr(0, 40);
      EXPECT_NO_THROW(read_stream_reply(reply)) << member;
      // The same odd value is also put one level down, in a movie that has a proper address and
      // title beside it.
      Json movie = Json::object({{"stream_url", "http://h/a"}, {"title", "T"}});
      movie[member] = value;
      EXPECT_NO_THROW(read_stream_reply(Json::object({{"status", "ok"}, {"movie", movie}})));
    }
    // Last, the odd value is the whole reply, so there may be no object to look members up in.
    EXPECT_NO_THROW(read_purchase_reply(value));
    EXPECT_NO_THROW(read_stream_reply(value));
  }
}

}  // namespace
}  // namespace nuvelta
