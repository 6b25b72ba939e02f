/*
 * Sets the look of the whole application and offers helpers for widgets that differ from it.
 * apply_theme() registers substitute font families, then installs the style, the palette and the
 * default font, which widgets use unless given their own. The colour helpers change single roles
 * in one widget's palette, while the table style sheet carries its own fixed colours, which a
 * change of palette does not reach.
 */
#include "kit/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace nuvelta {

namespace {

// Names the family for helvetica() and is also the key of its substitutes in apply_theme(); if the
// two differed, the substitutes would not be found.
const QString kHelvetica = QStringLiteral("Helvetica");
const QString kConsolas = QStringLiteral("Consolas");

// Fusion draws every widget from the palette; on top of it the masked entry
// shows each character as a bullet.
class NuveltaStyle : public QProxyStyle {
  Q_OBJECT

 public:
  NuveltaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

QFont helvetica(int points, bool bold) {
  QFont font(kHelvetica, points, bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::Helvetica);
  return font;
}

QFont consolas(int points) {
  QFont font(kConsolas, points);
  font.setStyleHint(QFont::Monospace);
  return font;
}

void set_colors(QWidget* widget, const WidgetColors& colors) {
  QPalette palette = widget->palette();
  // An invalid colour keeps the widget's present one, so a caller can change just one of the two.
  if (colors.foreground.isValid()) palette.setColor(colors.foreground_role, colors.foreground);
  if (colors.background.isValid()) palette.setColor(colors.background_role, colors.background);
  widget->setPalette(palette);
}

void set_entry_colors(QWidget* entry, const QColor& text, const QColor& background) {
  set_colors(entry, {text, background, QPalette::Text, QPalette::Base});
}

void paint_focus_mark(QPainter& painter, const QRect& area) {
  painter.save();
  // Lets the mark reach the edge even when the caller has clipped the painter; restore() brings
  // the clip back.
  painter.setClipping(false);
  painter.setBrush(Qt::NoBrush);
  QPen ring(ACCENT_AMBER, 2);
  ring.setJoinStyle(Qt::MiterJoin);
  painter.setPen(ring);
  // A pen is centred on its line, so the 2-pixel ring is drawn 1 pixel in: on an area 100 wide it
  // covers columns 0-1 and 98-99. The black line below covers columns 2 and 97, right against the
  // ring.
  painter.drawRect(QRectF(area).adjusted(1, 1, -1, -1));
  painter.setPen(QPen(rgb(0x000000), 1));
  painter.drawRect(area.adjusted(2, 2, -3, -3));
  painter.restore();
}

QString table_style_sheet() {
  return QStringLiteral(
      "QTreeView, QTableView { background: #151515; color: #ffffff; border: none; outline: 0;"
      " alternate-background-color: #151515; }"
      "QTreeView::item, QTableView::item { height: 28px; border: none; }"
      "QTreeView::item:selected, QTableView::item:selected { background: #ffbf00;"
      " color: #000000; }"
      "QHeaderView { background: #1f1f1f; border: none; }"
      "QHeaderView::section { background: #1f1f1f; color: #ffffff; border: none;"
      " font-family: Helvetica; font-size: 10pt; font-weight: bold; }");
}

void apply_theme(QApplication& app) {
  QFont::insertSubstitutions(kHelvetica,
                             {QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(
      kConsolas, {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  QApplication::setStyle(new NuveltaStyle);  // the application takes ownership

  QPalette palette;
  // Without a colour group, setColor() sets the active, inactive and disabled groups alike, so
  // this palette does not grey out disabled widgets.
  palette.setColor(QPalette::Window, BG_MAIN);
  palette.setColor(QPalette::WindowText, TEXT_LIGHT);
  palette.setColor(QPalette::Base, BG_PANEL);
  palette.setColor(QPalette::AlternateBase, BG_PANEL);
  palette.setColor(QPalette::Text, TEXT_LIGHT);
  palette.setColor(QPalette::Button, BG_PANEL);
  palette.setColor(QPalette::ButtonText, TEXT_LIGHT);
  palette.setColor(QPalette::Highlight, ACCENT_AMBER);
  palette.setColor(QPalette::HighlightedText, rgb(0x000000));
  palette.setColor(QPalette::ToolTipBase, BG_PANEL);
  palette.setColor(QPalette::ToolTipText, TEXT_LIGHT);
  palette.setColor(QPalette::PlaceholderText, TEXT_MUTED);
  app.setPalette(palette);
  app.setFont(helvetica(10));
}

}  // namespace nuvelta

#include "theme.moc"
