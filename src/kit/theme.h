#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <QPalette>

class QApplication;
class QPainter;
class QRect;
class QWidget;

namespace nuvelta {

inline const QColor BG_MAIN{0x0a, 0x0a, 0x0a};
inline const QColor BG_PANEL{0x15, 0x15, 0x15};
inline const QColor ACCENT_AMBER{0xff, 0xbf, 0x00};
inline const QColor TEXT_LIGHT{0xff, 0xff, 0xff};
inline const QColor TEXT_MUTED{0xa0, 0xa0, 0xa0};
inline const QColor INPUT_BG{0xff, 0xff, 0xff};
inline const QColor INPUT_FG{0x00, 0x00, 0x00};

inline QColor rgb(unsigned value) {
  return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

// Every text of the client is set in Helvetica, the API console in Consolas.
// Where they are not installed, metric-compatible families stand in.
QFont helvetica(int points, bool bold = false);
QFont consolas(int points);

// Sets the colours of `widget` for the given roles; an invalid colour leaves
// its role as it is. Text roles: WindowText for labels and frames, Text for
// entries and text boxes; background roles: Window and Base.
struct WidgetColors {
  QColor foreground;
  QColor background;
  QPalette::ColorRole foreground_role = QPalette::WindowText;
  QPalette::ColorRole background_role = QPalette::Window;
};
void set_colors(QWidget* widget, const WidgetColors& colors);

// The colours of a text entry or text box: its text, its cursor and its
// background.
void set_entry_colors(QWidget* entry, const QColor& text, const QColor& background);

// The flat, fully coloured widget style, the palette and the font stand-ins.
void apply_theme(QApplication& app);

// The keyboard focus mark: an amber ring along the inside of `area`, with a
// dark line inside it, so that it shows on dark and on amber surfaces alike.
void paint_focus_mark(QPainter& painter, const QRect& area);

// The one style of every table of the client, set on each table.
QString table_style_sheet();

}  // namespace nuvelta
