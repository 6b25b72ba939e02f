#pragma once

#include "kit/widgets.h"

class QPlainTextEdit;

namespace nuvelta {

// The oldest lines go once the console holds this many.
inline constexpr int kConsoleMaxLines = 5000;

// The API console pane at the bottom of the window: the caption
// " Konsola API:" and a text box of six lines, green on black, to whose end
// every line is appended, scrolled to the newest.
class ApiConsole : public PanelFrame {
  Q_OBJECT

 public:
  explicit ApiConsole(QWidget* parent = nullptr);

  // Appends one entry as a line of its own.
  void append(const QString& entry);

 private:
  QPlainTextEdit* txt_logs_ = nullptr;
};

}  // namespace nuvelta
