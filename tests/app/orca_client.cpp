// The client as a blind user meets it: the real program's window, boxes and
// translations on a real display, talking to the scriptable service, which
// keeps an account (ola / nuvelta123, 120 points) that can buy the catalogue's
// titles. The player is a stand-in that only writes down that it was asked
// to start ("player:" and its arguments on standard output). A line "sync N"
// on standard input is answered "synced N" as soon as no exchange with the
// service is in progress: the keys of a user who waits for the answer never
// come while the window waits for the service. It runs until it is closed or
// two minutes have passed.

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <iostream>
#include <mutex>
#include <set>

#include "app/nuvelta_app.h"
#include "app/qt_translations.h"
#include "support/fake_service.h"
#include "title/program_starter.h"

using nuvelta::Json;
using nuvelta::testing::FakeService;

namespace {

constexpr int kTitles = 10;
constexpr int kCost = 10;
constexpr auto kLifetime = std::chrono::minutes(2);

std::string title_of(int id) { return "Film numer " + std::to_string(id); }

Json record(int id) {
  return {{"id", id},         {"title", title_of(id)}, {"description", "Opis filmu " + std::to_string(id)},
          {"genre", "Dramat"}, {"cost", kCost},         {"plays", id * 3},
          {"views", id * 7}};
}

// One line on standard output, whole, from any thread.
void say(const std::string& line) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

FakeService::Reply json_reply(const Json& body) {
  FakeService::Reply reply;
  reply.body = body.dump();
  return reply;
}

// The account on the service's side: its balance and what it has bought.
class Account {
 public:
  FakeService::Reply login(const FakeService::Request& request) {
    const Json body = request.json_body();
    if (body.value("username", "") != "ola" || body.value("password", "") != "nuvelta123") {
      return json_reply({{"status", "error"}, {"message", "Nieprawidłowy login lub hasło"}});
    }
    std::lock_guard lock(mutex_);
    return json_reply({{"status", "ok"}, {"token", "abc"}, {"user", user()}});
  }

  FakeService::Reply profile() {
    std::lock_guard lock(mutex_);
    Json movies = Json::array();
    for (int id : owned_) {
      movies.push_back({{"id", id}, {"title", title_of(id)}, {"purchase_date", "2024-05-01"}});
    }
    return json_reply({{"status", "ok"}, {"user", user()}, {"my_movies", movies}});
  }

  FakeService::Reply purchase(const FakeService::Request& request) {
    const int id = request.json_body().value("movie_id", 0);
    std::lock_guard lock(mutex_);
    if (owned_.count(id) != 0) {
      return json_reply({{"status", "ok"}, {"already_owned", true}, {"new_balance", credits_}});
    }
    credits_ -= kCost;
    owned_.insert(id);
    return json_reply({{"status", "ok"}, {"new_balance", credits_}});
  }

  FakeService::Reply stream(const FakeService::Request& request, const std::string& root) {
    const int id = request.json_body().value("movie_id", 0);
    std::lock_guard lock(mutex_);
    if (owned_.count(id) == 0) {
      return json_reply({{"status", "error"}, {"message", "Najpierw kup ten film."}});
    }
    return json_reply({{"status", "ok"},
                       {"movie",
                        {{"title", title_of(id)},
                         {"stream_url", root + "/media/" + std::to_string(id) + ".webm"}}}});
  }

 private:
  Json user() const { return {{"username", "ola"}, {"credits", credits_}}; }

  std::mutex mutex_;
  int credits_ = 120;
  std::set<int> owned_;
};

// Writes down each start instead of starting anything.
class RecordingStarter : public nuvelta::ProgramStarter {
 public:
  bool start_detached(const QString& program, const QStringList& arguments) override {
    std::string line = "player: " + program.toStdString();
    for (const QString& argument : arguments) line += ' ' + argument.toStdString();
    say(line);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("nuvelta_orca_client"));
  QApplication application(argc, argv);
  nuvelta::install_qt_translations(application);

  FakeService service;
  Account account;
  Json records = Json::array();
  for (int id = 1; id <= kTitles; ++id) records.push_back(record(id));
  const Json page = {
      {"status", "ok"}, {"data", records}, {"pagination", {{"page", 1}, {"total_pages", 1}}}};
  const Json hot = {{"status", "ok"},
                    {"data",
                     {{"most_watched", Json::array({record(10), record(9), record(8)})},
                      {"trending", Json::array({record(3), record(5)})}}}};
  const std::string root_url = service.root_url();
  // Each request is told on standard output as it comes.
  const auto serve = [&service](const std::string& endpoint, auto reply) {
    service.handle(endpoint, [endpoint, reply](const FakeService::Request& request) {
      say("request: " + endpoint);
      return reply(request);
    });
  };
  serve("movies", [page](const FakeService::Request&) { return json_reply(page); });
  serve("get_hot", [hot](const FakeService::Request&) { return json_reply(hot); });
  serve("login", [&account](const FakeService::Request& r) { return account.login(r); });
  serve("profile", [&account](const FakeService::Request&) { return account.profile(); });
  serve("purchase", [&account](const FakeService::Request& r) { return account.purchase(r); });
  serve("stream", [&account, root_url](const FakeService::Request& r) {
    return account.stream(r, root_url);
  });

  nuvelta::AppOptions options;
  options.base_url = service.base_url();
  // The stand-in is found where the player would be: this program's own path.
  options.vlc_path = QCoreApplication::applicationFilePath().toStdString();
  options.programs = std::make_shared<RecordingStarter>();
  {
    QMainWindow root;
    auto* app = new nuvelta::NuveltaApp(&root, options);  // owned by the window
    root.show();

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) {
        input.setEnabled(false);
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("sync ", 0) != 0) continue;
        const auto synced = [token = line.substr(5)] { say("synced " + token); };
        app->after_exchange(synced);
      }
    });

    QTimer::singleShot(kLifetime, &application, &QApplication::quit);
    say("ready");
    QApplication::exec();
  }
  service.stop();
  return 0;
}
