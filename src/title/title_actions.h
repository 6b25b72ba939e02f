#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "kit/dialogs.h"
#include "service/json.h"

class QWidget;

namespace nuvelta {

class PosterLoader;
class ProgramStarter;
class ServiceGateway;
class Session;

struct TitleOptions {
  // Where the player is looked for, and what starts it.
  std::string vlc_path;
  std::shared_ptr<ProgramStarter> programs;
  // The part of the screen that details windows open on which panels leave
  // free (the main window's screen's own when empty).
  std::optional<QRect> available_geometry;
};

// What a user does with one title: opens its details window, buys it with
// the account's points, plays it in the player or the web browser. Buying
// and playing need a login: without one the user is told so and the login
// tab is asked for (`login_required`).
class TitleActions : public QObject {
  Q_OBJECT

 public:
  TitleActions(TitleOptions options, ServiceGateway& service, const Session& session,
               Dialogs& dialogs, PosterLoader& posters, QWidget* window, QObject* parent = nullptr);

  // A details window of `movie`, a window of its own above `window`.
  void open_movie_details(const Json& movie);
  void do_purchase_by_id(const Json& movie_id);
  void do_stream_by_id(const Json& movie_id);

 signals:
  // A gate refused: the login tab is to come to the front.
  void login_required();
  // A purchase was accepted; `balance` is the new balance the service
  // named, when it named one.
  void purchased(const std::optional<QString>& balance);

 private:
  // True when logged in; otherwise warns and asks for the login tab.
  bool require_login_action();
  // Hands a granted stream to the player, or to the browser when there is
  // no player.
  void play_stream(const QString& stream_url, const QString& title);
  void open_in_browser(const QString& stream_url);
  void show_box(BoxKind kind, const QString& title, const QString& text);

  TitleOptions options_;
  ServiceGateway& service_;
  const Session& session_;
  Dialogs& dialogs_;
  PosterLoader& posters_;
  QPointer<QWidget> window_;
};

}  // namespace nuvelta
