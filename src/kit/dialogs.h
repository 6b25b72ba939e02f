#pragma once

#include <QString>

#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace nuvelta {

enum class BoxKind { Information, Warning, Error };

// The title of the box that a gate shows to a user who is not logged in.
inline const QString kLoginRequiredTitle = QStringLiteral("Wymagane logowanie");

// Every modal box and the one-line input dialog go through here, so that
// they can be scripted. A box returns when the user has closed it; the event
// loop keeps running while it is open.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void show_message(QWidget* parent, BoxKind kind, const QString& title,
                            const QString& text) = 0;
  // The answer as typed, or nothing when the dialog was cancelled.
  virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                          const QString& prompt) = 0;
};

// The toolkit's message box for a text: a long text is shortened in the box
// and given whole, selectable, among the box's details.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, BoxKind kind, const QString& title,
                                              const QString& text);

// Message boxes and the input dialog of the toolkit.
std::shared_ptr<Dialogs> make_toolkit_dialogs();

}  // namespace nuvelta
