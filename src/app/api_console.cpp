/*
 * Shows a running log in a pane of fixed height. The constructor puts a caption above a text box,
 * and append writes each entry at the end of that box and scrolls to it.
 */
#include "app/api_console.h"

#include <QBoxLayout>
#include <QPlainTextEdit>

#include "kit/theme.h"

namespace nuvelta {

namespace {

const QColor kConsoleBackground = rgb(0x000000);
const QColor kConsoleCaption = rgb(0x444444);
const QColor kConsoleBox = rgb(0x050505);
const QColor kConsoleText = rgb(0x00ff00);

}  // namespace

ApiConsole::ApiConsole(QWidget* parent) : PanelFrame(kConsoleBackground, parent) {
  auto* console_rows = bare_layout<QVBoxLayout>(this);
  console_rows->setContentsMargins(0, 5, 0, 5);
  auto* caption = new ClickableLabel(QStringLiteral(" Konsola API:"), this);
  caption->setFont(consolas(8));
  caption->set_colors(kConsoleCaption, kConsoleBackground);
  console_rows->addWidget(caption, 0, Qt::AlignLeft);
  txt_logs_ = new QPlainTextEdit(this);
  txt_logs_->setObjectName(QStringLiteral("txt_logs"));
  // The limit counts blocks: an entry with line breaks uses several, and the empty block after the
  // last newline is one too.
  txt_logs_->setMaximumBlockCount(kConsoleMaxLines);
  txt_logs_->setFont(consolas(9));
  txt_logs_->setFrameShape(QFrame::NoFrame);
  txt_logs_->setFocusPolicy(Qt::ClickFocus);
  txt_logs_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txt_logs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txt_logs_->document()->setDocumentMargin(2);
  set_entry_colors(txt_logs_, kConsoleText, kConsoleBox);
  // The 4 is the document margin of 2 above and below: a line spacing of 14 gives 88 pixels.
  txt_logs_->setFixedHeight(QFontMetrics(txt_logs_->font()).lineSpacing() * 6 + 4);
  pack(console_rows, txt_logs_, {QMargins(5, 5, 5, 5)});
}

void ApiConsole::append(const QString& entry) {
  // Text goes in at the cursor, which a click may have moved; without this, an entry could land
  // mid-text or replace a selection.
  txt_logs_->moveCursor(QTextCursor::End);
  txt_logs_->insertPlainText(entry + QLatin1Char('\n'));
  txt_logs_->ensureCursorVisible();
}

}  // namespace nuvelta
