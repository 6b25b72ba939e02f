/*
 * Puts Qt's own modal boxes and text prompt behind the Dialogs interface; callers get the
 * implementation as a shared pointer from the factory at the end.
 */
#include "app/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace nuvelta {

namespace {

class ToolkitDialogs : public Dialogs {
 public:
  void show_message(QWidget* parent, BoxKind kind, const QString& title,
                    const QString& text) override {
    switch (kind) {
      case BoxKind::Information:
        QMessageBox::information(parent, title, text);
        break;
      case BoxKind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
      case BoxKind::Error:
        QMessageBox::critical(parent, title, text);
        break;
    }
  }

  std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                  const QString& prompt) override {
    bool accepted = false;
    QString answer =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &accepted);
    // Cancelling gives nothing, while accepting an empty field gives an empty string, so the
    // caller can tell the two apart.
    if (!accepted) return std::nullopt;
    return answer;
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_toolkit_dialogs() { return std::make_shared<ToolkitDialogs>(); }

}  // namespace nuvelta
