#include "support/fake_dialogs.h"

namespace nuvelta::testing {

void FakeDialogs::show_message(QWidget* parent, BoxKind kind, const QString& title,
                               const QString& text) {
  shown.push_back({kind, title, text, parent});
  if (while_open) while_open(shown.back());
}

std::optional<QString> FakeDialogs::ask_text(QWidget* /*parent*/, const QString& title,
                                             const QString& prompt) {
  asked.push_back({title, prompt});
  if (answers.empty()) return std::nullopt;
  const bool cancelled = !answers.front().has_value();
  const QString text = answers.front().value_or(QString());
  answers.pop_front();
  if (cancelled) return std::nullopt;
  return text;
}

}  // namespace nuvelta::testing
