#include "catalogue/filter_bar.h"

#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <cmath>

#include "catalogue/filters.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "service/service_gateway.h"

namespace nuvelta {

namespace {

const QColor kBoxBorder = rgb(0x2a2a2a);
// The widest the genre button and the genre menu's entries become.
constexpr int kGenreButtonMaxWidth = 240;
constexpr int kGenreMenuEntryMaxWidth = 360;
// The genre button's padding, and the space between its text and the arrow
// drawn at its right end.
constexpr int kGenrePadX = 12;
constexpr int kGenrePadY = 8;
constexpr int kGenreArrowGap = 6;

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
    arrow_->adjustSize();
    const QRect inner = box_->contentsRect();
    arrow_->move(inner.right() + 1 - kGenrePadX - arrow_->width(),
                 inner.top() + (inner.height() - arrow_->height()) / 2);
    arrow_->raise();
  }

 private:
  QWidget* box_;
  QWidget* arrow_;
};

}  // namespace

FilterBar::FilterBar(std::chrono::milliseconds search_delay, ServiceGateway& service,
                     QWidget* parent)
    : PanelFrame(BG_MAIN, parent),
      search_delay_(search_delay),
      service_(service),
      genre_var_(kAllGenres),
      genre_options_{kAllGenres} {
  setObjectName(QStringLiteral("filter_bar"));
  auto* bar_row = bare_layout<QHBoxLayout>(this);

  auto* search_wrap = new PanelFrame(BG_MAIN, this);
  pack(bar_row, search_wrap, {QMargins(0, 0, 10, 0), {}, 1});
  auto* wrap_row = bare_layout<QHBoxLayout>(search_wrap);
  search_box_ = new PanelFrame(BG_PANEL, search_wrap);
  search_box_->setObjectName(QStringLiteral("search_box"));
  search_box_->set_border_color(kBoxBorder);
  wrap_row->addWidget(search_box_);
  auto* box_row = bare_layout<QHBoxLayout>(search_box_);

  auto* search_icon = new ClickableLabel(QStringLiteral("⌕"), search_box_);
  search_icon->setFont(helvetica(12));
  search_icon->set_colors(TEXT_MUTED, BG_PANEL);
  pack(box_row, search_icon, {QMargins(10, 8, 6, 8), Qt::AlignVCenter});

  search_entry_ = new WatchedEntry(search_box_);
  search_entry_->setObjectName(QStringLiteral("search_entry"));
  search_entry_->setFont(helvetica(11));
  search_entry_->setFrame(false);
  search_entry_->setTextMargins(0, 9, 0, 9);
  search_entry_->setAccessibleName(QStringLiteral("Szukaj"));
  set_entry_colors(search_entry_, TEXT_LIGHT, BG_PANEL);
  pack(box_row, search_entry_, {QMargins(0, 0, 10, 0), Qt::AlignVCenter, 1});
  connect(search_entry_, &WatchedEntry::key_released, this, &FilterBar::schedule_apply_filters);
  connect(search_entry_, &WatchedEntry::focus_gained, this,
          [this] { search_box_->set_border_color(ACCENT_AMBER); });
  connect(search_entry_, &WatchedEntry::focus_lost, this,
          [this] { search_box_->set_border_color(kBoxBorder); });

  auto* genre_wrap = new PanelFrame(BG_MAIN, this);
  bar_row->addWidget(genre_wrap, 0, Qt::AlignVCenter);
  auto* genre_row = bare_layout<QHBoxLayout>(genre_wrap);
  genre_box_ = new PanelFrame(BG_PANEL, genre_wrap);
  genre_box_->setObjectName(QStringLiteral("genre_box"));
  genre_box_->set_border_color(kBoxBorder);
  genre_row->addWidget(genre_box_);
  auto* genre_box_row = bare_layout<QHBoxLayout>(genre_box_);

  // A genre comes from the service: a long one is cut to fit the box.
  genre_button_ = new FlatButton(shown_genre(genre_var_), genre_box_);
  genre_button_->setObjectName(QStringLiteral("genre_button"));
  genre_button_->set_elided(kGenreButtonMaxWidth);
  genre_button_->setAccessibleName(genre_button_name(genre_var_));
  genre_button_->setFont(helvetica(11));
  genre_button_->set_colors(TEXT_LIGHT, BG_PANEL);
  genre_button_->setContentsMargins(kGenrePadX, kGenrePadY, kGenrePadX, kGenrePadY);
  genre_button_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  genre_button_->setCursor(Qt::PointingHandCursor);
  genre_box_row->addWidget(genre_button_);

  genre_menu_ = new QMenu(genre_button_);
  genre_menu_->setObjectName(QStringLiteral("genre_menu_widget"));
  genre_menu_->setStyleSheet(kGenreMenuStyle);
  genre_menu_->setTearOffEnabled(false);
  genre_menu_->setToolTipsVisible(true);
  connect(genre_menu_, &QMenu::aboutToHide, this, &FilterBar::genre_menu_closed);
  fill_genre_menu();

  arrow_label_ = new ClickableLabel(QStringLiteral("⌄"), genre_box_);
  arrow_label_->setObjectName(QStringLiteral("arrow_label"));
  arrow_label_->setFont(helvetica(11, true));
  arrow_label_->set_colors(TEXT_MUTED, BG_PANEL);
  arrow_label_->setCursor(Qt::PointingHandCursor);
  new ArrowPlacer(genre_box_, arrow_label_);  // owned by the box
  // The text ends before the arrow, which stands beside it.
  genre_button_->setContentsMargins(
      kGenrePadX, kGenrePadY, kGenrePadX + arrow_label_->sizeHint().width() + kGenreArrowGap,
      kGenrePadY);
  fit_genre_button();

  connect(genre_button_, &FlatButton::entered, this,
          [this] { genre_box_->set_border_color(ACCENT_AMBER); });
  connect(genre_button_, &FlatButton::left, this,
          [this] { genre_box_->set_border_color(kBoxBorder); });
  connect(genre_button_, &FlatButton::clicked, this, &FilterBar::open_genre_menu);
  // The arrow is part of the genre button's face: the button alone is the
  // control that the keyboard and screen readers reach.
  connect(arrow_label_, &ClickableLabel::entered, this,
          [this] { genre_box_->set_border_color(ACCENT_AMBER); });
  connect(arrow_label_, &ClickableLabel::left, this,
          [this] { genre_box_->set_border_color(kBoxBorder); });
  connect(arrow_label_, &ClickableLabel::clicked, this, &FilterBar::open_genre_menu);
}

QString FilterBar::search_text() const {
  return search_entry_->text();
}

std::vector<QWidget*> FilterBar::tab_order() const {
  return {search_entry_, genre_button_};
}

void FilterBar::focus_search() {
  search_entry_->setFocus(Qt::ShortcutFocusReason);
}

void FilterBar::genre_menu_closed() {
  // While the menu was open it took the pointer's leave events; the border
  // follows where the pointer is now.
  const auto under_pointer = [](const QWidget* widget) {
    return widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
  };
  if (!under_pointer(genre_button_) && !under_pointer(arrow_label_)) {
    genre_box_->set_border_color(kBoxBorder);
  }
}

void FilterBar::open_genre_menu() {
  genre_menu_->popup(genre_button_->mapToGlobal(QPoint(0, genre_button_->height())));
}

void FilterBar::schedule_apply_filters() {
  if (search_delay_timer_ == nullptr) {
    search_delay_timer_ = new QTimer(this);
    search_delay_timer_->setSingleShot(true);
    connect(search_delay_timer_, &QTimer::timeout, this, &FilterBar::filters_changed);
  }
  search_delay_timer_->start(search_delay_);  // restarts a pending delay
}

void FilterBar::show_genre(const QString& genre) {
  genre_button_->setText(shown_genre(genre));
  genre_button_->setAccessibleName(genre_button_name(genre));
}

void FilterBar::set_genre(const QString& value) {
  if (service_.hold([this, value] { set_genre(value); })) return;
  genre_var_ = value;
  show_genre(value);
  emit filters_changed();
}

void FilterBar::update_genre_filter(const std::vector<MovieRef>& records) {
  genre_options_ = genre_options_for(records);
  if (!genre_options_.contains(genre_var_.trimmed())) {
    genre_var_ = kAllGenres;
    show_genre(kAllGenres);
  }
  genre_menu_->clear();
  fill_genre_menu();
  fit_genre_button();
}

void FilterBar::fit_genre_button() {
  // Never narrower than "Wszystkie"; a chosen genre widens the button up to
  // the widest it becomes, so that one that fits shows whole. Genres come
  // from the service: they never raise the window's minimum width.
  const QMargins margins = genre_button_->contentsMargins();
  const QFontMetricsF metrics(genre_button_->font());
  const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(kAllGenres)));
  genre_button_->setMinimumWidth(text + margins.left() + margins.right());
}

void FilterBar::fill_genre_menu() {
  const QFontMetrics metrics(helvetica(10));
  for (const QString& option : genre_options_) {
    QAction* entry = genre_menu_->addAction(shown_genre(menu_label(option, metrics)));
    entry->setToolTip(shown_genre(option));
    connect(entry, &QAction::triggered, this, [this, option] { set_genre(option); });
  }
}

}  // namespace nuvelta

#include "filter_bar.moc"
