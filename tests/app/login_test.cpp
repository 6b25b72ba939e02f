/*
 * Drives the application's window through login, logout and password reset, and checks what the
 * user and the service each get to see. A test starts the application, scripts the service's
 * replies, fills the entries and clicks; it then compares the recorded boxes, the recorded
 * requests, the session and the widgets. Replies have to be scripted before the click that needs
 * them, and boxes or requests left from an earlier step are cleared where a later check counts
 * them. The parameterised suites run one such sequence over many inputs or replies.
 */
#include <QLineEdit>
#include <QTest>
#include <QStackedLayout>
#include <QStyle>

#include <gtest/gtest.h>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "kit/buttons.h"
#include "service/api_request.h"
#include "service/session.h"
#include "support/app_fixture.h"
#include "support/fsi_pdi.h"
#include "support/raw_service.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::kWelcome;
using testing::click;
using testing::FakeService;

class LoginTest : public AppTest {
 protected:
  // Only fills the two entries. Sending is left to the caller, so a test can choose between the
  // button and the Enter key.
  void enter(const QString& login, const QString& password) {
    testing::type_into(find<QLineEdit>("entry_login"), login);
    testing::type_into(find<QLineEdit>("entry_password"), password);
  }
  FlatButton* button(const char* name) const { return find<FlatButton>(name); }
  ElidedLabel* label(const char* name) const { return find<ElidedLabel>(name); }
};

TEST_F(LoginTest, SuccessShowsTheUserThenFetchesAndOpensTheMovies) {
  start_and_settle();
  service.reply_json("login", kWelcome);
  service.clear_requests();
  enter("ola", "tajne");

  // Both variables are filled while the success box is open and compared after the click has
  // returned.
  std::vector<std::string> during_box;
  QWidget* front_during_box = nullptr;
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    testing::pump(200ms);  // timers run while a modal box is open
    for (const auto& request : service.requests()) during_box.push_back(request.endpoint());
    front_during_box = front_tab();
    // The user bar already shows the new user at this point, so the session is applied before the
    // box opens and not after it is closed.
    EXPECT_EQ(label("lbl_username_top")->text(), fsi_pdi("ola"));
    EXPECT_EQ(label("lbl_balance")->text(), with_isolates("<120> pkt"));
  };
  click(button("btn_login"));
  // The callback refers to locals of this test, so it is taken away before they go out of scope.
  dialogs->while_open = nullptr;

  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  // Even with 200 ms of running timers, nothing but the login went out: the fetch of the movies
  // waits until the user has closed the box.
  EXPECT_EQ(during_box, std::vector<std::string>{"login"});
  EXPECT_EQ(front_during_box, find("tab_login"));

  const auto requests = service.requests();
  // Asserted and not just expected, because the lines below index into the vector. More requests
  // may follow these two, so the count is a lower bound.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].endpoint(), "login");
  EXPECT_EQ(requests[0].json_body(), Json::parse(R"({"username": "ola", "password": "tajne"})"));
  EXPECT_EQ(requests[1].endpoint(), "movies");
  EXPECT_EQ(requests[1].query_value("page"), "1");
  // The token "abc" comes from the login reply and is in use from the very first request after it.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer abc");

  EXPECT_EQ(front_tab(), find("tab_movies"));
  EXPECT_TRUE(session().is_logged_in());
  // The colour tells the two states apart: after a logout the same button is expected in
  // rgb(0x303030).
  EXPECT_EQ(button("btn_logout_top")->foreground(), TEXT_MUTED);
  EXPECT_EQ(button("btn_logout_top")->cursor().shape(), Qt::PointingHandCursor);
  // Neither entry is cleared.
  EXPECT_EQ(find<QLineEdit>("entry_login")->text(), "ola");
  EXPECT_EQ(find<QLineEdit>("entry_password")->text(), "tajne");
}

// Only the outer blanks go, tabs included, and from the password as well as the login: "  ta
// jne\t" is sent as "ta jne", with its inner blank kept.
TEST_F(LoginTest, BlanksAroundTheFieldsAreRemovedBeforeSending) {
  start_and_settle();
  service.reply_json("login", kWelcome);
  enter("  ola@example.pl ", "  ta jne\t");
  click(button("btn_login"));
  const auto logins = service.requests_for("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].json_body(),
            Json::parse(R"({"username": "ola@example.pl", "password": "ta jne"})"));
}

struct BlankCase {
  const char* login;
  const char* password;
};

// WithParamInterface is mixed in, not TestWithParam, because LoginTest already brings the gtest
// Test base and a second one would make it ambiguous.
class BlankFieldsTest : public LoginTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankFieldsTest, WarnAndSendNothing) {
  start_and_settle();
  enter(QString::fromUtf8(GetParam().login), QString::fromUtf8(GetParam().password));
  click(button("btn_login"));
  EXPECT_EQ(boxes(), std::vector<QString>{"Uwaga: Podaj login i hasło."});
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Warning);
  // Looks at login requests alone, since starting the application makes requests of its own.
  EXPECT_TRUE(service.requests_for("login").empty());
}

// One blank field is enough for the warning, and a field of nothing but spaces and tabs counts as
// blank, just like an empty one.
INSTANTIATE_TEST_SUITE_P(Fields, BlankFieldsTest,
                         ::testing::Values(BlankCase{"", ""}, BlankCase{"   ", "tajne"},
                                           BlankCase{"ola", "  \t "}, BlankCase{"ola", ""}));

// `text` is the expected text of the box without its title; the title is the same for every case
// and is checked in the test.
struct FailureCase {
  int status;
  const char* body;
  const char* text;
};

class LoginFailureTest : public LoginTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoginFailureTest, ShowsTheErrorAndKeepsTheState) {
  start_and_settle();
  // A session with a token of its own is set up first, so that the check for "earlier" below would
  // notice if the failed login cleared or replaced it. The user name alone could not show a
  // replacement, as both logins are for "ola".
  Json earlier = kWelcome;
  earlier["token"] = "earlier";
  log_in(earlier);
  // The successful login has moved the window to the movies, so the test goes back to the login
  // tab. Its success box is cleared too, which leaves the failure's box at index 0.
  click(button("btn_tab_login"));
  dialogs->shown.clear();
  FakeService::Reply reply;
  reply.status = GetParam().status;
  reply.body = GetParam().body;
  service.reply("login", reply);
  enter("ola", "tajne");
  click(button("btn_login"));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs->shown[0].title, "Błąd");
  EXPECT_EQ(dialogs->shown[0].text, QString::fromUtf8(GetParam().text));
  EXPECT_EQ(session().token(), "earlier");
  EXPECT_EQ(label("lbl_username_top")->text(), fsi_pdi("ola"));
  EXPECT_EQ(front_tab(), find("tab_login"));
}

// A non-empty object in a 200 reply counts as an answer: any status but the exact "ok" fails, so
// "OK" does too, and the box shows the message, or "Błąd logowania" if that is missing or null. An
// empty object, null, text that is not JSON, and the 401 and 500 replies all count as no answer,
// which is why the message in the 401 body is not shown.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginFailureTest,
    ::testing::Values(
        FailureCase{200, R"({"status": "error", "message": "Złe hasło"})", "Złe hasło"},
        FailureCase{200, R"({"status": "error"})", "Błąd logowania"},
        FailureCase{200, R"({"status": "OK", "message": "Wielkie litery"})", "Wielkie litery"},
        FailureCase{200, R"({"status": "error", "message": null})", "Błąd logowania"},
        FailureCase{200, "{}", "Brak odpowiedzi z API"},
        FailureCase{200, "null", "Brak odpowiedzi z API"},
        FailureCase{200, "not json", "Brak odpowiedzi z API"},
        FailureCase{401, R"({"status": "error", "message": "Złe hasło"})", "Brak odpowiedzi z API"},
        FailureCase{500, "", "Brak odpowiedzi z API"}));

TEST_F(LoginTest, RefusedConnectionShowsNoReply) {
  start([](AppOptions& options) { options.base_url = "http://127.0.0.1:1/api.php"; });
  dialogs->shown.clear();
  enter("ola", "tajne");
  click(button("btn_login"));
  ASSERT_FALSE(dialogs->shown.empty());
  // The requests made at the start go to the same dead address and may raise boxes too, so only
  // the last box is compared.
  EXPECT_EQ(dialogs->shown.back().text, "Brak odpowiedzi z API");
}

TEST_F(LoginTest, UserRecordDefaultsInTheUserBar) {
  start_and_settle();
  log_in(Json::parse(R"({"status": "ok", "token": "abc", "user": {"id": 3}})"));
  EXPECT_EQ(label("lbl_username_top")->text(), "Użytkownik");
  EXPECT_EQ(label("lbl_balance")->text(), "0 pkt");
  log_in(Json::parse(
      R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 12.0}})"));
  EXPECT_EQ(label("lbl_balance")->text(), with_isolates("<12.0> pkt"));
}

// Without a token the login still ends in the success box and the movies tab, but the name in the
// reply is not used and the user bar stays with the guest.
TEST_F(LoginTest, ReplyWithoutTokenLeavesAGuestWhoseGlyphDoesNothing) {
  start_and_settle();
  log_in(Json::parse(R"({"status": "ok", "user": {"username": "ola"}})"));
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  EXPECT_FALSE(session().is_logged_in());
  EXPECT_EQ(label("lbl_username_top")->text(), "Gość");
  EXPECT_EQ(front_tab(), find("tab_movies"));
  click(button("btn_logout_top"));
  // The one box is still the login's: with no token there is nothing to log out of, so the click
  // adds none.
  EXPECT_EQ(dialogs->shown.size(), 1u);
}

// A token with control characters, or one far longer than any header, would
// either never be sent or make the service refuse every later request: no
// login has happened, and the box says so.
class UnusableTokenTest : public LoginTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnusableTokenTest, FailsTheLoginWithAnErrorBox) {
  start_and_settle();
  Json reply = kWelcome;
  reply["token"] = GetParam();
  // Drops the requests made at the start, so that the list compared below holds the login alone.
  service.clear_requests();
  log_in(reply);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs->shown[0].title, "Błąd");
  // Only the beginning is compared, because the text goes on in parentheses with a part that this
  // test leaves open.
  EXPECT_TRUE(dialogs->shown[0].text.startsWith(
      QStringLiteral("Nie udało się zalogować: serwis przysłał token, którego nie można wysłać (")))
      << dialogs->shown[0].text.toStdString();
  EXPECT_FALSE(session().token().has_value());
  EXPECT_FALSE(session().user().has_value());
  EXPECT_FALSE(session().is_logged_in());
  EXPECT_EQ(label("lbl_username_top")->text(), "Gość");
  EXPECT_EQ(front_tab(), find("tab_login"));
  // Nothing of a login's flow follows.
  std::vector<std::string> endpoints;
  for (const auto& request : service.requests()) endpoints.push_back(request.endpoint());
  EXPECT_EQ(endpoints, std::vector<std::string>{"login"});
  EXPECT_NE(console().indexOf("BŁĄD: token z odpowiedzi logowania nie nadaje się do nagłówka "
                              "Authorization ("),
            -1);
  // A later login with a good token works as ever.
  log_in(kWelcome);
  EXPECT_TRUE(session().is_logged_in());
  EXPECT_EQ(boxes().back(), "Sukces: Zalogowano pomyślnie!");
}

// The cases are a line feed, the control character U+0085, which lies outside ASCII and so escapes
// a check for low byte values only, the shortest length that is refused (one byte over
// kMaxTokenBytes), and a length far beyond it.
INSTANTIATE_TEST_SUITE_P(Tokens, UnusableTokenTest,
                         ::testing::Values(std::string("ab\ncd"), std::string("ab\u0085cd"),
                                           std::string(kMaxTokenBytes + 1, 't'),
                                           std::string(200'000, 't')));

// A failed login keeps the session that was there.
TEST_F(LoginTest, AnUnusableTokenLeavesTheEarlierSessionAsItWas) {
  start_and_settle();
  log_in(kWelcome);
  ASSERT_TRUE(session().is_logged_in());
  dialogs->shown.clear();
  Json reply = kWelcome;
  reply["token"] = "x\ry";
  // The refused reply names another user, so that taking over even a part of it would show in the
  // session's record or in the user bar.
  reply["user"]["username"] = "ktoś";
  log_in(reply);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_TRUE(boxes()[0].startsWith(QStringLiteral("Błąd: Nie udało się zalogować")));
  EXPECT_EQ(session().token(), "abc");
  EXPECT_EQ(session().user(), kWelcome["user"]);
  EXPECT_EQ(label("lbl_username_top")->text(), fsi_pdi("ola"));
}

// Signed tokens run to kilobytes: one of 16 KiB is kept and goes with every
// request of the flow that follows. (The scriptable service's library takes
// header lines of 8 KiB at most; this service reads any.)
TEST_F(LoginTest, ATokenOfSixteenKibibytesIsKeptAndSent) {
  const std::string token(16 * 1024, 'k');
  // The handler refers to `token`, which is declared first and therefore outlives the service.
  // Endpoints without a branch get the bare "ok" reply.
  testing::RawService raw([&token](const testing::RawService::Request& request) {
    const std::string endpoint = request.endpoint();
    Json reply = Json::parse(R"({"status": "ok"})");
    if (endpoint == "login") {
      reply["token"] = token;
      reply["user"] = {{"username", "ola"}, {"credits", 120}};
    } else if (endpoint == "movies") {
      reply = testing::empty_catalogue_page();
    } else if (endpoint == "profile") {
      reply["user"] = {{"username", "ola"}, {"credits", 120}};
      reply["my_movies"] = Json::array();
    } else if (endpoint == "get_hot") {
      reply["data"] = {{"most_watched", Json::array()}, {"trending", Json::array()}};
    }
    return testing::RawService::answer(200, "OK", reply.dump());
  });
  start([&raw](AppOptions& options) { options.base_url = raw.base_url(); });
  // Both conditions are needed: the catalogue could be idle simply because its first request has
  // not gone out yet.
  ASSERT_TRUE(testing::wait_until([&] { return !raw.requests().empty() && catalogue_idle(); }));
  enter("ola", "tajne");
  click(button("btn_login"));
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  EXPECT_EQ(session().token(), token);
  EXPECT_TRUE(session().is_logged_in());
  EXPECT_EQ(front_tab(), find("tab_movies"));
  std::vector<std::string> after_login;
  bool seen_login = false;
  for (const auto& request : raw.requests()) {
    if (seen_login) {
      after_login.push_back(request.endpoint());
      EXPECT_EQ(request.header("Authorization"), "Bearer " + token) << request.endpoint();
    }
    // Updated after the check, so the login itself and all requests before it are left out; only
    // what follows has to carry the token.
    seen_login = seen_login || request.endpoint() == "login";
  }
  // The order is part of the expectation: the catalogue first, then the profile, then the hot
  // lists.
  EXPECT_EQ(after_login, (std::vector<std::string>{"movies", "profile", "get_hot"}));
}

// Being logged in takes both a token and a user. With the token alone the session counts as a
// guest's, yet the token is kept and sent, and the logout button works, unlike after a reply that
// has no token.
TEST_F(LoginTest, TokenWithoutUserIsAGuestThatCanLogOut) {
  start_and_settle();
  service.clear_requests();
  log_in(Json::parse(R"({"status": "ok", "token": "abc", "user": null})"));
  EXPECT_FALSE(session().is_logged_in());
  EXPECT_EQ(label("lbl_balance")->text(), "Zaloguj się");
  // The catalogue that the login fetches anew goes with the token.
  EXPECT_EQ(service.requests_for("movies").at(0).header("Authorization"), "Bearer abc");
  click(button("btn_logout_top"));
  EXPECT_EQ(boxes().back(), "Informacja: Wylogowano.");
  EXPECT_FALSE(session().token().has_value());
}

TEST_F(LoginTest, LogoutClearsTheUserAndKeepsEverythingElse) {
  // Scripted before the start, because the catalogue is already fetched then; the profile is only
  // needed from the login on.
  service.reply_json("movies", testing::catalogue_page(
                                   1, 1, {testing::movie_record(1), testing::movie_record(2)}));
  start_and_settle();
  service.reply_json("profile", Json::parse(R"({"status": "ok", "user": {"username": "ola"},
                                               "my_movies": [{"id": 1}]})"));
  log_in(kWelcome);
  ASSERT_TRUE(session().is_logged_in());
  // Makes sure that there is something to clear, as the check for an empty set after the logout
  // would otherwise prove nothing.
  ASSERT_TRUE(session().owned().contains(Json(1)));
  const int tiles = grid().tile_count();
  ASSERT_EQ(tiles, 2);
  service.clear_requests();
  dialogs->shown.clear();

  click(button("btn_logout_top"));
  EXPECT_EQ(boxes(), std::vector<QString>{"Informacja: Wylogowano."});
  EXPECT_FALSE(session().token().has_value());
  EXPECT_FALSE(session().user().has_value());
  EXPECT_TRUE(session().owned().empty());
  EXPECT_EQ(label("lbl_username_top")->text(), "Gość");
  EXPECT_EQ(label("lbl_balance")->text(), "Zaloguj się");
  EXPECT_EQ(button("btn_logout_top")->foreground(), rgb(0x303030));
  EXPECT_EQ(front_tab(), find("tab_login"));
  // The next person at the computer finds the login name, not the password:
  // Enter alone does not log them back in.
  EXPECT_EQ(find<QLineEdit>("entry_login")->text(), "ola");
  EXPECT_TRUE(find<QLineEdit>("entry_password")->text().isEmpty());
  EXPECT_EQ(grid().tile_count(), tiles);
  EXPECT_TRUE(service.requests().empty()) << "logging out sends nothing";

  click(button("btn_logout_top"));  // nobody is logged in now: nothing happens
  EXPECT_EQ(dialogs->shown.size(), 1u);
  find<QLineEdit>("entry_login")->setFocus(Qt::TabFocusReason);
  // Enter in the login entry submits as the button does. With the password gone this ends in the
  // warning for blank fields, and no login is sent.
  QTest::keyClick(find<QLineEdit>("entry_login"), Qt::Key_Return);
  EXPECT_EQ(boxes().back(), "Uwaga: Podaj login i hasło.");
  EXPECT_TRUE(service.requests_for("login").empty());
}

TEST_F(LoginTest, PasswordEntryMasksEveryCharacter) {
  start();
  EXPECT_EQ(find<QLineEdit>("entry_password")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(find<QLineEdit>("entry_login")->echoMode(), QLineEdit::Normal);
  // The style gives the mask as a Unicode code point; U+2022 is the bullet.
  EXPECT_EQ(find<QLineEdit>("entry_password")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), 0x2022);
}

TEST_F(LoginTest, LoginButtonLightsUpUnderThePointer) {
  start();
  testing::hover(button("btn_login"));
  EXPECT_EQ(button("btn_login")->background(), rgb(0xffca28));
  testing::unhover(button("btn_login"));
  EXPECT_EQ(button("btn_login")->background(), ACCENT_AMBER);
}

// Adds nothing to LoginTest; it gives the password reset tests a suite name of their own.
class ResetTest : public LoginTest {};

TEST_F(ResetTest, CancelOrAnEmptyAnswerSendsNothing) {
  start_and_settle();
  // One answer is used for each click, in this order: nullopt stands for a cancelled question, the
  // empty string for one confirmed with nothing typed.
  dialogs->answers = {std::nullopt, QString()};
  click(button("lbl_forgot_password"));
  click(button("lbl_forgot_password"));
  ASSERT_EQ(dialogs->asked.size(), 2u);
  EXPECT_EQ(dialogs->asked[0].title, "Reset hasła");
  EXPECT_EQ(dialogs->asked[0].prompt, "Podaj adres e-mail przypisany do konta:");
  EXPECT_TRUE(service.requests_for("forgot_password").empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

// An answer is tested for being empty before its blanks are removed. Three spaces therefore pass
// the test and are sent as "", while a truly empty answer sends nothing.
TEST_F(ResetTest, BlanksAreSentAsAnEmptyAddress) {
  start_and_settle();
  service.reply_json("forgot_password", Json::parse(R"({"status": "ok"})"));
  dialogs->answers = {QStringLiteral("   "), QStringLiteral(" ola@example.pl ")};
  click(button("lbl_forgot_password"));
  click(button("lbl_forgot_password"));
  const auto requests = service.requests_for("forgot_password");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json_body(), Json::parse(R"({"email": ""})"));
  EXPECT_EQ(requests[1].json_body(), Json::parse(R"({"email": "ola@example.pl"})"));
  // The reply has no message, so both boxes show the default text.
  EXPECT_EQ(boxes(), (std::vector<QString>{"Informacja: Wysłano instrukcję resetu hasła.",
                                           "Informacja: Wysłano instrukcję resetu hasła."}));
}

// `box` holds title and text joined as "title: text", the form that boxes() returns.
struct ResetCase {
  int status;
  const char* body;
  BoxKind kind;
  const char* box;
};

class ResetReplyTest : public LoginTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetReplyTest, ShowsWhatTheServiceSaid) {
  start_and_settle();
  FakeService::Reply reply;
  reply.status = GetParam().status;
  reply.body = GetParam().body;
  service.reply("forgot_password", reply);
  dialogs->answers = {QStringLiteral("ola@example.pl")};
  click(button("lbl_forgot_password"));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, GetParam().kind);
  EXPECT_EQ(boxes()[0], QString::fromUtf8(GetParam().box));
}

// The message is shown under a title that depends on the status, and an error without one reads
// "Wystąpił błąd". A 404 counts as no answer although its body says "ok", and so does "[]", which
// is valid JSON but not an object.
INSTANTIATE_TEST_SUITE_P(
    Replies, ResetReplyTest,
    ::testing::Values(
        ResetCase{200, R"({"status": "ok", "message": "Sprawdź skrzynkę."})", BoxKind::Information,
                  "Informacja: Sprawdź skrzynkę."},
        ResetCase{200, R"({"status": "error", "message": "Za często"})", BoxKind::Error,
                  "Błąd: Za często"},
        ResetCase{200, R"({"status": "error"})", BoxKind::Error, "Błąd: Wystąpił błąd"},
        ResetCase{404, R"({"status": "ok"})", BoxKind::Error, "Błąd: Brak odpowiedzi z API"},
        ResetCase{200, "[]", BoxKind::Error, "Błąd: Brak odpowiedzi z API"}));

}  // namespace
}  // namespace nuvelta
