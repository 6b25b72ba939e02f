// Buying a title: the gate, the request, every box and the balance.
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>

#include "kit/buttons.h"
#include "kit/widgets.h"
#include "support/fsi_pdi.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

// One reply of the service to a purchase and what the user must see for it. The kind also settles
// whether a profile request is expected: only Information rows count as purchases that went
// through. The name becomes the last part of the generated test's name, so it must be unique and
// hold only letters, digits and underscores.
struct PurchaseBox {
  const char* name;
  int http_status;
  const char* body;
  BoxKind kind;
  const char* title;
  const char* text;
  const char* balance_after;  // the top bar once the box is closed
};

// Joins the logged-in client of TitleTest to one table row for each run.
class PurchaseBoxTest : public TitleTest, public ::testing::WithParamInterface<PurchaseBox> {};

TEST_P(PurchaseBoxTest, OneBoxOfTheMainWindowThenTheBalance) {
  const PurchaseBox& row = GetParam();
  start_logged_in();
  FakeService::Reply reply;
  reply.status = row.http_status;
  reply.body = row.body;
  service.reply("purchase", reply);
  MovieDetailsWindow* window = open_details(Json{{"id", 7}, {"title", "Film"}});
  clear_requests();
  QString balance_while_open;
  std::size_t profile_requests_while_open = 99;
  dialogs->while_open = [&](const FakeDialogs::Shown&) {
    balance_while_open = find<ElidedLabel>("lbl_balance")->text();
    profile_requests_while_open = service.requests_for("profile").size();
  };

  click(part<QWidget>(window, "btn_buy"));

  const auto purchases = service.requests_for("purchase");
  ASSERT_EQ(purchases.size(), 1u);
  EXPECT_EQ(purchases[0].json_body(), Json::parse(R"({"movie_id": 7})"));
  EXPECT_EQ(purchases[0].header("Authorization"), "Bearer abc");
  ASSERT_EQ(dialogs->shown.size(), 1u) << row.name;
  const FakeDialogs::Shown& box = dialogs->shown[0];
  EXPECT_EQ(box.kind, row.kind) << row.name;
  EXPECT_EQ(box.title, QString::fromUtf8(row.title)) << row.name;
  EXPECT_EQ(box.text, QString::fromUtf8(row.text)) << row.name;
  EXPECT_EQ(box.parent, root.get());
  // The top bar changes only once the box is closed, and the profile is
  // asked for only then.
  EXPECT_EQ(balance_while_open, with_isolates("<200> pkt")) << row.name;
  EXPECT_EQ(profile_requests_while_open, 0u) << row.name;
  // A purchase that went through fetches the profile once, after the box;
  // a refusal does not. (The service gives no profile here, so the balance
  // stays as the purchase left it.)
  EXPECT_EQ(service.requests_for("profile").size(), row.kind == BoxKind::Information ? 1u : 0u)
      << row.name;
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), with_isolates(row.balance_after)) << row.name;
  pump(10ms);
  auto* balance = find<ElidedLabel>("lbl_balance");
  EXPECT_EQ(balance->shown_text(), balance->text()) << "shown whole";
  EXPECT_TRUE(session().is_logged_in());
}


// The rows fix how a reply is read. A missing message gives a default text, but an empty one is
// shown empty. A balance that is null or missing leaves 200, and so does a refusal, even one that
// carries new_balance 1. The status is matched by case, so "OK" is a refusal. An HTTP error,
// broken JSON and {} all count as no reply, which is why the 402 row loses its message, while a
// filled array or a bare 42 is a refusal without a message.
INSTANTIATE_TEST_SUITE_P(
    Replies, PurchaseBoxTest,
    ::testing::Values(
        PurchaseBox{"Bought", 200,
                    R"({"status": "ok", "message": "Kupiono film.", "new_balance": 170})",
                    BoxKind::Information, "Sukces", "Kupiono film.", "<170> pkt"},
        PurchaseBox{"BoughtWithoutMessage", 200, R"({"status": "ok", "new_balance": 170.5})",
                    BoxKind::Information, "Sukces", "Zakup zakończony powodzeniem.", "<170.5> pkt"},
        PurchaseBox{"BoughtWithEmptyMessage", 200,
                    R"({"status": "ok", "message": "", "new_balance": 170})", BoxKind::Information,
                    "Sukces", "", "<170> pkt"},
        PurchaseBox{"BoughtWithNullBalance", 200, R"({"status": "ok", "new_balance": null})",
                    BoxKind::Information, "Sukces", "Zakup zakończony powodzeniem.", "<200> pkt"},
        PurchaseBox{"BoughtWithoutBalance", 200, R"({"status": "ok"})", BoxKind::Information,
                    "Sukces", "Zakup zakończony powodzeniem.", "<200> pkt"},
        PurchaseBox{
            "AlreadyOwned", 200, R"({"status": "ok", "already_owned": true, "new_balance": 190})",
            BoxKind::Information, "Informacja", "Film już jest przypisany do konta.", "<190> pkt"},
        PurchaseBox{"AlreadyOwnedWithMessage", 200,
                    R"({"status": "ok", "already_owned": true, "message": "Masz go już."})",
                    BoxKind::Information, "Informacja", "Masz go już.", "<200> pkt"},
        PurchaseBox{"Refused", 200,
                    R"({"status": "error", "message": "Za mało punktów.", "new_balance": 1})",
                    BoxKind::Error, "Błąd zakupu", "Za mało punktów.", "<200> pkt"},
        PurchaseBox{"RefusedWithoutMessage", 200, R"({"status": "error"})", BoxKind::Error,
                    "Błąd zakupu", "Błąd zakupu", "<200> pkt"},
        PurchaseBox{"RefusedWithEmptyMessage", 200, R"({"status": "error", "message": ""})",
                    BoxKind::Error, "Błąd zakupu", "", "<200> pkt"},
        PurchaseBox{"StatusInCapitals", 200, R"({"status": "OK", "new_balance": 1})",
                    BoxKind::Error, "Błąd zakupu", "Błąd zakupu", "<200> pkt"},
        PurchaseBox{"RefusedWithAnHttpError", 402,
                    R"({"status": "error", "message": "Za mało punktów."})", BoxKind::Error,
                    "Błąd zakupu", kNoReply, "<200> pkt"},
        PurchaseBox{"NotJson", 200, "<html>", BoxKind::Error, "Błąd zakupu", kNoReply, "<200> pkt"},
        PurchaseBox{"EmptyObject", 200, "{}", BoxKind::Error, "Błąd zakupu", kNoReply, "<200> pkt"},
        PurchaseBox{"Array", 200, R"([{"status": "ok", "new_balance": 1}])", BoxKind::Error,
                    "Błąd zakupu", "Błąd zakupu", "<200> pkt"},
        PurchaseBox{"Number", 200, "42", BoxKind::Error, "Błąd zakupu", "Błąd zakupu",
                    "<200> pkt"}),
    [](const ::testing::TestParamInfo<PurchaseBox>& row) { return row.param.name; });

class PurchaseTest : public TitleTest {};

TEST_F(PurchaseTest, EmptyIdsSendNothingAndShowNothingButTheString0IsSent) {
  start_logged_in();
  service.reply_json("purchase", Json::parse(R"({"status": "ok"})"));
  service.reply_json("stream", Json::parse(R"({"status": "error"})"));
  for (const Json& id : {Json(0), Json(0.0), Json(""), Json(nullptr), Json(false)}) {
    buy(id);
    play(id);
  }
  EXPECT_TRUE(endpoints_asked().empty());
  EXPECT_TRUE(dialogs->shown.empty());

  buy(Json("0"));
  play(Json("0"));
  ASSERT_EQ(endpoints_asked(), (std::vector<std::string>{"purchase", "profile", "stream"}));
  EXPECT_EQ(service.requests_for("purchase")[0].json_body(), Json::parse(R"({"movie_id": "0"})"));
  EXPECT_EQ(service.requests_for("stream")[0].json_body(), Json::parse(R"({"movie_id": "0"})"));
}

TEST_F(PurchaseTest, ARecordWithoutIdMeetsTheGateThenEndsWithoutARequest) {
  start_logged_in();
  Json record = full_record(7);
  record.erase("id");
  MovieDetailsWindow* window = open_details(record);
  click(part<QWidget>(window, "btn_buy"));
  click(part<QWidget>(window, "btn_open"));
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(endpoints_asked().empty());

  click(find("btn_logout_top"));
  dialogs->shown.clear();
  click(part<QWidget>(window, "btn_buy"));
  EXPECT_EQ(boxes(), std::vector<QString>{
                         "Wymagane logowanie: Aby skorzystać z tej opcji, musisz się zalogować."});
  EXPECT_TRUE(endpoints_asked().empty());
}

TEST_F(PurchaseTest, AGuestMeetsTheGateAndNothingIsSent) {
  service.reply_json("movies", catalogue_page(1, 1, {full_record(7)}));
  start_and_settle();
  clear_requests();
  click(find("btn_tab_movies"));
  // The title's window, opened from its tile.
  click_at(&grid(), grid().parts_at(0).poster.center());
  ASSERT_EQ(details_windows().size(), 1u);
  click(part<QWidget>(details_windows()[0], "btn_buy"));
  click(find("btn_tab_movies"));
  click(part<QWidget>(details_windows()[0], "btn_open"));
  ASSERT_EQ(boxes(), (std::vector<QString>{
                         "Wymagane logowanie: Aby skorzystać z tej opcji, musisz się zalogować.",
                         "Wymagane logowanie: Aby skorzystać z tej opcji, musisz się zalogować."}));
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Warning);
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_login"));
  EXPECT_TRUE(endpoints_asked().empty());
}

TEST_F(PurchaseTest, ADetailsWindowLeftOpenAfterLogoutMeetsTheGate) {
  start_logged_in();
  MovieDetailsWindow* window = open_details(full_record(7));
  click(find("btn_logout_top"));
  dialogs->shown.clear();
  clear_requests();
  for (const char* button : {"btn_buy", "btn_open"}) {
    click(find("btn_tab_movies"));
    click(part<QWidget>(window, button));
    EXPECT_EQ(front_tab(), find<PanelFrame>("tab_login")) << button;
  }
  ASSERT_EQ(dialogs->shown.size(), 2u);
  for (const auto& box : dialogs->shown) {
    EXPECT_EQ(box.title, "Wymagane logowanie");
    EXPECT_EQ(box.parent, root.get());
  }
  EXPECT_TRUE(endpoints_asked().empty());
}

// With the keyboard alone: the window takes the keys when it opens, Tab
// reaches its two buttons, Enter buys and Space asks for the stream.
TEST_F(PurchaseTest, TheWindowsButtonsWorkFromTheKeyboard) {
  start_logged_in();
  service.reply_json("purchase",
                     Json::parse(R"({"status": "ok", "message": "Kupiono.", "new_balance": 170})"));
  service.reply_json("stream", Json::parse(R"({"status": "error", "message": "Nie teraz."})"));
  MovieDetailsWindow* window = open_details(full_record("m-7"));
  // The keys go to the focus widget of the application, which is there only once the window is
  // active.
  ASSERT_TRUE(testing::wait_until([&] { return QApplication::activeWindow() == window; }, 2s));
  // Looks the focus widget up at each press, because Tab moves it.
  const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
  press(Qt::Key_Tab);
  // Must hold before Enter is pressed, or the key would go to some other widget.
  ASSERT_EQ(QApplication::focusWidget(), part<QWidget>(window, "btn_buy"));
  press(Qt::Key_Return);
  ASSERT_EQ(service.requests_for("purchase").size(), 1u);
  EXPECT_EQ(boxes().back(), "Sukces: Kupiono.");
  // One Tab is enough because the focus is still on the buy button after its box has closed.
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), part<QWidget>(window, "btn_open"));
  press(Qt::Key_Space);
  EXPECT_EQ(service.requests_for("stream").size(), 1u);
}

TEST_F(PurchaseTest, TheWindowsBuyButtonBuysItsTitleAndTheWindowStaysAsItWas) {
  start_logged_in();
  service.reply_json("purchase",
                     Json::parse(R"({"status": "ok", "message": "Kupiono.", "new_balance": 170})"));
  MovieDetailsWindow* window = open_details(full_record("m-7"));
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 170}, "my_movies": [{"id": "m-7"}]})"));
  auto* buy = part<FlatButton>(window, "btn_buy");
  click(buy);
  ASSERT_EQ(boxes(), std::vector<QString>{"Sukces: Kupiono."});
  EXPECT_EQ(dialogs->shown[0].parent, root.get()) << "a box of the main window";
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), with_isolates("<170> pkt"));
  EXPECT_EQ(service.requests_for("purchase")[0].json_body(), Json::parse(R"({"movie_id": "m-7"})"));

  // Nothing refreshes the window, though the profile that the purchase
  // fetched lists the title: it still offers the purchase, which goes to
  // the service again.
  ASSERT_TRUE(session().owned().contains(Json("m-7")));
  EXPECT_EQ(buy->text(), "KUP");
  service.reply_json("purchase",
                     Json::parse(R"({"status": "ok", "already_owned": true, "new_balance": 170})"));
  click(buy);
  EXPECT_EQ(service.requests_for("purchase").size(), 2u);
  EXPECT_EQ(boxes().back(), "Informacja: Film już jest przypisany do konta.");
  EXPECT_EQ(buy->text(), "KUP");
}

TEST_F(PurchaseTest, WindowClosedWhileTheBoxIsOpenStillCompletesThePurchase) {
  start_logged_in();
  service.reply_json("purchase", Json::parse(R"({"status": "ok", "new_balance": 170})"));
  QPointer<MovieDetailsWindow> window = open_details(full_record(7));
  dialogs->while_open = [&](const FakeDialogs::Shown&) {
    window->close();
    pump(20ms);
  };
  // The button acts on the press; the release would find no window.
  QTest::mousePress(part<QWidget>(window, "btn_buy"), Qt::LeftButton);
  dialogs->while_open = nullptr;
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zakup zakończony powodzeniem."});
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), with_isolates("<170> pkt"));
  EXPECT_TRUE(wait_until([&] { return window.isNull(); }));
}

}  // namespace
}  // namespace nuvelta::testing
