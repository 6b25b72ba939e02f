#include <QLineEdit>
#include <QStackedLayout>
#include <QStyle>

#include <gtest/gtest.h>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "service/api_request.h"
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
  void enter(const QString& login, const QString& password) {
    testing::type_into(app->entry_login, login);
    testing::type_into(app->entry_password, password);
  }
};

TEST_F(LoginTest, SuccessShowsTheUserThenFetchesAndOpensTheMovies) {
  start_and_settle();
  service.reply_json("login", kWelcome);
  service.clear_requests();
  enter("ola", "tajne");

  std::vector<std::string> during_box;
  QWidget* front_during_box = nullptr;
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    testing::pump(200ms);  // timers run while a modal box is open
    for (const auto& request : service.requests()) during_box.push_back(request.endpoint());
    front_during_box = app->content_stack->currentWidget();
    EXPECT_EQ(app->lbl_username_top->text(), fsi_pdi("ola"));
    EXPECT_EQ(app->lbl_balance->text(), with_isolates("<120> pkt"));
  };
  click(app->btn_login);
  dialogs->while_open = nullptr;

  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  EXPECT_EQ(during_box, std::vector<std::string>{"login"});
  EXPECT_EQ(front_during_box, app->tab_login);

  const auto requests = service.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].endpoint(), "login");
  EXPECT_EQ(requests[0].json_body(), Json::parse(R"({"username": "ola", "password": "tajne"})"));
  EXPECT_EQ(requests[1].endpoint(), "movies");
  EXPECT_EQ(requests[1].query_value("page"), "1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer abc");

  EXPECT_EQ(app->content_stack->currentWidget(), app->tab_movies);
  EXPECT_TRUE(app->is_logged_in());
  EXPECT_EQ(app->btn_logout_top->foreground(), TEXT_MUTED);
  EXPECT_EQ(app->btn_logout_top->cursor().shape(), Qt::PointingHandCursor);
  // Neither entry is cleared.
  EXPECT_EQ(app->entry_login->text(), "ola");
  EXPECT_EQ(app->entry_password->text(), "tajne");
}

TEST_F(LoginTest, BlanksAroundTheFieldsAreRemovedBeforeSending) {
  start_and_settle();
  service.reply_json("login", kWelcome);
  enter("  ola@example.pl ", "  ta jne\t");
  app->do_login();
  const auto logins = service.requests_for("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].json_body(),
            Json::parse(R"({"username": "ola@example.pl", "password": "ta jne"})"));
}

struct BlankCase {
  const char* login;
  const char* password;
};

class BlankFieldsTest : public LoginTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankFieldsTest, WarnAndSendNothing) {
  start_and_settle();
  enter(QString::fromUtf8(GetParam().login), QString::fromUtf8(GetParam().password));
  app->do_login();
  EXPECT_EQ(boxes(), std::vector<QString>{"Uwaga: Podaj login i hasło."});
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Warning);
  EXPECT_TRUE(service.requests_for("login").empty());
}

INSTANTIATE_TEST_SUITE_P(Fields, BlankFieldsTest,
                         ::testing::Values(BlankCase{"", ""}, BlankCase{"   ", "tajne"},
                                           BlankCase{"ola", "  \t "}, BlankCase{"ola", ""}));

struct FailureCase {
  int status;
  const char* body;
  const char* text;
};

class LoginFailureTest : public LoginTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoginFailureTest, ShowsTheErrorAndKeepsTheState) {
  start_and_settle();
  app->api_token = "earlier";
  FakeService::Reply reply;
  reply.status = GetParam().status;
  reply.body = GetParam().body;
  service.reply("login", reply);
  enter("ola", "tajne");
  app->do_login();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs->shown[0].title, "Błąd");
  EXPECT_EQ(dialogs->shown[0].text, QString::fromUtf8(GetParam().text));
  EXPECT_EQ(app->api_token, "earlier");
  EXPECT_EQ(app->content_stack->currentWidget(), app->tab_login);
}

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
  app->do_login();
  ASSERT_FALSE(dialogs->shown.empty());
  EXPECT_EQ(dialogs->shown.back().text, "Brak odpowiedzi z API");
}

TEST_F(LoginTest, UserRecordDefaultsInTheUserBar) {
  start_and_settle();
  log_in(Json::parse(R"({"status": "ok", "token": "abc", "user": {"id": 3}})"));
  EXPECT_EQ(app->lbl_username_top->text(), "Użytkownik");
  EXPECT_EQ(app->lbl_balance->text(), "0 pkt");
  log_in(Json::parse(
      R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 12.0}})"));
  EXPECT_EQ(app->lbl_balance->text(), with_isolates("<12.0> pkt"));
}

TEST_F(LoginTest, ReplyWithoutTokenLeavesAGuestWhoseGlyphDoesNothing) {
  start_and_settle();
  log_in(Json::parse(R"({"status": "ok", "user": {"username": "ola"}})"));
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  EXPECT_FALSE(app->is_logged_in());
  EXPECT_EQ(app->lbl_username_top->text(), "Gość");
  EXPECT_EQ(app->content_stack->currentWidget(), app->tab_movies);
  click(app->btn_logout_top);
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
  service.clear_requests();
  log_in(reply);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs->shown[0].title, "Błąd");
  EXPECT_TRUE(dialogs->shown[0].text.startsWith(
      QStringLiteral("Nie udało się zalogować: serwis przysłał token, którego nie można wysłać (")))
      << dialogs->shown[0].text.toStdString();
  EXPECT_FALSE(app->api_token.has_value());
  EXPECT_FALSE(app->current_user.has_value());
  EXPECT_FALSE(app->is_logged_in());
  EXPECT_EQ(app->lbl_username_top->text(), "Gość");
  EXPECT_EQ(testing::front_tab(*app), app->tab_login);
  // Nothing of a login's flow follows.
  std::vector<std::string> endpoints;
  for (const auto& request : service.requests()) endpoints.push_back(request.endpoint());
  EXPECT_EQ(endpoints, std::vector<std::string>{"login"});
  EXPECT_NE(console().indexOf("BŁĄD: token z odpowiedzi logowania nie nadaje się do nagłówka "
                              "Authorization ("),
            -1);
  // A later login with a good token works as ever.
  log_in(kWelcome);
  EXPECT_TRUE(app->is_logged_in());
  EXPECT_EQ(boxes().back(), "Sukces: Zalogowano pomyślnie!");
}

INSTANTIATE_TEST_SUITE_P(Tokens, UnusableTokenTest,
                         ::testing::Values(std::string("ab\ncd"), std::string("ab\u0085cd"),
                                           std::string(kMaxTokenBytes + 1, 't'),
                                           std::string(200'000, 't')));

// A failed login keeps the session that was there.
TEST_F(LoginTest, AnUnusableTokenLeavesTheEarlierSessionAsItWas) {
  start_and_settle();
  log_in(kWelcome);
  ASSERT_TRUE(app->is_logged_in());
  dialogs->shown.clear();
  Json reply = kWelcome;
  reply["token"] = "x\ry";
  reply["user"]["username"] = "ktoś";
  log_in(reply);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_TRUE(boxes()[0].startsWith(QStringLiteral("Błąd: Nie udało się zalogować")));
  EXPECT_EQ(app->api_token, "abc");
  EXPECT_EQ(app->current_user, kWelcome["user"]);
  EXPECT_EQ(app->lbl_username_top->text(), fsi_pdi("ola"));
}

// Signed tokens run to kilobytes: one of 16 KiB is kept and goes with every
// request of the flow that follows. (The scriptable service's library takes
// header lines of 8 KiB at most; this service reads any.)
TEST_F(LoginTest, ATokenOfSixteenKibibytesIsKeptAndSent) {
  const std::string token(16 * 1024, 'k');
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
  ASSERT_TRUE(testing::wait_until(
      [&] { return !raw.requests().empty() && !app->is_loading && !app->pending_load_more; }));
  enter("ola", "tajne");
  app->do_login();
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  EXPECT_EQ(app->api_token, token);
  EXPECT_TRUE(app->is_logged_in());
  EXPECT_EQ(testing::front_tab(*app), app->tab_movies);
  std::vector<std::string> after_login;
  bool seen_login = false;
  for (const auto& request : raw.requests()) {
    if (seen_login) {
      after_login.push_back(request.endpoint());
      EXPECT_EQ(request.header("Authorization"), "Bearer " + token) << request.endpoint();
    }
    seen_login = seen_login || request.endpoint() == "login";
  }
  EXPECT_EQ(after_login, (std::vector<std::string>{"movies", "profile", "get_hot"}));
}

TEST_F(LoginTest, TokenWithoutUserIsAGuestThatCanLogOut) {
  start_and_settle();
  log_in(Json::parse(R"({"status": "ok", "token": "abc", "user": null})"));
  EXPECT_FALSE(app->is_logged_in());
  EXPECT_EQ(app->lbl_balance->text(), "Zaloguj się");
  service.clear_requests();
  app->fetch_movies(false, true);
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer abc");
  click(app->btn_logout_top);
  EXPECT_EQ(boxes().back(), "Informacja: Wylogowano.");
  EXPECT_FALSE(app->api_token.has_value());
}

TEST_F(LoginTest, LogoutClearsTheUserAndKeepsEverythingElse) {
  service.reply_json("movies", testing::catalogue_page(
                                   1, 1, {testing::movie_record(1), testing::movie_record(2)}));
  start_and_settle();
  enter("ola", "tajne");
  service.reply_json("login", kWelcome);
  app->do_login();
  ASSERT_TRUE(app->is_logged_in());
  app->owned_movie_ids.insert(Json(1));
  const std::size_t tiles = app->scrollable_frame->tiles().size();
  ASSERT_EQ(tiles, 2u);
  service.clear_requests();
  dialogs->shown.clear();

  click(app->btn_logout_top);
  EXPECT_EQ(boxes(), std::vector<QString>{"Informacja: Wylogowano."});
  EXPECT_FALSE(app->api_token.has_value());
  EXPECT_FALSE(app->current_user.has_value());
  EXPECT_TRUE(app->owned_movie_ids.empty());
  EXPECT_EQ(app->lbl_username_top->text(), "Gość");
  EXPECT_EQ(app->lbl_balance->text(), "Zaloguj się");
  EXPECT_EQ(app->btn_logout_top->foreground(), rgb(0x303030));
  EXPECT_EQ(app->content_stack->currentWidget(), app->tab_login);
  EXPECT_EQ(app->entry_login->text(), "ola");
  EXPECT_EQ(app->entry_password->text(), "tajne");
  EXPECT_EQ(app->scrollable_frame->tiles().size(), tiles);
  EXPECT_TRUE(service.requests().empty()) << "logging out sends nothing";

  click(app->btn_logout_top);  // nobody is logged in now: nothing happens
  EXPECT_EQ(dialogs->shown.size(), 1u);
}

TEST_F(LoginTest, PasswordEntryMasksEveryCharacter) {
  start();
  EXPECT_EQ(app->entry_password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(app->entry_login->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(app->entry_password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), 0x2022);
}

TEST_F(LoginTest, LoginButtonLightsUpUnderThePointer) {
  start();
  testing::hover(app->btn_login);
  EXPECT_EQ(app->btn_login->background(), rgb(0xffca28));
  testing::unhover(app->btn_login);
  EXPECT_EQ(app->btn_login->background(), ACCENT_AMBER);
}

class ResetTest : public LoginTest {};

TEST_F(ResetTest, CancelOrAnEmptyAnswerSendsNothing) {
  start_and_settle();
  dialogs->answers = {std::nullopt, QString()};
  click(app->lbl_forgot_password);
  click(app->lbl_forgot_password);
  ASSERT_EQ(dialogs->asked.size(), 2u);
  EXPECT_EQ(dialogs->asked[0].title, "Reset hasła");
  EXPECT_EQ(dialogs->asked[0].prompt, "Podaj adres e-mail przypisany do konta:");
  EXPECT_TRUE(service.requests_for("forgot_password").empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ResetTest, BlanksAreSentAsAnEmptyAddress) {
  start_and_settle();
  service.reply_json("forgot_password", Json::parse(R"({"status": "ok"})"));
  dialogs->answers = {QStringLiteral("   "), QStringLiteral(" ola@example.pl ")};
  app->do_forgot_password();
  app->do_forgot_password();
  const auto requests = service.requests_for("forgot_password");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json_body(), Json::parse(R"({"email": ""})"));
  EXPECT_EQ(requests[1].json_body(), Json::parse(R"({"email": "ola@example.pl"})"));
  EXPECT_EQ(boxes(), (std::vector<QString>{"Informacja: Wysłano instrukcję resetu hasła.",
                                           "Informacja: Wysłano instrukcję resetu hasła."}));
}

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
  app->do_forgot_password();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, GetParam().kind);
  EXPECT_EQ(boxes()[0], QString::fromUtf8(GetParam().box));
}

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
