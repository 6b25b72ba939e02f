#include "title/details_window.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QTextEdit>

#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "title/poster_label.h"
#include "title/details_widgets.h"
#include "title/title_texts.h"

namespace nuvelta {

namespace {

constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 860;
constexpr int kOuterPadding = 20;
constexpr int kTextWrapWidth = 650;
// However long a title or its facts, the description keeps room below them.
constexpr int kHeadingMaxLines = 4;
constexpr int kMetaMaxLines = 3;
constexpr int kButtonGap = 8;
constexpr int kDescriptionPadding = 12;

const QColor kPosterBackground = rgb(0x111111);
const QColor kOwnedBackground = rgb(0x2c2c2c);
const QColor kBuyText = rgb(0x000000);
const QColor kOpenBackground = rgb(0x242424);
const QColor kDescriptionBorder = rgb(0x2a2a2a);

FlatButton* make_button(const QString& text, const QColor& foreground, const QColor& background,
                        Qt::CursorShape cursor, QWidget* parent) {
  auto* button = new FlatButton(text, parent);
  button->setFont(helvetica(11, true));
  button->set_colors(foreground, background);
  button->setContentsMargins(12, 10, 12, 10);
  button->setAlignment(Qt::AlignCenter);
  button->setCursor(cursor);
  return button;
}

}  // namespace

MovieDetailsWindow::MovieDetailsWindow(const Json& movie, const IdSet& owned_movie_ids,
                                       QWidget* parent)
    // A dialog of the main window: window managers keep it above the main
    // window and give it no taskbar entry of its own (WM_TRANSIENT_FOR on
    // X11). It stays non-modal, so the main window stays usable.
    : QWidget(parent, Qt::Dialog), movie_id_(movie_id_of(movie)) {
  setObjectName(QStringLiteral("movie_details_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  const DetailsTexts texts = details_texts(movie);
  setWindowTitle(texts.window_title);
  resize(kWindowWidth, kWindowHeight);
  set_colors(this, {{}, BG_MAIN});
  setAutoFillBackground(true);

  auto* window_box = bare_layout<QVBoxLayout>(this);
  auto* frame = new PanelFrame(BG_MAIN, this);
  frame->setObjectName(QStringLiteral("details_frame"));
  pack(window_box, frame,
       {QMargins(kOuterPadding, kOuterPadding, kOuterPadding, kOuterPadding), {}, 1});
  auto* rows = bare_layout<QVBoxLayout>(frame);

  poster_holder_ = new PanelFrame(kPosterBackground, frame);
  poster_holder_->setObjectName(QStringLiteral("poster_holder"));
  poster_holder_->setFixedSize(kDetailsPosterWidth, kDetailsPosterHeight);
  poster_label_ = new PosterLabel(QStringLiteral("Ładowanie plakatu..."), poster_holder_);
  poster_label_->setObjectName(QStringLiteral("poster_label"));
  poster_label_->setFont(helvetica(11));
  set_colors(poster_label_, {TEXT_MUTED, kPosterBackground});
  bare_layout<QVBoxLayout>(poster_holder_)->addWidget(poster_label_);
  pack(rows, poster_holder_, {QMargins(0, 0, 0, 18), Qt::AlignHCenter});

  heading_ = new WrappedText(texts.heading, kTextWrapWidth, kHeadingMaxLines, frame);
  heading_->setObjectName(QStringLiteral("details_heading"));
  heading_->setFont(helvetica(18, true));
  heading_->set_colors(TEXT_LIGHT, BG_MAIN);
  pack(rows, heading_, {QMargins(0, 0, 0, 8), Qt::AlignHCenter});

  meta_ = new WrappedText(texts.meta, kTextWrapWidth, kMetaMaxLines, frame);
  meta_->setObjectName(QStringLiteral("details_meta"));
  meta_->setFont(helvetica(10, true));
  meta_->set_colors(ACCENT_AMBER, BG_MAIN);
  pack(rows, meta_, {QMargins(0, 0, 0, 16), Qt::AlignHCenter});

  auto* buttons_row = new PanelFrame(BG_MAIN, frame);
  buttons_row->setObjectName(QStringLiteral("buttons_row"));
  auto* buttons = new SpareShareLayout(buttons_row, kButtonGap);
  const BuyButtonState buy = buy_button_state(movie_id_, owned_movie_ids);
  if (buy.owned) {
    buy_button_ = make_button(buy.text, TEXT_LIGHT, kOwnedBackground, Qt::ArrowCursor, buttons_row);
  } else {
    buy_button_ =
        make_button(buy.text, kBuyText, ACCENT_AMBER, Qt::PointingHandCursor, buttons_row);
    connect(buy_button_, &FlatButton::clicked, this, [this] {
      // The window may be closed while the action runs: it gets its own copy.
      const Json id = movie_id_;
      emit purchase_requested(id);
    });
  }
  buy_button_->setObjectName(QStringLiteral("btn_buy"));
  open_button_ = make_button(QStringLiteral("OTWÓRZ"), TEXT_LIGHT, kOpenBackground,
                             Qt::PointingHandCursor, buttons_row);
  open_button_->setObjectName(QStringLiteral("btn_open"));
  connect(open_button_, &FlatButton::clicked, this, [this] {
    const Json id = movie_id_;
    emit stream_requested(id);
  });
  buttons->addWidget(buy_button_);
  buttons->addWidget(open_button_);
  pack(rows, buttons_row, {QMargins(0, 0, 0, 16)});

  description_box_ = new PanelFrame(BG_PANEL, frame);
  description_box_->setObjectName(QStringLiteral("description_box"));
  description_box_->set_border_color(kDescriptionBorder);
  auto* description_layout = bare_layout<QVBoxLayout>(description_box_);
  description_text_ = new QTextEdit(description_box_);
  description_text_->setObjectName(QStringLiteral("description_text"));
  description_text_->setFont(helvetica(11));
  description_text_->setFrameShape(QFrame::NoFrame);
  description_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  description_text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  description_text_->setAcceptRichText(false);
  description_text_->setLineWrapMode(QTextEdit::WidgetWidth);
  description_text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  description_text_->document()->setDocumentMargin(0);
  set_entry_colors(description_text_, TEXT_LIGHT, BG_PANEL);
  description_text_->setPlainText(texts.description);
  description_text_->setReadOnly(true);
  pack(
      description_layout, description_text_,
      {QMargins(kDescriptionPadding, kDescriptionPadding, kDescriptionPadding, kDescriptionPadding),
       {},
       1});
  rows->addWidget(description_box_, 1);

  description_text_->setAccessibleName(QStringLiteral("Opis"));
  description_text_->setAccessibleDescription(texts.description);
  // The window opens with the focus in the description, as it always did,
  // so that no button shows a focus mark to a mouse user; Tab reaches the
  // buttons, and Escape closes the window.
  setTabOrder(buy_button_, open_button_);
  setTabOrder(open_button_, description_text_);
  description_text_->setFocus(Qt::OtherFocusReason);
}

void MovieDetailsWindow::keyPressEvent(QKeyEvent* event) {
  // Escape reaches the window from whichever of its parts has the focus.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace nuvelta
