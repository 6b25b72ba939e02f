/*
 * Puts message boxes and a one-line question on screen behind the Dialogs interface. A message is
 * first run through box_text, then built into a QMessageBox, and show_message runs that box
 * modally; a question goes straight to QInputDialog. Building is kept apart from running, so a
 * caller can get a finished box without blocking.
 */
#include "kit/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

#include "kit/box_text.h"
#include "service/shown_text.h"

namespace nuvelta {

namespace {

class ToolkitDialogs : public Dialogs {
 public:
  void show_message(QWidget* parent, BoxKind kind, const QString& title,
                    const QString& text) override {
    make_message_box(parent, kind, title, text)->exec();
  }

  std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                  const QString& prompt) override {
    bool accepted = false;
    QString answer =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &accepted);
    // The flag tells a cancelled dialog from an empty answer: OK on an empty field gives an empty
    // string, Cancel gives nullopt.
    if (!accepted) return std::nullopt;
    return answer;
  }
};

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, BoxKind kind, const QString& title,
                                              const QString& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == BoxKind::Warning) icon = QMessageBox::Warning;
  if (kind == BoxKind::Error) icon = QMessageBox::Critical;
  const BoxText shown = box_text(text);
  auto box = std::make_unique<QMessageBox>(icon, title, QString(), QMessageBox::Ok, parent);
  // Texts from the service are shown as they are, never as markup, and
  // isolated, so that their direction marks do not spill into the box.
  box->setTextFormat(Qt::PlainText);
  box->setText(isolated(shown.shown));
  // The details get the original text, without the isolation added to the box's own line.
  if (shown.shortened) box->setDetailedText(text);
  return box;
}

std::shared_ptr<Dialogs> make_toolkit_dialogs() {
  return std::make_shared<ToolkitDialogs>();
}

}  // namespace nuvelta
