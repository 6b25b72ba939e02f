/*
 * Checks the functions that turn a login reply into a token, a user record and the texts of the
 * user bar. They work on plain JSON values, so no window or service is needed. A token is first
 * read from the reply and then judged fit or unfit for a header, in two separate steps.
 */
#include <gtest/gtest.h>

#include "app/userbar.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

// A number becomes its digits. An empty string comes back as a present but empty value, unlike
// null or a missing key, which give no value.
TEST(LoginReply, TokenTakesItsTextFormAndEmptyValuesHoldNoToken) {
  EXPECT_EQ(token_from_reply(Json::parse(R"({"token": "abc"})")), "abc");
  EXPECT_EQ(token_from_reply(Json::parse(R"({"token": ""})")), "");
  EXPECT_EQ(token_from_reply(Json::parse(R"({"token": 12345})")), "12345");
  EXPECT_FALSE(token_from_reply(Json::parse(R"({"token": null})")).has_value());
  EXPECT_FALSE(token_from_reply(Json::parse(R"({"status": "ok"})")).has_value());
}

TEST(LoginReply, TokenThatCannotGoIntoAHeaderHasAProblem) {
  EXPECT_FALSE(token_problem("abc").has_value());
  // The limit is inclusive: 4096 bytes pass and 4097 do not.
  EXPECT_FALSE(token_problem(std::string(kMaxTokenBytes, 'x')).has_value());
  EXPECT_EQ(token_problem(std::string(kMaxTokenBytes + 1, 'x')), "dłuższy niż 4096 bajtów");
  for (const char* token : {"ab\ncd", "ab\rcd", "a\tb", "a\x7f"}) {
    EXPECT_EQ(token_problem(token), "zawiera znaki sterujące") << token;
  }
  // UTF-8 bytes from 0x80 up must not be taken for control characters, as a comparison of signed
  // chars would do.
  EXPECT_FALSE(token_problem("zażółć").has_value()) << "text outside ASCII is no control";
}

TEST(LoginReply, UserThatIsNotAnObjectBecomesAnEmptyRecord) {
  EXPECT_EQ(user_from_reply(Json::parse(R"({"user": {"a": 1}})")), Json::parse(R"({"a": 1})"));
  EXPECT_EQ(user_from_reply(Json::parse(R"({"user": null})")), Json::object());
  EXPECT_EQ(user_from_reply(Json::parse(R"({"user": [1]})")), Json::object());
  EXPECT_EQ(user_from_reply(Json::parse(R"({})")), Json::object());
}

TEST(UserBar, TextsOfBothStates) {
  const auto guest = user_bar_texts(false, Json::parse(R"({"username": "ola"})"));
  EXPECT_EQ(guest.username, "Gość");
  EXPECT_EQ(guest.balance, "Zaloguj się");
  const auto user = user_bar_texts(true, Json::parse(R"({"username": "ola", "credits": 7.5})"));
  EXPECT_EQ(user.username, fsi_pdi("ola"));
  EXPECT_EQ(user.balance, fsi_pdi("7.5") + " pkt");
  const auto bare = user_bar_texts(true, Json::parse(R"({"x": 1})"));
  EXPECT_EQ(bare.username, "Użytkownik");
  EXPECT_EQ(bare.balance, "0 pkt");
}

// Exponents are written out: 1e+308 becomes a 1 with 308 zeros and ".0". A string keeps its text,
// while null, false, arrays and objects give a plain zero without isolate marks.
TEST(UserBar, BalancesInDecimalDigitsAndNonNumbersAsNone) {
  const struct {
    const char* credits;
    QString balance;
  } cases[] = {
      {"1e+308", fsi_pdi(QString::fromStdString("1" + std::string(308, '0') + ".0")) + " pkt"},
      {"1.2345678901234568e+22", fsi_pdi("12345678901234568000000.0") + " pkt"},
      {"\"500\"", fsi_pdi("500") + " pkt"},
      {"null", "0 pkt"},
      {"[1, 2]", "0 pkt"},
      {"{\"a\": 1}", "0 pkt"},
      {"false", "0 pkt"},
  };
  for (const auto& entry : cases) {
    Json user = Json::parse(R"({"username": "ola"})");
    user["credits"] = Json::parse(entry.credits);
    EXPECT_EQ(user_bar_texts(true, user).balance, entry.balance) << entry.credits;
  }
}

}  // namespace
}  // namespace nuvelta
