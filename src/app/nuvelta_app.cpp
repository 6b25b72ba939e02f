#include "app/nuvelta_app.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QImageReader>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

#include "app/exchange_wait.h"
#include "app/screen_fit.h"
#include "app/window_fit.h"
#include "kit/buttons.h"
#include "kit/focus.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "service/http_client.h"
#include "service/media_url.h"

namespace nuvelta {

namespace {

const QString kWindowTitle = QStringLiteral("NUVELTA — Oglądaj więcej");
constexpr int kConsoleMaxLines = 5000;
// The widths that the user bar's texts ask for at most.
constexpr int kUserNameMaxWidth = 260;
constexpr int kBalanceMaxWidth = 160;
const QColor kLogoutInactive = rgb(0x303030);
const QColor kUnderline = rgb(0x1b1b1b);
const QColor kConsoleBackground = rgb(0x000000);
const QColor kConsoleCaption = rgb(0x444444);
const QColor kConsoleBox = rgb(0x050505);
const QColor kConsoleText = rgb(0x00ff00);

ClickableLabel* make_label(const QString& text, const QFont& font, const QColor& foreground,
                           const QColor& background, QWidget* parent) {
  auto* label = new ClickableLabel(text, parent);
  label->setFont(font);
  label->set_colors(foreground, background);
  return label;
}

FlatButton* make_button(const QString& text, const QFont& font, const QColor& foreground,
                        const QColor& background, QWidget* parent) {
  auto* button = new FlatButton(text, parent);
  button->setFont(font);
  button->set_colors(foreground, background);
  return button;
}

// "NUV►LTA": three labels side by side without gaps.
QWidget* make_logo(int letter_points, int arrow_points, const QColor& background, QWidget* parent) {
  auto* logo = new PanelFrame(background, parent);
  auto* row = bare_layout<QHBoxLayout>(logo);
  row->addWidget(make_label(QStringLiteral("NUV"), helvetica(letter_points, true), TEXT_LIGHT,
                            background, logo));
  row->addWidget(
      make_label(QStringLiteral("►"), helvetica(arrow_points), ACCENT_AMBER, background, logo));
  row->addWidget(make_label(QStringLiteral("LTA"), helvetica(letter_points, true), TEXT_LIGHT,
                            background, logo));
  return logo;
}

}  // namespace

NuveltaApp::NuveltaApp(QMainWindow* root_window, AppOptions options)
    : QObject(root_window), root(root_window), options_(std::move(options)) {
  if (!options_.dialogs) options_.dialogs = make_toolkit_dialogs();
  if (!options_.programs) options_.programs = make_detached_starter();
  init_http();
  exchange_wait_ = new ExchangeWait(options_.wait_cursor_delay, this);

  root->setWindowTitle(kWindowTitle);

  QImageReader reader(resource_path(QStringLiteral("nuvelta.png")));
  const QImage icon_image = reader.read();
  if (!icon_image.isNull()) {
    app_icon = QIcon(QPixmap::fromImage(icon_image));
    root->setWindowIcon(*app_icon);
    QApplication::setWindowIcon(*app_icon);  // the default of every later window
  }

  root->resize(kMainWindowSize);
  set_colors(root, {{}, BG_MAIN});

  // The fields hold their initial values from their declarations.
  setup_ui();

  // The size above where the screen has room for it; the layout's minimum
  // is known now.
  const QScreen* screen = root->screen();
  const QRect available = options_.available_geometry ? *options_.available_geometry
                          : screen != nullptr         ? screen->availableGeometry()
                                                      : QRect();
  fit_to_screen(root, available, kMainWindowSize);
}

NuveltaApp::~NuveltaApp() = default;

QString NuveltaApp::resource_path(const QString& relative_path) {
  // Built and installed copies keep their resources in a folder beside the
  // program; anywhere else they are looked up in the working directory.
  const QDir packaged(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
  const QString folder =
      packaged.exists() ? packaged.absolutePath() : QDir::current().absolutePath();
  return QDir(folder).filePath(relative_path);
}

void NuveltaApp::setup_ui() {
  apply_theme(*qApp);
  install_accessibility();

  auto* central = new FocusScopeFrame(BG_MAIN, root);
  root->setCentralWidget(central);
  // Nothing has the keyboard focus until the user clicks into an entry.
  central->setFocusPolicy(Qt::ClickFocus);
  central->setFocus();
  auto* window_rows = bare_layout<QVBoxLayout>(central);

  // Top bar: the logo at the left, the user bar at the right.
  auto* top_bar = new PanelFrame(BG_MAIN, central);
  auto* top_row = bare_layout<QHBoxLayout>(top_bar);
  top_row->setContentsMargins(20, 15, 20, 15);
  top_row->addWidget(make_logo(18, 16, BG_MAIN, top_bar), 0, Qt::AlignVCenter);
  top_row->addStretch(1);
  top_userbar = new PanelFrame(BG_MAIN, top_bar);
  auto* user_row = bare_layout<QHBoxLayout>(top_userbar);
  // The name and the balance come from the service: however long, they are
  // cut to fit rather than widen the window.
  lbl_username_top = new ElidedLabel(QStringLiteral("Gość"), top_userbar, kUserNameMaxWidth);
  lbl_username_top->setFont(helvetica(12, true));
  lbl_username_top->set_colors(ACCENT_AMBER, BG_MAIN);
  lbl_balance = new ElidedLabel(QStringLiteral("Zaloguj się"), top_userbar, kBalanceMaxWidth);
  lbl_balance->keep_tail(QStringLiteral(" pkt"));
  lbl_balance->setFont(helvetica(12, true));
  lbl_balance->set_colors(ACCENT_AMBER, BG_MAIN);
  btn_logout_top =
      make_button(QStringLiteral("⎋"), helvetica(12, true), kLogoutInactive, BG_MAIN, top_userbar);
  btn_logout_top->setCursor(Qt::ArrowCursor);
  btn_logout_top->setAccessibleName(QStringLiteral("Wyloguj"));
  connect(btn_logout_top, &FlatButton::clicked, this, &NuveltaApp::do_logout);
  // Short of room, the name gives way before the balance.
  user_row->addWidget(lbl_username_top, 1);
  user_row->addSpacing(10);
  user_row->addWidget(lbl_balance);
  user_row->addSpacing(10);
  user_row->addWidget(btn_logout_top);
  top_row->addWidget(top_userbar, 0, Qt::AlignVCenter);
  window_rows->addWidget(top_bar);

  // Tab menu and the line under it.
  menu_frame = new PanelFrame(BG_MAIN, central);
  auto* menu_row = bare_layout<QHBoxLayout>(menu_frame);
  pack(window_rows, menu_frame, {QMargins(20, 0, 20, 6)});
  menu_underline = new PanelFrame(kUnderline, central);
  menu_underline->setFixedHeight(1);
  pack(window_rows, menu_underline, {QMargins(20, 0, 20, 10)});

  btn_tab_login = create_menu_btn(QStringLiteral("🔐 Logowanie"), &NuveltaApp::show_login_tab);
  btn_tab_movies = create_menu_btn(QStringLiteral("🎬 Baza filmów"), &NuveltaApp::show_movies_tab);
  btn_tab_profile = create_menu_btn(QStringLiteral("👤 Mój profil"), &NuveltaApp::open_profile_tab);
  menu_row->addWidget(btn_tab_login);
  menu_row->addSpacing(12);
  menu_row->addWidget(btn_tab_movies);
  menu_row->addSpacing(12);
  menu_row->addWidget(btn_tab_profile);
  menu_row->addStretch(1);
  menu_buttons = {btn_tab_login, btn_tab_movies, btn_tab_profile};

  // Content area: the three tabs lie on top of one another in one cell.
  content_container = new PanelFrame(BG_MAIN, central);
  content_stack = new QStackedLayout(content_container);
  content_stack->setStackingMode(QStackedLayout::StackAll);
  content_stack->setContentsMargins(0, 0, 0, 0);
  tab_login = new PanelFrame(BG_MAIN, content_container);
  tab_movies = new PanelFrame(BG_MAIN, content_container);
  tab_profile = new PanelFrame(BG_MAIN, content_container);
  content_stack->addWidget(tab_login);
  content_stack->addWidget(tab_movies);
  content_stack->addWidget(tab_profile);
  pack(window_rows, content_container, {QMargins(20, 0, 20, 10), {}, 1});

  setup_login_tab();
  setup_movies_tab();
  setup_profile_tab();

  show_tab(tab_login, btn_tab_login);

  txt_logs = nullptr;
  // Every widget that has a field is known by the field's name.
  name_widgets();
  setup_keyboard();
  if (options_.show_api_console) {
    auto* console = new PanelFrame(kConsoleBackground, central);
    auto* console_rows = bare_layout<QVBoxLayout>(console);
    console_rows->setContentsMargins(0, 5, 0, 5);
    console_rows->addWidget(make_label(QStringLiteral(" Konsola API:"), consolas(8),
                                       kConsoleCaption, kConsoleBackground, console),
                            0, Qt::AlignLeft);
    txt_logs = new QPlainTextEdit(console);
    txt_logs->setObjectName(QStringLiteral("txt_logs"));
    // The oldest lines go once the pane holds this many.
    txt_logs->setMaximumBlockCount(kConsoleMaxLines);
    txt_logs->setFont(consolas(9));
    txt_logs->setFrameShape(QFrame::NoFrame);
    txt_logs->setFocusPolicy(Qt::ClickFocus);
    txt_logs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_logs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_logs->document()->setDocumentMargin(2);
    set_entry_colors(txt_logs, kConsoleText, kConsoleBox);
    txt_logs->setFixedHeight(QFontMetrics(txt_logs->font()).lineSpacing() * 6 + 4);
    pack(console_rows, txt_logs, {QMargins(5, 5, 5, 5)});
    window_rows->addWidget(console);
  }
}

void NuveltaApp::name_widgets() {
#define NUVELTA_FIELD(field) std::pair<QObject*, const char*>(field, #field)
  const std::pair<QObject*, const char*> fields[] = {
      NUVELTA_FIELD(top_userbar),         NUVELTA_FIELD(lbl_username_top),
      NUVELTA_FIELD(lbl_balance),         NUVELTA_FIELD(btn_logout_top),
      NUVELTA_FIELD(menu_frame),          NUVELTA_FIELD(menu_underline),
      NUVELTA_FIELD(btn_tab_login),       NUVELTA_FIELD(btn_tab_movies),
      NUVELTA_FIELD(btn_tab_profile),     NUVELTA_FIELD(content_container),
      NUVELTA_FIELD(tab_login),           NUVELTA_FIELD(tab_movies),
      NUVELTA_FIELD(tab_profile),         NUVELTA_FIELD(entry_login),
      NUVELTA_FIELD(entry_password),      NUVELTA_FIELD(btn_login),
      NUVELTA_FIELD(lbl_forgot_password), NUVELTA_FIELD(filter_bar),
      NUVELTA_FIELD(movies_container),    NUVELTA_FIELD(movies_canvas),
      NUVELTA_FIELD(scrollable_frame),    NUVELTA_FIELD(loading_label),
      NUVELTA_FIELD(search_box),          NUVELTA_FIELD(search_entry),
      NUVELTA_FIELD(genre_box),           NUVELTA_FIELD(genre_button),
      NUVELTA_FIELD(arrow_label),         NUVELTA_FIELD(genre_menu_widget),
      NUVELTA_FIELD(hot_wrapper),
  };
#undef NUVELTA_FIELD
  for (const auto& [widget, name] : fields) {
    if (widget != nullptr) widget->setObjectName(QString::fromLatin1(name));
  }
}

FlatButton* NuveltaApp::create_menu_btn(const QString& text, Command command) {
  auto* entry = make_button(text, helvetica(10, true), TEXT_MUTED, BG_MAIN, menu_frame);
  entry->set_accessible_role(QAccessible::PageTab);
  entry->setContentsMargins(10, 6, 10, 6);
  entry->setCursor(Qt::PointingHandCursor);
  // The active entry is amber and keeps its look while the pointer passes.
  connect(entry, &FlatButton::entered, this, [entry] {
    if (entry->foreground() != ACCENT_AMBER) entry->set_foreground(TEXT_LIGHT);
  });
  connect(entry, &FlatButton::left, this, [entry] {
    if (entry->foreground() != ACCENT_AMBER) entry->set_foreground(TEXT_MUTED);
  });
  connect(entry, &FlatButton::clicked, this, command);
  return entry;
}

void NuveltaApp::show_login_tab() {
  if (hold_during_exchange([this] { show_login_tab(); })) return;
  show_tab(tab_login, btn_tab_login);
}

void NuveltaApp::show_movies_tab() {
  if (hold_during_exchange([this] { show_movies_tab(); })) return;
  show_tab(tab_movies, btn_tab_movies);
}

void NuveltaApp::show_tab(QWidget* frame_to_show, FlatButton* btn_active) {
  for (FlatButton* entry : menu_buttons) {
    entry->set_colors(TEXT_MUTED, BG_MAIN);
    entry->set_accessible_selected(entry == btn_active);
  }
  if (btn_active != nullptr) btn_active->set_colors(ACCENT_AMBER, BG_PANEL);
  if (frame_to_show != nullptr) {
    QWidget* focus_before = root->focusWidget();
    content_stack->setCurrentWidget(frame_to_show);
    frame_to_show->raise();
    leave_covered_tab(focus_before, btn_active);
  }
}

bool NuveltaApp::is_logged_in() const {
  return api_token && !api_token->empty() && current_user && current_user->is_object() &&
         !current_user->empty();
}

bool NuveltaApp::require_login(const QString& message) {
  if (is_logged_in()) return true;
  show_box(BoxKind::Warning, QStringLiteral("Wymagane logowanie"), message);
  show_tab(tab_login, btn_tab_login);
  return false;
}

bool NuveltaApp::require_login_for_profile() {
  return require_login(QStringLiteral("Aby przejść do profilu, musisz się zalogować."));
}

bool NuveltaApp::require_login_action() {
  return require_login(QStringLiteral("Aby skorzystać z tej opcji, musisz się zalogować."));
}

void NuveltaApp::open_profile_tab() {
  if (hold_during_exchange([this] { open_profile_tab(); })) return;
  if (!require_login_for_profile()) return;
  fetch_profile();
  show_tab(tab_profile, btn_tab_profile);
}

void NuveltaApp::show_box(BoxKind kind, const QString& title, const QString& text) {
  options_.dialogs->show_message(root, kind, title, text);
}

ApiSettings NuveltaApp::api_settings() const {
  ApiSettings settings;
  settings.base_url = options_.base_url;
  settings.limits.connect_timeout = options_.api_connect_timeout;
  settings.limits.read_timeout = options_.api_read_timeout;
  settings.limits.total_timeout = options_.api_total_timeout;
  settings.limits.redirects = RedirectPolicy::SameOrigin;
  return settings;
}

std::optional<Json> NuveltaApp::api_call(std::string_view endpoint,
                                         const std::optional<Json>& payload) {
  const LogLine to_console = [this](const std::string& line) { log(line); };
  if (exchange_wait_->in_progress()) {
    // Whatever could ask for one waits while an exchange runs; should
    // anything still ask, it is refused rather than run beside it.
    to_console("BŁĄD: wymiana z API już trwa; [" + std::string(endpoint) + "] nie wysłano\n");
    return std::nullopt;
  }
  const ApiSettings settings = api_settings();
  const std::optional<HttpRequest> request =
      prepare_exchange(endpoint, payload, api_token, settings, to_console);
  if (!request) return std::nullopt;
  // The window keeps painting while the reply is on its way.
  const HttpResult result = exchange_wait_->transfer(*request, settings.limits);
  return finish_exchange(result, to_console);
}

bool NuveltaApp::exchange_in_progress() const {
  return exchange_wait_ != nullptr && exchange_wait_->in_progress();
}

bool NuveltaApp::hold_during_exchange(std::function<void()> work) {
  return exchange_wait_ != nullptr && exchange_wait_->hold(std::move(work));
}

std::optional<QString> NuveltaApp::build_media_url(const Json* path) const {
  return nuvelta::build_media_url(path, options_.base_url);
}

void NuveltaApp::log(const std::string& text) {
  if (!options_.show_api_console || txt_logs == nullptr) return;
  append_console_entry(QString::fromStdString(console_entry(text)));
}

void NuveltaApp::log(const QString& text) {
  if (!options_.show_api_console || txt_logs == nullptr) return;
  if (text.size() <= static_cast<qsizetype>(kConsoleEntryBytes / 3)) {
    append_console_entry(text);  // fits whatever its characters
  } else {
    append_console_entry(QString::fromStdString(console_entry(text.toStdString())));
  }
}

void NuveltaApp::append_console_entry(const QString& entry) {
  txt_logs->moveCursor(QTextCursor::End);
  txt_logs->insertPlainText(entry + QLatin1Char('\n'));
  txt_logs->ensureCursorVisible();
}

}  // namespace nuvelta
