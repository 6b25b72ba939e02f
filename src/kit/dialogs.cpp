#include "kit/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QMessageBox>

#include "kit/box_text.h"
#include "kit/kit_accessible.h"
#include "service/shown_text.h"

namespace nuvelta {

namespace {

// Gives the keyboard focus back, when a box has closed, to the control that
// had it before, in the window that had it: the window manager would give
// it to the box's own window, the main window, also when the box was asked
// for from another window.
class FocusReturn {
 public:
  FocusReturn() : control_(QApplication::focusWidget()), window_(QApplication::activeWindow()) {
    if (control_ != nullptr) window_ = control_->window();
  }
  ~FocusReturn() {
    if (window_ == nullptr || !window_->isVisible()) return;
    window_->activateWindow();
    if (control_ != nullptr && control_->isVisible() && control_->isEnabled()) {
      control_->setFocus(Qt::ActiveWindowFocusReason);
    }
  }
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> control_;
  QPointer<QWidget> window_;
};

class ToolkitDialogs : public Dialogs {
 public:
  void show_message(QWidget* parent, BoxKind kind, const QString& title,
                    const QString& text) override {
    const FocusReturn back;
    make_message_box(parent, kind, title, text)->exec();
  }

  std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                  const QString& prompt) override {
    const FocusReturn back;
    bool accepted = false;
    QString answer =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &accepted);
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
  // Screen readers read the text itself, without the isolation marks.
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    label->setAccessibleName(spoken(shown.shown));
  }
  if (shown.shortened) box->setDetailedText(box_details(text));
  return box;
}

std::shared_ptr<Dialogs> make_toolkit_dialogs() {
  return std::make_shared<ToolkitDialogs>();
}

}  // namespace nuvelta
