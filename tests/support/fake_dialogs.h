#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "kit/dialogs.h"

namespace nuvelta::testing {

// Dialogs that record what they were asked to show and answer from a script.
// A box "stays open" for as long as `while_open` runs, so a test can let the
// event loop run then, as a real modal box does.
class FakeDialogs : public Dialogs {
 public:
  struct Shown {
    BoxKind kind;
    QString title;
    QString text;
    QWidget* parent = nullptr;  // the window the box belongs to
  };

  void show_message(QWidget* parent, BoxKind kind, const QString& title,
                    const QString& text) override;
  std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                  const QString& prompt) override;

  // Answers for the input dialog in order; nothing stands for Cancel.
  std::deque<std::optional<QString>> answers;
  std::function<void(const Shown&)> while_open;

  std::vector<Shown> shown;
  struct Asked {
    QString title;
    QString prompt;
  };
  std::vector<Asked> asked;
};

}  // namespace nuvelta::testing
