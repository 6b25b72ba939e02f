#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "catalogue/filters.h"
#include "catalogue/movie.h"
#include "catalogue/wheel.h"
#include "service/api_client.h"
#include "service/json.h"
#include "service/json_text.h"

class QGraphicsSimpleTextItem;
class QGraphicsView;
class QKeyEvent;
class QMainWindow;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QStackedLayout;
class QTimer;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace nuvelta {

class ClickableLabel;
class ElidedLabel;
class FlatButton;
class HotBlock;
class HotOuterCanvas;
class HotRowCanvas;
class HotRowFrame;
class MovieGridFrame;
class MoviesCanvas;
class PanelFrame;
class PosterInbox;
class PosterTarget;
class WatchedEntry;

// The two hot lists, in the service's order.
struct HotData {
  std::vector<MovieRef> most_watched;
  std::vector<MovieRef> trending;
};

// The one application object: it owns every piece of state and, through the
// main window, every widget. Its methods live beside the subsystem that owns
// them: app/ (window, menu, gates, login), service/ glue (api_call, log),
// catalogue/, hot/, title/ and account/.
class NuveltaApp : public QObject {
  Q_OBJECT

 public:
  explicit NuveltaApp(QMainWindow* root, AppOptions options = {});
  ~NuveltaApp() override;
  NuveltaApp(const NuveltaApp&) = delete;
  NuveltaApp& operator=(const NuveltaApp&) = delete;

  const AppOptions& options() const { return options_; }

  // --- Application object and main window -------------------------------
  void setup_ui();
  using Command = void (NuveltaApp::*)();
  FlatButton* create_menu_btn(const QString& text, Command command);
  void show_tab(QWidget* frame_to_show, FlatButton* btn_active);
  // The actions of the first two menu entries.
  void show_login_tab();
  void show_movies_tab();
  bool is_logged_in() const;
  // How screen readers see the kit's buttons and the painted tiles.
  static void install_accessibility();
  // Tab order and keys of the whole window.
  void setup_keyboard();
  // Takes the focus out of a tab that has just been covered: it goes to
  // the menu entry of the tab in front.
  void leave_covered_tab(QWidget* focus_before, FlatButton* btn_active);
  // The catalogue's scroll keys; true when `event` was one of them.
  bool on_catalogue_key(const QKeyEvent& event);
  bool require_login_for_profile();
  bool require_login_action();
  void open_profile_tab();
  static QString resource_path(const QString& relative_path);

  // --- Service access ------------------------------------------------------
  std::optional<Json> api_call(std::string_view endpoint,
                               const std::optional<Json>& payload = std::nullopt);
  std::optional<QString> build_media_url(const Json* path) const;
  void log(const QString& text);
  void log(const std::string& text);

  // --- Login, password reset and logout ----------------------------------
  void setup_login_tab();
  void do_login();
  void do_forgot_password();
  void do_logout();
  void update_movies_userbar();

  // --- Movies tab and grid -----------------------------------------------
  void setup_movies_tab();
  void create_movie_tile(const MovieRef& movie, int index, std::optional<int> cols = std::nullopt);
  int get_movie_grid_columns() const;
  void rebuild_movie_grid(bool use_filtered = true);
  void on_frame_configure();
  void on_canvas_configure(int new_width);

  // --- Search and genre filter -------------------------------------------
  void schedule_apply_filters();
  void apply_filters();
  void set_genre(const QString& value);
  void update_genre_filter();
  void search_focus_in();
  void search_focus_out();
  void open_genre_menu();
  void genre_menu_closed();

  // --- Paged loading and infinite scroll ---------------------------------
  void fetch_movies(bool next_page = false, bool reset = false);
  void trigger_load_check();
  void check_load_more();
  void request_load_more();
  // The body of the delayed fetch of the next page.
  void delayed_load_more();
  // Whether the delayed fetch of the next page is armed; `pending_load_more`
  // says so exactly while it is.
  bool delayed_fetch_armed() const;
  void on_canvas_scroll(double first, double last);
  void _on_mousewheel(const WheelInput& event);

  // --- Posters -------------------------------------------------------------
  void load_custom_thumbnail_async(const QString& image_url, PosterTarget* target_label,
                                   const Json& movie_id, int width, int height);
  // Asks for the posters of the grid's tiles and the hot tiles that are near
  // the view, the visible ones first, and lets go those far from it.
  void update_near_posters();
  // Queues one run of update_near_posters for when the event loop is free.
  void queue_near_posters();

  // --- Hot section ---------------------------------------------------------
  void update_hot_visibility();
  void fetch_hot();
  void render_hot_sections();
  // `stat_label` names the statistic ("Odtw.", "Views"); the tile shows the
  // bare number.
  void create_hot_tile(HotRowFrame* parent, const MovieRef& movie, int index,
                       std::string_view stat_key, const QString& stat_label);
  void update_hot_responsive_layout();
  void _on_shift_mousewheel(const WheelInput& event);
  // True while the section is placed in the movies tab's layout, whether or
  // not it is on the screen.
  bool hot_section_placed() const;

  // --- Title actions -------------------------------------------------------
  void open_movie_details(const Json& movie);
  void do_purchase_by_id(const Json& movie_id);
  void do_stream_by_id(const Json& movie_id);

 private:
  // Hands a granted stream to the player, or to the browser when there is
  // no player.
  void play_stream(const QString& stream_url, const QString& title);
  void open_in_browser(const QString& stream_url);

 public:
  // --- Profile -------------------------------------------------------------
  void setup_profile_tab();
  void fetch_profile();

  // --- Fields, in the order in which the constructor sets them -----------
  QMainWindow* root;
  std::optional<QIcon> app_icon;
  std::optional<std::string> api_token;
  std::optional<Json> current_user;
  bool is_loading = false;
  std::vector<MovieRef> all_movies;
  bool has_more_movies = true;
  int movies_per_page = 5;
  QLabel* loading_label = nullptr;
  IdSet loaded_movie_ids;
  long long last_loaded_page = 0;
  bool pending_load_more = false;
  int tile_width = 210;
  int tile_gap_x = 8;
  int tile_gap_y = 8;
  std::vector<MovieRef> filtered_movies;
  QString search_var;
  QString genre_var = QStringLiteral("Wszystkie");
  QStringList genre_options{QStringLiteral("Wszystkie")};
  IdSet owned_movie_ids;
  HotData hot_data;
  int hot_tile_width = 84;
  int hot_tile_height = 118;
  QTimer* filter_after_id = nullptr;
  // Set by the grid's first resize; unset until then.
  std::optional<int> current_cols;

  // --- Widgets of the main window ------------------------------------------
  PanelFrame* top_userbar = nullptr;
  ElidedLabel* lbl_username_top = nullptr;
  ElidedLabel* lbl_balance = nullptr;
  FlatButton* btn_logout_top = nullptr;
  PanelFrame* menu_frame = nullptr;
  QWidget* menu_underline = nullptr;
  std::vector<FlatButton*> menu_buttons;
  FlatButton* btn_tab_login = nullptr;
  FlatButton* btn_tab_movies = nullptr;
  FlatButton* btn_tab_profile = nullptr;
  PanelFrame* content_container = nullptr;
  QStackedLayout* content_stack = nullptr;
  PanelFrame* tab_login = nullptr;
  PanelFrame* tab_movies = nullptr;
  PanelFrame* tab_profile = nullptr;
  QPlainTextEdit* txt_logs = nullptr;

  // --- Login tab -------------------------------------------------------------
  QLineEdit* entry_login = nullptr;
  QLineEdit* entry_password = nullptr;
  FlatButton* btn_login = nullptr;
  FlatButton* lbl_forgot_password = nullptr;

  // --- Movies tab ------------------------------------------------------------
  QVBoxLayout* movies_tab_layout = nullptr;
  PanelFrame* filter_bar = nullptr;
  PanelFrame* movies_container = nullptr;
  MoviesCanvas* movies_canvas = nullptr;
  MovieGridFrame* scrollable_frame = nullptr;
  // The canvas item that hosts the grid frame: the canvas itself places it.
  MoviesCanvas* canvas_window = nullptr;

  // --- Filter bar ------------------------------------------------------------
  PanelFrame* search_box = nullptr;
  WatchedEntry* search_entry = nullptr;
  PanelFrame* genre_box = nullptr;
  FlatButton* genre_button = nullptr;
  ClickableLabel* arrow_label = nullptr;
  QMenu* genre_menu_widget = nullptr;
  QString genre_display;

  // --- Hot section -----------------------------------------------------------
  PanelFrame* hot_wrapper = nullptr;
  HotOuterCanvas* hot_outer_canvas = nullptr;
  PanelFrame* hot_outer_frame = nullptr;
  // The canvas item that hosts the outer frame: the canvas itself places it.
  HotOuterCanvas* hot_outer_window = nullptr;
  HotBlock* hot_col_1 = nullptr;
  HotBlock* hot_col_2 = nullptr;
  ClickableLabel* hot_title_1 = nullptr;
  ClickableLabel* hot_title_2 = nullptr;
  HotRowCanvas* hot_canvas_1 = nullptr;
  HotRowCanvas* hot_canvas_2 = nullptr;
  HotRowFrame* hot_frame_1 = nullptr;
  HotRowFrame* hot_frame_2 = nullptr;
  // The canvas items that host the row frames: the row areas place them.
  HotRowCanvas* hot_canvas_1_window = nullptr;
  HotRowCanvas* hot_canvas_2_window = nullptr;

  // --- Profile tab -------------------------------------------------------------
  PanelFrame* center_frame = nullptr;
  QGraphicsView* profile_canvas = nullptr;
  // The avatar's text item, through which the initials are replaced.
  QGraphicsSimpleTextItem* avatar_text = nullptr;
  ElidedLabel* lbl_profile_name = nullptr;
  ClickableLabel* lbl_profile_role = nullptr;
  PanelFrame* card_frame = nullptr;
  ElidedLabel* lbl_profile_balance = nullptr;
  FlatButton* btn_add_funds = nullptr;
  QTreeWidget* tree_profile = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void name_widgets();
  void append_console_entry(const QString& entry);
  void show_box(BoxKind kind, const QString& title, const QString& text);
  // True when logged in; otherwise warns with `message`, shows the login tab
  // and gives false.
  bool require_login(const QString& message);
  void build_filter_bar();
  void build_hot_section();
  void fill_genre_menu();
  void set_status(const QString& text);
  ApiSettings api_settings() const;

  AppOptions options_;
  // The one timer of the delayed fetch of the next page.
  QTimer* load_more_timer_ = nullptr;
  // The box of a failed catalogue fetch is open.
  bool catalogue_box_open_ = false;
  // The filter keys of `all_movies`, kept in step with it by `apply_filters`.
  CatalogueIndex catalogue_index_;
  // Where poster workers post their results; made with the first request.
  PosterInbox* poster_inbox_ = nullptr;
  // A run of update_near_posters is queued.
  bool near_posters_queued_ = false;
  void watch_near_posters();
};

}  // namespace nuvelta
