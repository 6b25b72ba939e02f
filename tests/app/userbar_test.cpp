/*
 * Checks how a login reply turns into a token, a user record and the two texts of the user bar.
 * The pieces are tried alone first, then through read_login_reply, which either yields token and
 * user together or yields a failure with texts for the dialog box and the console. A token it
 * accepts is followed on into the Authorization header of a request. The user record goes to
 * user_bar_texts, where the logged-in flag decides whether the record is looked at. The tests need
 * no window and share no state.
 */
#include <gtest/gtest.h>

#include "app/userbar.h"
#include "service/api_client.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

TEST(LoginReply, TokenTakesItsTextFormAndEmptyValuesHoldNoToken) {
  EXPECT_EQ(token_from_reply(Json::parse(R"({"token": "abc"})")), "abc");
  // The comparison holds only for an optional that has a value, so an empty string counts as a
  // token that is present, unlike null or a missing key below.
  EXPECT_EQ(token_from_reply(Json::parse(R"({"token": ""})")), "");
  EXPECT_EQ(token_from_reply(Json::parse(R"({"token": 12345})")), "12345");
  EXPECT_FALSE(token_from_reply(Json::parse(R"({"token": null})")).has_value());
  EXPECT_FALSE(token_from_reply(Json::parse(R"({"status": "ok"})")).has_value());
}

TEST(LoginReply, TokenThatCannotGoIntoAHeaderHasAProblem) {
  EXPECT_EQ(kMaxTokenBytes, 16u * 1024);
  EXPECT_FALSE(token_problem("abc").has_value());
  // Signed tokens run to kilobytes.
  EXPECT_FALSE(token_problem(std::string(4097, 'x')).has_value());
  // The limit itself is still allowed: 16384 bytes pass and 16385 are refused.
  EXPECT_FALSE(token_problem(std::string(kMaxTokenBytes, 'x')).has_value());
  EXPECT_EQ(token_problem(std::string(kMaxTokenBytes + 1, 'x')), "dłuższy niż 16 KiB");
  // C0, DEL and C1 (U+0085 is C2 85 in UTF-8).
  for (const char* token : {"ab\ncd", "ab\rcd", "a\tb", "a\x7f", "\x01", "a\u0085b", "a\u009fb"}) {
    EXPECT_EQ(token_problem(token), "zawiera znaki sterujące") << token;
  }
  // In UTF-8 "ł" is C5 82 and "ć" is C4 87. Their second bytes lie in the C1 range 80 to 9F, so a
  // check of single bytes would refuse this text; the C2 before them has to count too.
  EXPECT_FALSE(token_problem("zażółć").has_value()) << "text outside ASCII is no control";
  // C1 ends at C2 9F, so C2 A0 is the first pair past it and has to pass.
  EXPECT_FALSE(token_problem("a\u00a0b").has_value()) << "C2 A0 is a letter's byte pair";
}

TEST(LoginReply, ATokenThatCanBeSentIsKeptWhole) {
  Json reply = Json::parse(R"({"status": "ok", "user": {"username": "ola"}})");
  // The three characters at the end bring the token to exactly 16384 bytes, the longest one
  // allowed, and would show a cut at the end.
  const std::string token = std::string(16 * 1024 - 3, 'x') + "-_.";
  reply["token"] = token;
  const LoginReading reading = read_login_reply(reply);
  EXPECT_FALSE(reading.failure_text.has_value());
  EXPECT_EQ(reading.token, token);
  EXPECT_EQ(reading.user, Json::parse(R"({"username": "ola"})"));
  EXPECT_TRUE(is_sendable_token(token));
  const ApiRequest request = build_api_request("profile", std::nullopt, reading.token);
  // Reading back() also pins the order: the Authorization header is the last one added.
  EXPECT_EQ(request.headers.back(), "Authorization: Bearer " + token);
}

// Such a login has failed: nothing of the reply is kept, and the box says
// why.
TEST(LoginReply, ATokenThatCannotBeSentFailsTheLogin) {
  const struct {
    // Held as std::string so that the long tokens can be built by length. In the second case the
    // line break would otherwise begin a header line of its own.
    std::string token;
    const char* why;
  } cases[] = {{"ab\ncd", "zawiera znaki sterujące"},
               {"ab\r\nX-Injected: 1", "zawiera znaki sterujące"},
               {std::string(kMaxTokenBytes + 1, 't'), "dłuższy niż 16 KiB"},
               {std::string(200'000, 't'), "dłuższy niż 16 KiB"}};
  for (const auto& entry : cases) {
    Json reply = Json::parse(R"({"status": "ok", "user": {"username": "ola"}})");
    reply["token"] = entry.token;
    const LoginReading reading = read_login_reply(reply);
    ASSERT_TRUE(reading.failure_text.has_value()) << entry.why;
    EXPECT_EQ(*reading.failure_text,
              QStringLiteral("Nie udało się zalogować: serwis przysłał token, którego nie można "
                             "wysłać (") +
                  QString::fromUtf8(entry.why) + QStringLiteral(")."));
    EXPECT_EQ(reading.failure_line,
              std::string("BŁĄD: token z odpowiedzi logowania nie nadaje się do nagłówka "
                          "Authorization (") +
                  entry.why + "); logowanie nie powiodło się");
    EXPECT_FALSE(reading.token.has_value());
    // The user becomes an empty object, not null, although the reply did hold a user named "ola".
    EXPECT_EQ(reading.user, Json::object());
    // Nor would the request builder send it.
    EXPECT_FALSE(is_sendable_token(entry.token));
  }
  // A reply without a token is no failure: the client goes on as a guest.
  const LoginReading guest = read_login_reply(Json::parse(R"({"status": "ok", "user": {}})"));
  EXPECT_FALSE(guest.failure_text.has_value());
  EXPECT_FALSE(guest.token.has_value());
}

TEST(LoginReply, UserThatIsNotAnObjectBecomesAnEmptyRecord) {
  EXPECT_EQ(user_from_reply(Json::parse(R"({"user": {"a": 1}})")), Json::parse(R"({"a": 1})"));
  EXPECT_EQ(user_from_reply(Json::parse(R"({"user": null})")), Json::object());
  EXPECT_EQ(user_from_reply(Json::parse(R"({"user": [1]})")), Json::object());
  EXPECT_EQ(user_from_reply(Json::parse(R"({})")), Json::object());
}

TEST(UserBar, TextsOfBothStates) {
  // The record names a user, yet the false flag wins and the guest texts appear.
  const auto guest = user_bar_texts(false, Json::parse(R"({"username": "ola"})"));
  EXPECT_EQ(guest.username, "Gość");
  EXPECT_EQ(guest.balance, "Zaloguj się");
  const auto user = user_bar_texts(true, Json::parse(R"({"username": "ola", "credits": 7.5})"));
  // Text from the service is expected inside fsi_pdi marks, while the client's own " pkt" stays
  // outside them.
  EXPECT_EQ(user.username, fsi_pdi("ola"));
  EXPECT_EQ(user.balance, fsi_pdi("7.5") + " pkt");
  const auto bare = user_bar_texts(true, Json::parse(R"({"x": 1})"));
  // A record without a name or credits falls back to fixed words, which carry no marks.
  EXPECT_EQ(bare.username, "Użytkownik");
  EXPECT_EQ(bare.balance, "0 pkt");
}

// The login reply's text as it came over the wire: its numbers keep their
// digits.
TEST(UserBar, BalancesAsTheServiceSentThemAndNonNumbersAsNone) {
  const struct {
    const char* credits;
    // Plain decimals keep their digits, so "12.50" stays "12.50", while exponents are written out:
    // 1.5e3 gives "1500.0". A string counts as its text, with U+202E dropped from it. Null,
    // booleans, arrays and objects give an empty text, not the "0 pkt" of a missing key.
    QString balance;
  } cases[] = {
      {"120", fsi_pdi("120") + " pkt"},
      {"12.0", fsi_pdi("12.0") + " pkt"},
      {"12.50", fsi_pdi("12.50") + " pkt"},
      {"12345678901234567890123", fsi_pdi("12345678901234567890123") + " pkt"},
      {"-12345678901234567890123.5", fsi_pdi("-12345678901234567890123.5") + " pkt"},
      {"0.1000000000000000000001", fsi_pdi("0.1000000000000000000001") + " pkt"},
      {"1.5e3", fsi_pdi("1500.0") + " pkt"},
      {"1e+22", fsi_pdi("10000000000000000000000.0") + " pkt"},
      {"\"500\"", fsi_pdi("500") + " pkt"},
      {"\"\u202e500\"", fsi_pdi("500") + " pkt"},
      {"null", ""},
      {"true", ""},
      {"false", ""},
      {"[1, 2]", ""},
      {"{\"a\": 1}", ""},
  };
  for (const auto& entry : cases) {
    // The number is spliced into the text of the reply and read by parse_reply, because going
    // through a double first would lose the digits that the long cases check.
    const std::optional<Json> reply =
        parse_reply(std::string(R"({"status": "ok", "user": {"username": "ola", "credits": )") +
                    entry.credits + "}}");
    ASSERT_TRUE(reply.has_value()) << entry.credits;
    EXPECT_EQ(user_bar_texts(true, user_from_reply(*reply)).balance, entry.balance)
        << entry.credits;
  }
}

}  // namespace
}  // namespace nuvelta
