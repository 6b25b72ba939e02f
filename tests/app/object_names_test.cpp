// The names, kinds, accessible names and roles of the window's widgets, as
// tools that look at the window see them, after start, after a login and
// with a details window open. The lists are recorded in object_names/; a
// change to the window's widgets shows here as a difference from them. With
// NUVELTA_RECORD_OBJECT_NAMES=1 in the environment the test writes the lists
// anew instead of comparing (and fails, so that a recording never passes
// unnoticed).

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QMetaEnum>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/app_fixture.h"
#include "support/find.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using testing::AppTest;
using testing::click;
using testing::click_at;
using testing::wait_until;

// The toolkit class that `object` is a kind of: the first class in its
// ancestry that is the toolkit's own, which stays the same whatever the
// program's own classes are called.
QString toolkit_class(const QObject& object) {
  for (const QMetaObject* meta = object.metaObject(); meta != nullptr;
       meta = meta->superClass()) {
    const QString name = QString::fromLatin1(meta->className());
    if (name.startsWith(QLatin1Char('Q'))) return name;
  }
  return QStringLiteral("?");
}

QString role_name(QAccessible::Role role) {
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return key != nullptr ? QString::fromLatin1(key) : QString::number(role);
}

// One line for each named widget under `window`, its own included, sorted.
QStringList named_widgets(QWidget& window) {
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  QStringList lines;
  for (QWidget* widget : widgets) {
    if (widget->objectName().isEmpty()) continue;
    QString accessible_name;
    QString role;
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) {
      accessible_name = face->text(QAccessible::Name);
      role = role_name(face->role());
    }
    accessible_name.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    lines << widget->objectName() + QLatin1Char('\t') + toolkit_class(*widget) +
                 QLatin1Char('\t') + accessible_name + QLatin1Char('\t') + role;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

QString recorded_path(const char* state) {
  return QStringLiteral(NUVELTA_SOURCE_DIR "/tests/app/object_names/%1.txt")
      .arg(QString::fromLatin1(state));
}

// Compares the widgets under `window` with the list recorded for `state`, or
// records them.
void expect_recorded(QWidget& window, const char* state) {
  const QStringList lines = named_widgets(window);
  QFile file(recorded_path(state));
  if (qEnvironmentVariableIntValue("NUVELTA_RECORD_OBJECT_NAMES") == 1) {
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    ADD_FAILURE() << "recorded " << file.fileName().toStdString();
    return;
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
  QStringList recorded = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!recorded.isEmpty() && recorded.back().isEmpty()) recorded.removeLast();
  for (const QString& line : recorded) {
    EXPECT_TRUE(lines.contains(line)) << state << ": gone: " << line.toStdString();
  }
  for (const QString& line : lines) {
    EXPECT_TRUE(recorded.contains(line)) << state << ": new: " << line.toStdString();
  }
  EXPECT_EQ(lines, recorded) << state;
}

int accessible_children(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face != nullptr ? face->childCount() : -1;
}

class ObjectNamesTest : public AppTest {};

TEST_F(ObjectNamesTest, MatchTheRecordedLists) {
  const std::vector<Json> records = {testing::movie_record(1, "Pierwszy"),
                                     testing::movie_record(2, "Drugi"),
                                     testing::movie_record(3, "Trzeci")};
  service.reply_json("movies", testing::catalogue_page(1, 1, records));
  start_and_settle();
  expect_recorded(*root, "after_start");

  service.reply_json("login", testing::kWelcome);
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 120},
      "my_movies": [{"id": 2, "title": "Drugi", "purchase_date": "2026-01-02"}]})"));
  Json hot = Json::parse(R"({"status": "ok", "data": {}})");
  hot["data"]["most_watched"] = Json::array({records[0], records[1]});
  hot["data"]["trending"] = Json::array({records[2]});
  service.reply_json("get_hot", hot);
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  click(find<QWidget>("btn_login"));
  QWidget* first_row = find<QWidget>("hot_frame_1");
  QWidget* second_row = find<QWidget>("hot_frame_2");
  ASSERT_TRUE(wait_until([&] {
    return accessible_children(first_row) == 2 && accessible_children(second_row) == 1;
  }));
  QWidget* grid = find<QWidget>("scrollable_frame");
  ASSERT_TRUE(wait_until([&] { return accessible_children(grid) == 3; }));
  expect_recorded(*root, "after_login");

  // A click on the first tile's poster opens its window.
  QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(grid)->child(0);
  ASSERT_NE(tile, nullptr);
  const QRect poster = tile->rect();
  click_at(grid, grid->mapFromGlobal(QPoint(poster.center().x(), poster.top() + 40)));
  ASSERT_TRUE(wait_until(
      [&] { return root->findChild<QWidget*>(QStringLiteral("movie_details_window")) != nullptr; }));
  expect_recorded(*root, "details_open");
}

}  // namespace
}  // namespace nuvelta
