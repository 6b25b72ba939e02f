#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/session.h"

namespace nuvelta {
namespace {

struct LoginStateCase {
  std::optional<std::string> token;
  std::optional<const char*> user;
  bool logged_in;
};

class LoggedInTest : public ::testing::TestWithParam<LoginStateCase> {};

// Logged in means a token that is not empty and a user record with at least
// one member, whatever else the login reply held.
TEST_P(LoggedInTest, NeedsANonEmptyTokenAndANonEmptyUserRecord) {
  Session session;
  int changes = 0;
  QObject::connect(&session, &Session::changed, [&] { ++changes; });
  session.log_in(GetParam().token, GetParam().user ? Json::parse(*GetParam().user) : Json());
  EXPECT_EQ(session.is_logged_in(), GetParam().logged_in);
  EXPECT_EQ(changes, 1);
  session.log_out();
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_FALSE(session.token().has_value());
  EXPECT_FALSE(session.user().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    States, LoggedInTest,
    ::testing::Values(LoginStateCase{"t", R"({"username": "ola"})", true},
                      LoginStateCase{"t", "{}", false}, LoginStateCase{"t", std::nullopt, false},
                      LoginStateCase{"", R"({"username": "ola"})", false},
                      LoginStateCase{std::nullopt, R"({"username": "ola"})", false},
                      LoginStateCase{"t", "[1]", false}, LoginStateCase{"t", "null", false}));

// A profile replaces the record and the owned set; a record without members
// is a logout in all but the token.
TEST(SessionTest, AProfileReplacesTheUserAndTheOwnedSet) {
  Session session;
  session.log_in("t", Json::parse(R"({"username": "ola"})"));
  IdSet owned;
  owned.insert(Json(7));
  session.replace_owned(owned);
  EXPECT_TRUE(session.owned().contains(Json(7.0)));
  EXPECT_FALSE(session.owned().contains(Json("7")));
  session.replace_user(Json::object());
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_EQ(session.token(), "t");
  session.log_out();
  EXPECT_TRUE(session.owned().empty());
}

}  // namespace
}  // namespace nuvelta
