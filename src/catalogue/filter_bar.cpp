/*
 * Builds the row with the search field and the genre drop-down, and turns what the user enters
 * there into a filtered movie grid. Typed text reaches search_var at once, but filtering waits for
 * a one-shot timer that each released key restarts; picking a genre filters immediately. Both ways
 * end in apply_filters, which reads search_var and genre_var, so these must be set before it runs.
 * set_genre and update_genre_filter keep the button in step with genre_var, and both tolerate a
 * bar that has not been built yet.
 */
#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "app/nuvelta_app.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/filters.h"

namespace nuvelta {

namespace {

const QColor kBoxBorder = rgb(0x2a2a2a);
// The widest the genre button and the genre menu's entries become.
constexpr int kGenreButtonMaxWidth = 240;
// Limits the text alone, in pixels; the padding in kGenreMenuStyle comes on top.
constexpr int kGenreMenuEntryMaxWidth = 360;

const QString kGenreMenuStyle = QStringLiteral(
    "QMenu { background: #151515; color: #ffffff; border: none;"
    " font-family: Helvetica; font-size: 10pt; }"
    "QMenu::item { padding: 4px 12px; }"
    "QMenu::item:selected { background: #ffbf00; color: #000000; }");

// A menu entry's label: on one line, cut to the menu's width, and with '&'
// doubled, which would otherwise mark a shortcut.
QString menu_label(const QString& text, const QFontMetrics& metrics) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  // Cut before '&' is doubled: measured afterwards, a pair would count as two characters though
  // one is drawn, and the cut could leave half a pair, which would mark a shortcut.
  QString label = metrics.elidedText(line, Qt::ElideRight, kGenreMenuEntryMaxWidth);
  label.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return label;
}

// What screen readers call the genre button.
QString genre_button_name(const QString& genre) {
  return QStringLiteral("Gatunek: ") + genre;
}

// Keeps the arrow over the right end of the genre box, vertically centred,
// whatever size the box takes.
class ArrowPlacer : public QObject {
  Q_OBJECT

 public:
  ArrowPlacer(QWidget* box, QWidget* arrow) : QObject(box), box_(box), arrow_(arrow) {
    box->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Show is handled too, so the arrow is placed when the box appears even if no resize comes
    // with it.
    if (watched == box_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      place();
    }
    // False lets the box handle the event as well; true would swallow it.
    return false;
  }

  void place() {
    // The size must be settled first, since the position below is worked out from the arrow's
    // width and height.
    arrow_->adjustSize();
    const QRect inner = box_->contentsRect();
    // QRect::right() is left + width - 1, hence the + 1. In a box 200 wide starting at 0, an arrow
    // 10 wide goes to 199 + 1 - 12 - 10 = 178, which leaves 12 pixels free on its right.
    arrow_->move(inner.right() + 1 - 12 - arrow_->width(),
                 inner.top() + (inner.height() - arrow_->height()) / 2);
    arrow_->raise();
  }

 private:
  QWidget* box_;
  QWidget* arrow_;
};

}  // namespace

// Takes genre_var and genre_options as they stand: the button shows the current genre, and a menu
// filled from empty options stays empty until update_genre_filter refills it.
void NuveltaApp::build_filter_bar() {
  auto* bar_row = bare_layout<QHBoxLayout>(filter_bar);

  auto* search_wrap = new PanelFrame(BG_MAIN, filter_bar);
  pack(bar_row, search_wrap, {QMargins(0, 0, 10, 0), {}, 1});
  auto* wrap_row = bare_layout<QHBoxLayout>(search_wrap);
  search_box = new PanelFrame(BG_PANEL, search_wrap);
  search_box->set_border_color(kBoxBorder);
  wrap_row->addWidget(search_box);
  auto* box_row = bare_layout<QHBoxLayout>(search_box);

  auto* search_icon = new ClickableLabel(QStringLiteral("⌕"), search_box);
  search_icon->setFont(helvetica(12));
  search_icon->set_colors(TEXT_MUTED, BG_PANEL);
  pack(box_row, search_icon, {QMargins(10, 8, 6, 8), Qt::AlignVCenter});

  search_entry = new WatchedEntry(search_box);
  search_entry->setFont(helvetica(11));
  search_entry->setFrame(false);
  search_entry->setTextMargins(0, 9, 0, 9);
  search_entry->setAccessibleName(QStringLiteral("Szukaj"));
  set_entry_colors(search_entry, TEXT_LIGHT, BG_PANEL);
  pack(box_row, search_entry, {QMargins(0, 0, 10, 0), Qt::AlignVCenter, 1});
  // Only stores the text. apply_filters reads search_var when the delay started by a released key
  // runs out, so it sees the newest text.
  connect(search_entry, &QLineEdit::textChanged, this,
          [this](const QString& text) { search_var = text; });
  connect(search_entry, &WatchedEntry::key_released, this, &NuveltaApp::schedule_apply_filters);
  connect(search_entry, &WatchedEntry::focus_gained, this, &NuveltaApp::search_focus_in);
  connect(search_entry, &WatchedEntry::focus_lost, this, &NuveltaApp::search_focus_out);

  auto* genre_wrap = new PanelFrame(BG_MAIN, filter_bar);
  bar_row->addWidget(genre_wrap, 0, Qt::AlignVCenter);
  auto* genre_row = bare_layout<QHBoxLayout>(genre_wrap);
  genre_box = new PanelFrame(BG_PANEL, genre_wrap);
  genre_box->set_border_color(kBoxBorder);
  genre_row->addWidget(genre_box);
  auto* genre_box_row = bare_layout<QHBoxLayout>(genre_box);

  genre_display = genre_var;
  // A genre comes from the service: a long one is cut to fit the box.
  genre_button = new FlatButton(shown_genre(genre_display), genre_box);
  genre_button->set_elided(kGenreButtonMaxWidth);
  // Screen readers get the bare genre after a prefix, not the button's own text, which may be cut
  // and carry isolating marks.
  genre_button->setAccessibleName(genre_button_name(genre_display));
  genre_button->setFont(helvetica(11));
  genre_button->set_colors(TEXT_LIGHT, BG_PANEL);
  genre_button->setContentsMargins(12, 8, 12, 8);
  genre_button->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  genre_button->setCursor(Qt::PointingHandCursor);
  genre_box_row->addWidget(genre_button);

  genre_menu_widget = new QMenu(genre_button);
  genre_menu_widget->setStyleSheet(kGenreMenuStyle);
  genre_menu_widget->setTearOffEnabled(false);
  genre_menu_widget->setToolTipsVisible(true);
  connect(genre_menu_widget, &QMenu::aboutToHide, this, &NuveltaApp::genre_menu_closed);
  fill_genre_menu();

  // A child of the box but not in its layout, so the button keeps the full width beneath it and
  // ArrowPlacer alone sets its position.
  arrow_label = new ClickableLabel(QStringLiteral("⌄"), genre_box);
  arrow_label->setFont(helvetica(11, true));
  arrow_label->set_colors(TEXT_MUTED, BG_PANEL);
  arrow_label->setCursor(Qt::PointingHandCursor);
  new ArrowPlacer(genre_box, arrow_label);  // owned by the box

  // The button and the arrow overlap but are separate widgets, so both carry the same border
  // handlers; with them on the button alone, the highlight would go when the pointer moved onto
  // the arrow.
  connect(genre_button, &FlatButton::entered, this,
          [this] { genre_box->set_border_color(ACCENT_AMBER); });
  connect(genre_button, &FlatButton::left, this,
          [this] { genre_box->set_border_color(kBoxBorder); });
  connect(genre_button, &FlatButton::clicked, this, &NuveltaApp::open_genre_menu);
  // The arrow is part of the genre button's face: the button alone is the
  // control that the keyboard and screen readers reach.
  connect(arrow_label, &ClickableLabel::entered, this,
          [this] { genre_box->set_border_color(ACCENT_AMBER); });
  connect(arrow_label, &ClickableLabel::left, this,
          [this] { genre_box->set_border_color(kBoxBorder); });
  connect(arrow_label, &ClickableLabel::clicked, this, &NuveltaApp::open_genre_menu);
}

void NuveltaApp::genre_menu_closed() {
  // While the menu was open it took the pointer's leave events; the border
  // follows where the pointer is now.
  const auto under_pointer = [](const QWidget* widget) {
    return widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
  };
  // Only ever turns the highlight off: a pointer still over either widget leaves the border as it
  // is.
  if (!under_pointer(genre_button) && !under_pointer(arrow_label)) {
    genre_box->set_border_color(kBoxBorder);
  }
}

void NuveltaApp::open_genre_menu() {
  // popup() returns at once, so the choice arrives later through an entry's triggered signal. The
  // point is the button's lower left corner: for a button 36 high at (500, 200) on the screen, the
  // menu opens at (500, 236).
  genre_menu_widget->popup(genre_button->mapToGlobal(QPoint(0, genre_button->height())));
}

void NuveltaApp::search_focus_in() {
  search_box->set_border_color(ACCENT_AMBER);
}

void NuveltaApp::search_focus_out() {
  search_box->set_border_color(kBoxBorder);
}

void NuveltaApp::schedule_apply_filters() {
  // Created on first use and then kept, so the timeout is connected once; connecting on each call
  // would run apply_filters several times per timeout.
  if (filter_after_id == nullptr) {
    filter_after_id = new QTimer(this);
    filter_after_id->setSingleShot(true);
    connect(filter_after_id, &QTimer::timeout, this, &NuveltaApp::apply_filters);
  }
  // With a delay of 200 ms, keys released at 0, 100 and 150 ms lead to one filter run, at 350 ms.
  filter_after_id->start(options_.search_delay);  // restarts a pending delay
}

void NuveltaApp::apply_filters() {
  if (scrollable_frame == nullptr) return;
  // Must come before filter(), which pairs entry i of the index with all_movies[i]; with a stale
  // index the wrong movies would pass.
  catalogue_index_.sync(all_movies);
  filtered_movies = catalogue_index_.filter(all_movies, search_var, genre_var);
  rebuild_movie_grid(true);
}

// Filters without the typing delay. search_var is already current, so text typed a moment ago is
// applied as well.
void NuveltaApp::set_genre(const QString& value) {
  genre_var = value;
  genre_display = value;
  if (genre_button != nullptr) {
    genre_button->setText(shown_genre(genre_display));
    genre_button->setAccessibleName(genre_button_name(genre_display));
  }
  apply_filters();
}

// Derives the options from all_movies and falls back to kAllGenres when the chosen genre is no
// longer among them. It does not run apply_filters, so the caller has to do that for the grid to
// follow.
void NuveltaApp::update_genre_filter() {
  genre_options = genre_options_for(all_movies);
  if (!genre_options.contains(genre_var.trimmed())) {
    genre_var = kAllGenres;
    genre_display = kAllGenres;
    if (genre_button != nullptr) {
      genre_button->setText(shown_genre(genre_display));
      genre_button->setAccessibleName(genre_button_name(genre_display));
    }
  }
  if (genre_menu_widget == nullptr) return;
  genre_menu_widget->clear();
  fill_genre_menu();
}

void NuveltaApp::fill_genre_menu() {
  // Has to stay the same font as in kGenreMenuStyle, or the labels would be cut at the wrong
  // width.
  const QFontMetrics metrics(helvetica(10));
  for (const QString& option : genre_options) {
    // The label is cut first and isolated second, so the cut cannot remove the closing mark.
    QAction* entry = genre_menu_widget->addAction(shown_genre(menu_label(option, metrics)));
    entry->setToolTip(shown_genre(option));
    // Captures the genre itself, not the label: a label that was cut or has '&' doubled would
    // match no movie's genre.
    connect(entry, &QAction::triggered, this, [this, option] { set_genre(option); });
  }
}

}  // namespace nuvelta

#include "filter_bar.moc"
