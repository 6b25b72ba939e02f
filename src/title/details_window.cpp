/*
 * Builds the window of one title in a single pass through the constructor: poster, heading, facts,
 * the two buttons and the description, stacked in a column inside a scroll area. Clicks leave as
 * signals that carry the title's id. The remaining code gives screen readers interfaces of their
 * own for the window and its wrapped texts, through a factory that `install_details_accessibility`
 * registers with Qt and that chooses by class name.
 */
#include "title/details_window.h"

#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QScrollArea>
#include <QTextEdit>

#include "kit/buttons.h"
#include "kit/kit_accessible.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "title/poster_label.h"
#include "title/details_widgets.h"
#include "title/title_texts.h"

namespace nuvelta {

namespace {

constexpr int kOuterPadding = 20;
// At the window's own width of 720, the outer padding of 20 on each side leaves 680, so text
// wrapped at 650 fits without being narrowed.
constexpr int kTextWrapWidth = 650;
// However long a title or its facts, the description keeps room below them.
constexpr int kHeadingMaxLines = 4;
constexpr int kMetaMaxLines = 3;
constexpr int kButtonGap = 8;
constexpr int kDescriptionPadding = 12;
// However low the screen, the description keeps room for a few lines.
constexpr int kDescriptionMinimumLines = 3;

const QColor kPosterBackground = rgb(0x111111);
const QColor kOwnedBackground = rgb(0x2c2c2c);
const QColor kBuyText = rgb(0x000000);
const QColor kOpenBackground = rgb(0x242424);
const QColor kDescriptionBorder = rgb(0x2a2a2a);

// The cursor is a parameter because it tells the buttons apart: an arrow over one that does
// nothing when clicked, a hand over one that acts.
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
  // Closing destroys the window and its children, so a pointer to it or to its poster label must
  // not be used after that without a guard such as QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  const DetailsTexts texts = details_texts(movie);
  setWindowTitle(texts.window_title);
  resize(kDetailsWindowSize);
  set_colors(this, {{}, BG_MAIN});
  setAutoFillBackground(true);

  // On a screen too low for the window, its content scrolls.
  auto* window_box = bare_layout<QVBoxLayout>(this);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("details_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  // The content follows the size of the viewport and starts to scroll only when the viewport is
  // smaller than the content's minimum size. Without this it would keep a size of its own and the
  // description would not grow with the window.
  scroll->setWidgetResizable(true);
  window_box->addWidget(scroll);
  auto* content = new PanelFrame(BG_MAIN, scroll);
  content->setObjectName(QStringLiteral("details_content"));
  scroll->setWidget(content);
  auto* content_box = bare_layout<QVBoxLayout>(content);
  auto* frame = new PanelFrame(BG_MAIN, content);
  frame->setObjectName(QStringLiteral("details_frame"));
  pack(content_box, frame,
       {QMargins(kOuterPadding, kOuterPadding, kOuterPadding, kOuterPadding), {}, 1});
  auto* rows = bare_layout<QVBoxLayout>(frame);

  poster_holder_ = new PanelFrame(kPosterBackground, frame);
  poster_holder_->setObjectName(QStringLiteral("poster_holder"));
  // A fixed size keeps the rows below in place whatever the label comes to show.
  poster_holder_->setFixedSize(kDetailsPosterWidth, kDetailsPosterHeight);
  poster_label_ = new PosterLabel(QStringLiteral("Ładowanie plakatu..."), poster_holder_);
  poster_label_->setObjectName(QStringLiteral("poster_label"));
  poster_label_->setFont(helvetica(11));
  set_colors(poster_label_, {TEXT_MUTED, kPosterBackground});
  bare_layout<QVBoxLayout>(poster_holder_)->addWidget(poster_label_);
  // The name says whose poster it is, which the label's loading text does not.
  poster_label_->setAccessibleName(QStringLiteral("Plakat: ") + spoken(texts.heading));
  pack(rows, poster_holder_, {QMargins(0, 0, 0, 18), Qt::AlignHCenter});

  heading_ = new WrappedText(texts.heading, kTextWrapWidth, kHeadingMaxLines, frame);
  heading_->setObjectName(QStringLiteral("details_heading"));
  heading_->setFont(helvetica(18, true));
  heading_->set_colors(TEXT_LIGHT, BG_MAIN);
  heading_->set_accessible_role(QAccessible::Heading);
  pack(rows, heading_, {QMargins(0, 0, 0, 8), Qt::AlignHCenter});

  meta_ = new WrappedText(texts.meta, kTextWrapWidth, kMetaMaxLines, frame);
  meta_->setObjectName(QStringLiteral("details_meta"));
  meta_->setFont(helvetica(10, true));
  meta_->set_colors(ACCENT_AMBER, BG_MAIN);
  pack(rows, meta_, {QMargins(0, 0, 0, 16), Qt::AlignHCenter});

  auto* buttons_row = new PanelFrame(BG_MAIN, frame);
  buttons_row->setObjectName(QStringLiteral("buttons_row"));
  auto* buttons = new SpareShareLayout(buttons_row, kButtonGap);
  // Decided once, from the ids owned at this moment. An owned title gets a button with no click
  // handler, so this window does not ask to buy it again.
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
  // Offered for owned and other titles alike; whether access is granted comes out only in the
  // reply to the stream request.
  open_button_ = make_button(QStringLiteral("OTWÓRZ"), TEXT_LIGHT, kOpenBackground,
                             Qt::PointingHandCursor, buttons_row);
  open_button_->setObjectName(QStringLiteral("btn_open"));
  connect(open_button_, &FlatButton::clicked, this, [this] {
    // Copied for the same reason as in the buy button's handler: a slot may lead to the window's
    // end while the reference it was given is still in use.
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
  // A description longer than its box scrolls, and shows that it does.
  description_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With a line spacing of 18 pixels this is 54. It counts towards the content's minimum height,
  // so raising it makes the outer area start to scroll on taller screens.
  description_text_->setMinimumHeight(kDescriptionMinimumLines *
                                      QFontMetrics(helvetica(11)).lineSpacing());
  description_text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  description_text_->setAcceptRichText(false);
  description_text_->setLineWrapMode(QTextEdit::WidgetWidth);
  // With the horizontal bar off, a long run without spaces has to break inside the word, or its
  // end would be out of reach.
  description_text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The padding comes from the layout alone; the document's own margin would add to it.
  description_text_->document()->setDocumentMargin(0);
  // Every line is set left to right, as the isolated texts elsewhere are:
  // what the service sent cannot turn the box's direction.
  QTextOption lines = description_text_->document()->defaultTextOption();
  lines.setTextDirection(Qt::LeftToRight);
  // `lines` is a copy of the present options, so settings such as the wrap mode are kept, and the
  // new direction takes effect only once the copy is set back.
  description_text_->document()->setDefaultTextOption(lines);
  set_entry_colors(description_text_, TEXT_LIGHT, BG_PANEL);
  // Set as plain text, so markup in the service's description shows as it is written instead of
  // being rendered.
  description_text_->setPlainText(texts.description);
  description_text_->setReadOnly(true);
  pack(
      description_layout, description_text_,
      {QMargins(kDescriptionPadding, kDescriptionPadding, kDescriptionPadding, kDescriptionPadding),
       {},
       1});
  // The stretch hands the height the rows above leave over to the description.
  rows->addWidget(description_box_, 1);

  description_text_->setAccessibleName(QStringLiteral("Opis"));
  description_text_->setAccessibleDescription(spoken(texts.description));
  // The window opens with the focus in the description, as it always did,
  // so that no button shows a focus mark to a mouse user; Tab reaches the
  // buttons, and Escape closes the window.
  setTabOrder(buy_button_, open_button_);
  // This call has to follow the one above: each puts its second widget right after its first,
  // which chains buy, open, description.
  setTabOrder(open_button_, description_text_);
  description_text_->setFocus(Qt::OtherFocusReason);
}

// Only a bare Escape closes the window; with Shift or another modifier held, the key goes on to
// QWidget.
void MovieDetailsWindow::keyPressEvent(QKeyEvent* event) {
  // Escape reaches the window from whichever of its parts has the focus.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    // The deletion that close brings about is deferred to the event loop, so this object still
    // exists while the handler returns.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// Reports the window as a dialog and passes each text Qt has for it, the name taken from the
// window title among them, through `spoken`.
class DetailsWindowAccessible : public QAccessibleWidget {
 public:
  explicit DetailsWindowAccessible(QWidget* window)
      : QAccessibleWidget(window, QAccessible::Dialog) {}

  QString text(QAccessible::Text kind) const override {
    return spoken(QAccessibleWidget::text(kind));
  }
};

// The text of a WrappedText is not something Qt's general widget interface can find, so this one
// supplies it. The name is the accessible name where one is set, otherwise the whole text,
// including what the line limit cuts off on screen.
class WrappedTextAccessible : public QAccessibleWidget {
 public:
  explicit WrappedTextAccessible(WrappedText* text)
      : QAccessibleWidget(text, text->accessible_role()) {}

  // The cast holds because the factory below creates this interface for WrappedText objects only.
  WrappedText* wrapped() const { return static_cast<WrappedText*>(object()); }

  // Asked of the widget each time: the role can be set after construction, as the heading's is,
  // and the one given to the base class would stay as it was when the interface was made.
  QAccessible::Role role() const override { return wrapped()->accessible_role(); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      const QString name = wrapped()->accessibleName();
      return spoken(name.isEmpty() ? wrapped()->text() : name);
    }
    return spoken(QAccessibleWidget::text(kind));
  }
};

// Null tells Qt that this factory has nothing for the object, and it looks further. The class
// names must match the meta-objects' names, namespace included: after a rename the comparison
// fails without any error and screen readers get the general interface.
QAccessibleInterface* details_factory(const QString& class_name, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (class_name == QLatin1String("nuvelta::MovieDetailsWindow")) {
    return new DetailsWindowAccessible(static_cast<QWidget*>(object));
  }
  if (class_name == QLatin1String("nuvelta::WrappedText")) {
    return new WrappedTextAccessible(static_cast<WrappedText*>(object));
  }
  return nullptr;
}

}  // namespace

// Call this before anything asks for the accessibility of these widgets: Qt caches the interface
// it has made for an object and would go on using the general one.
void install_details_accessibility() {
  // The initializer of the local static does the installing, which is why it runs once however
  // many calls there are.
  static const bool installed = [] {
    QAccessible::installFactory(details_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace nuvelta
