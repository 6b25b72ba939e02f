// A right-to-left override from the service turns only its own text: the
// client's words around it are still drawn after it, left to right.
#include <QTextLayout>

#include <algorithm>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "support/fsi_pdi.h"
#include "title/details_widgets.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

const QString kOverride = QStringLiteral("\u202e");

// True when the last `tail.size()` characters of `text` are drawn after all
// the others and in their own order, left to right, in `font`.
bool tail_drawn_last_in_order(const QString& text, qsizetype tail_size, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(100000);
  layout.endLayout();
  const auto left = [&](qsizetype i) {
    return std::min(line.cursorToX(static_cast<int>(i)), line.cursorToX(static_cast<int>(i + 1)));
  };
  const auto right = [&](qsizetype i) {
    return std::max(line.cursorToX(static_cast<int>(i)), line.cursorToX(static_cast<int>(i + 1)));
  };
  const qsizetype start = text.size() - tail_size;
  qreal rightmost = 0;
  for (qsizetype i = 0; i < start; ++i) rightmost = std::max(rightmost, right(i));
  qreal previous = rightmost - 0.5;
  for (qsizetype i = start; i < text.size(); ++i) {
    if (left(i) < previous) return false;
    previous = left(i);
  }
  return true;
}

class IsolationTest : public TitleTest {};

TEST_F(IsolationTest, TheCheckSeesTheFaultOfAnOverrideLeftAlone) {
  const QFont font = helvetica(12);
  EXPECT_FALSE(tail_drawn_last_in_order(kOverride + "500 pkt", 4, font));
  EXPECT_TRUE(tail_drawn_last_in_order("500 pkt", 4, font));
}

// An override would still turn the balance's own digits ("005"): direction
// controls in it are dropped, and the name keeps its own, isolated.
TEST_F(IsolationTest, AnOverrideInTheBalanceIsDropped) {
  start_and_settle();
  log_in(Json{{"status", "ok"},
              {"token", "abc"},
              {"user",
               {{"username", (kOverride + "ola").toStdString()},
                {"credits", (kOverride + "500").toStdString()}}}});
  const QString balance = find<ElidedLabel>("lbl_balance")->text();
  EXPECT_EQ(balance, fsi_pdi("500") + " pkt");
  EXPECT_TRUE(tail_drawn_last_in_order(balance, 4, find<ElidedLabel>("lbl_balance")->font()))
      << balance.toStdString();
  EXPECT_EQ(find<ElidedLabel>("lbl_username_top")->text(), fsi_pdi(kOverride + "ola"));

  // The balance of a purchase, and then of the profile.
  service.reply_json("purchase",
                     Json{{"status", "ok"}, {"new_balance", (kOverride + "470").toStdString()}});
  QString after_purchase;
  service.reply_json(
      "profile",
      Json{{"status", "ok"},
           {"user", {{"username", "ola"}, {"credits", (kOverride + "470").toStdString()}}}});
  dialogs->while_open = [&](const FakeDialogs::Shown&) {};
  buy(Json(7));
  after_purchase = find<ElidedLabel>("lbl_balance")->text();
  EXPECT_EQ(after_purchase, fsi_pdi("470") + " pkt");
  EXPECT_TRUE(
      tail_drawn_last_in_order(after_purchase, 4, find<ElidedLabel>("lbl_balance")->font()));
  const QString card = find<ElidedLabel>("lbl_profile_balance")->text();
  EXPECT_EQ(card, fsi_pdi("470") + " pkt");
  EXPECT_TRUE(tail_drawn_last_in_order(card, 4, find<ElidedLabel>("lbl_profile_balance")->font()));
}

TEST_F(IsolationTest, AnOverrideInATitlesValuesTurnsOnlyThatValue) {
  start_logged_in();
  Json record = full_record(7);
  record["title"] = (kOverride + "Noc").toStdString();
  record["genre"] = (kOverride + "Dramat").toStdString();
  MovieDetailsWindow* window = open_details(record);
  // The window system paints the title in a line of its own: the override
  // is dropped there, as every direction control is.
  EXPECT_EQ(window->windowTitle(), "Noc");
  EXPECT_EQ(part<WrappedText>(window, "details_heading")->text(), fsi_pdi(kOverride + "Noc"));
  auto* meta = part<WrappedText>(window, "details_meta");
  const QString shown = meta->text();
  const QString after_genre = " • " + fsi_pdi("30") + " PKT • Odtworzenia: " + fsi_pdi("12") +
                              " • Wyświetlenia: " + fsi_pdi("340");
  EXPECT_EQ(shown, fsi_pdi(kOverride + "Dramat") + after_genre);
  EXPECT_TRUE(tail_drawn_last_in_order(shown, after_genre.size(), meta->font()))
      << shown.toStdString();
}

}  // namespace
}  // namespace nuvelta::testing
