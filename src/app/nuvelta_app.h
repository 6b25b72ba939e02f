#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "app/app_options.h"

class QMainWindow;

namespace nuvelta {

class HotSection;
class LoginTab;
class MoviesTab;
class NearPosters;
class ProfileTab;
class QueuedPosterLoader;
class ServiceGateway;
class Session;
class TitleActions;
class WindowShell;
struct PosterOptions;
struct ServiceOptions;

// The full path of a file in the program's resource folder: the folder
// `resources` beside the program when there is one, otherwise the current
// working directory.
QString resource_path(const QString& relative_path);

// What the service gateway and the poster loader are given of the options.
ServiceOptions service_options(const AppOptions& options);
PosterOptions poster_options(const AppOptions& options);

// The application on its main window: it makes the features and wires them
// together, in the order in which the window starts and a login runs. Each
// feature owns its widgets and its part of the state; this object owns
// none of either but the session, the road to the service and the posters.
class NuveltaApp : public QObject {
  Q_OBJECT

 public:
  explicit NuveltaApp(QMainWindow* root, AppOptions options = {});
  ~NuveltaApp() override;
  NuveltaApp(const NuveltaApp&) = delete;
  NuveltaApp& operator=(const NuveltaApp&) = delete;

  // Who is logged in, and whether an exchange with the service is in
  // progress, for those who watch the window from outside.
  const Session& session() const { return *session_; }
  const ServiceGateway& service() const { return *service_; }
  // Runs `work` once the window no longer waits for the service: at once
  // when no exchange is in progress, otherwise after it has ended and after
  // what it held back, as a tool that drives the window needs.
  void after_exchange(std::function<void()> work);

 private:
  // The login road after the success box: the hot section above the grid,
  // the catalogue anew with the token, the profile, the hot lists, and the
  // movies tab in front.
  void after_login();
  void after_logout();
  void show_login_tab();
  void show_movies_tab();
  // The profile menu entry: the gate, the profile fetched, then its tab.
  void open_profile_tab();
  // True when logged in; otherwise warns with `message`, shows the login tab
  // and gives false.
  bool require_login(const QString& message);
  void update_hot_visibility();
  void setup_keyboard();

  QMainWindow* root_;
  AppOptions options_;
  Session* session_ = nullptr;
  ServiceGateway* service_ = nullptr;
  QueuedPosterLoader* posters_ = nullptr;
  NearPosters* near_posters_ = nullptr;
  WindowShell* shell_ = nullptr;
  LoginTab* login_tab_ = nullptr;
  MoviesTab* movies_tab_ = nullptr;
  HotSection* hot_section_ = nullptr;
  ProfileTab* profile_tab_ = nullptr;
  TitleActions* title_actions_ = nullptr;
};

}  // namespace nuvelta
