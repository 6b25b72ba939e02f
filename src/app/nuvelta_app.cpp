#include "app/nuvelta_app.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QKeySequence>
#include <QMainWindow>
#include <QScreen>
#include <QShortcut>

#include "account/profile_tab.h"
#include "app/api_console.h"
#include "app/login_tab.h"
#include "kit/screen_fit.h"
#include "app/top_bar.h"
#include "kit/window_fit.h"
#include "app/window_shell.h"
#include "catalogue/movies_tab.h"
#include "catalogue/poster_loader.h"
#include "hot/hot_section.h"
#include "kit/accessible_events.h"
#include "kit/buttons.h"
#include "kit/kit_accessible.h"
#include "kit/theme.h"
#include "service/http_client.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "tiles/near_posters.h"
#include "tiles/tile_accessible.h"
#include "title/details_window.h"
#include "title/title_actions.h"

namespace nuvelta {

namespace {

const QString kWindowTitle = QStringLiteral("NUVELTA — Oglądaj więcej");

}  // namespace

ServiceOptions service_options(const AppOptions& options) {
  ServiceOptions service;
  service.base_url = options.base_url;
  service.console = options.show_api_console;
  service.connect_timeout = options.api_connect_timeout;
  service.read_timeout = options.api_read_timeout;
  service.total_timeout = options.api_total_timeout;
  service.wait_cursor_delay = options.wait_cursor_delay;
  return service;
}

PosterOptions poster_options(const AppOptions& options) {
  PosterOptions posters;
  posters.timeout = options.poster_timeout;
  posters.total_timeout = options.poster_total_timeout;
  posters.max_body_bytes = options.poster_max_body_bytes;
  posters.min_rate_bytes = options.poster_min_rate_bytes;
  posters.min_rate_time = options.poster_min_rate_time;
  posters.max_pixels = options.poster_max_pixels;
  posters.max_decode_bytes = options.poster_max_decode_bytes;
  return posters;
}

QString resource_path(const QString& relative_path) {
  // Built and installed copies keep their resources in a folder beside the
  // program; anywhere else they are looked up in the working directory.
  const QDir packaged(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
  const QString folder =
      packaged.exists() ? packaged.absolutePath() : QDir::current().absolutePath();
  return QDir(folder).filePath(relative_path);
}

NuveltaApp::NuveltaApp(QMainWindow* root, AppOptions options)
    : QObject(root), root_(root), options_(std::move(options)) {
  if (!options_.dialogs) options_.dialogs = make_toolkit_dialogs();
  if (!options_.programs) options_.programs = make_detached_starter();
  Dialogs& dialogs = *options_.dialogs;
  init_http();

  // Who is logged in, and the one road to the service.
  session_ = new Session(this);
  service_ = new ServiceGateway(service_options(options_), *session_, this);

  // The main window: its title, its icon (also every later window's), its
  // size and its background.
  root_->setWindowTitle(kWindowTitle);
  QImageReader reader(resource_path(QStringLiteral("nuvelta.png")));
  if (const QImage icon_image = reader.read(); !icon_image.isNull()) {
    const QIcon icon(QPixmap::fromImage(icon_image));
    root_->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
  }
  root_->resize(kMainWindowSize);
  set_colors(root_, {{}, BG_MAIN});

  // The look, and how screen readers see the kit's buttons and the painted
  // tiles, before any widget is made.
  apply_theme(*qApp);
  install_kit_accessibility();
  install_button_accessibility();
  install_tile_accessibility();
  install_details_accessibility();
  install_accessible_event_guard();

  // The top bar, the menu and the content area.
  shell_ = new WindowShell(root_);
  root_->setCentralWidget(shell_);
  shell_->setFocus();

  // Posters come near the view in the grid and the hot rows alike.
  posters_ = new QueuedPosterLoader(poster_options(options_), *service_, this);
  near_posters_ = new NearPosters(*posters_, this);

  // The three tabs, one on top of another; the hot section lies in the
  // movies tab, above the grid, while somebody is logged in.
  QWidget* content = shell_->content_area();
  login_tab_ = new LoginTab(*service_, *session_, dialogs, root_, content);
  movies_tab_ = new MoviesTab({options_.search_delay, options_.load_more_delay}, *service_,
                              *session_, dialogs, *near_posters_, content);
  hot_section_ = new HotSection({options_.hot_layout_delay}, *service_, *near_posters_,
                                movies_tab_);
  movies_tab_->set_section_above_grid(hot_section_, HotSection::placement_padding());
  profile_tab_ = new ProfileTab(*service_, *session_, content);
  shell_->add_tab(login_tab_, TabMenu::Entry::Login);
  shell_->add_tab(movies_tab_, TabMenu::Entry::Movies);
  shell_->add_tab(profile_tab_, TabMenu::Entry::Profile);
  update_hot_visibility();

  // The details window of a title, buying and playing.
  title_actions_ = new TitleActions({options_.vlc_path, options_.programs,
                                     options_.available_geometry},
                                    *service_, *session_,
                                    dialogs, *posters_, root_, this);

  // The window opens on the login tab.
  shell_->show_tab(TabMenu::Entry::Login);
  setup_keyboard();
  if (options_.show_api_console) {
    ApiConsole& console = shell_->add_console();
    connect(service_, &ServiceGateway::console_line, &console, &ApiConsole::append);
  }

  // The top bar shows who is logged in; its glyph logs out.
  TopBar& top_bar = shell_->top_bar();
  connect(session_, &Session::changed, &top_bar, [this, &top_bar] { top_bar.show_user(*session_); });
  connect(&top_bar, &TopBar::logout_clicked, login_tab_, &LoginTab::do_logout);

  // The menu.
  connect(&shell_->menu(), &TabMenu::entry_clicked, this, [this](TabMenu::Entry entry) {
    switch (entry) {
      case TabMenu::Entry::Login: show_login_tab(); break;
      case TabMenu::Entry::Movies: show_movies_tab(); break;
      case TabMenu::Entry::Profile: open_profile_tab(); break;
    }
  });

  // A login and a logout.
  connect(login_tab_, &LoginTab::logged_in, this, &NuveltaApp::after_login);
  connect(login_tab_, &LoginTab::logged_out, this, &NuveltaApp::after_logout);

  // A tile of the grid or of a hot row opens its title's window; "OTWÓRZ"
  // plays it. A purchase shows the new balance and fetches the profile,
  // which refreshes the balance, the owned set and the grid's badges.
  connect(movies_tab_, &MoviesTab::details_requested, title_actions_,
          &TitleActions::open_movie_details);
  connect(movies_tab_, &MoviesTab::stream_requested, title_actions_,
          &TitleActions::do_stream_by_id);
  connect(hot_section_, &HotSection::details_requested, title_actions_,
          [this](const MovieRef& movie) { title_actions_->open_movie_details(movie->json()); });
  connect(title_actions_, &TitleActions::login_required, this,
          [this] { shell_->show_tab(TabMenu::Entry::Login); });
  connect(title_actions_, &TitleActions::purchased, this,
          [this](const std::optional<QString>& balance) {
            if (balance) shell_->top_bar().show_balance(*balance);
            profile_tab_->fetch_profile();
          });
  connect(profile_tab_, &ProfileTab::profile_shown, movies_tab_, &MoviesTab::apply_filters);

  // The size above where the screen has room for it; the layout's minimum
  // is known now.
  const QScreen* screen = root_->screen();
  const QRect available = options_.available_geometry ? *options_.available_geometry
                          : screen != nullptr         ? screen->availableGeometry()
                                                      : QRect();
  fit_to_screen(root_, available, kMainWindowSize);
}

NuveltaApp::~NuveltaApp() = default;

void NuveltaApp::after_exchange(std::function<void()> work) {
  if (service_->hold(work)) return;
  work();
}

void NuveltaApp::after_login() {
  update_hot_visibility();
  movies_tab_->start_over();
  profile_tab_->fetch_profile();
  hot_section_->fetch_hot();
  shell_->show_tab(TabMenu::Entry::Movies);
}

void NuveltaApp::after_logout() {
  update_hot_visibility();
  // The keyboard's place was the logout glyph, which now does nothing: it
  // goes to the login name, on the tab that comes to the front.
  const bool glyph_focused = shell_->top_bar().logout_has_focus();
  shell_->show_tab(TabMenu::Entry::Login);
  if (glyph_focused) login_tab_->focus_login_field();
}

void NuveltaApp::update_hot_visibility() {
  movies_tab_->show_section_above_grid(session_->is_logged_in());
}

void NuveltaApp::show_login_tab() {
  if (service_->hold([this] { show_login_tab(); })) return;
  shell_->show_tab(TabMenu::Entry::Login);
}

void NuveltaApp::show_movies_tab() {
  if (service_->hold([this] { show_movies_tab(); })) return;
  shell_->show_tab(TabMenu::Entry::Movies);
}

bool NuveltaApp::require_login(const QString& message) {
  if (session_->is_logged_in()) return true;
  options_.dialogs->show_message(root_, BoxKind::Warning, kLoginRequiredTitle, message);
  shell_->show_tab(TabMenu::Entry::Login);
  return false;
}

void NuveltaApp::open_profile_tab() {
  if (service_->hold([this] { open_profile_tab(); })) return;
  if (!require_login(QStringLiteral("Aby przejść do profilu, musisz się zalogować."))) return;
  profile_tab_->fetch_profile();
  shell_->show_tab(TabMenu::Entry::Profile);
}

void NuveltaApp::setup_keyboard() {
  // Top bar, menu, then each tab's content; Tab passes over the tabs that
  // lie covered.
  std::vector<QWidget*> order;
  for (const std::vector<QWidget*>& part :
       {shell_->top_bar().tab_order(), shell_->menu().tab_order(), login_tab_->tab_order(),
        movies_tab_->tab_order(hot_section_->tab_order()), profile_tab_->tab_order()}) {
    order.insert(order.end(), part.begin(), part.end());
  }
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), root_);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    if (!shell_->in_front(TabMenu::Entry::Movies)) show_movies_tab();
    movies_tab_->focus_search();
  });
}

}  // namespace nuvelta
