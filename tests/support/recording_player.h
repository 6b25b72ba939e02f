#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace nuvelta::testing {

// A stand-in for the player: an executable script at a temporary path with a
// blank in it. Started, it writes down the arguments it got (its own path
// first) and its parent's process id, then runs until it is released, or
// for 20 seconds at most, and leaves a mark when it ends.
class RecordingPlayer {
 public:
  RecordingPlayer();
  ~RecordingPlayer();
  RecordingPlayer(const RecordingPlayer&) = delete;
  RecordingPlayer& operator=(const RecordingPlayer&) = delete;

  bool valid() const { return valid_; }
  QString path() const;

  // The arguments once a start has written them; nothing when no start did
  // within `limit`.
  std::optional<QStringList> wait_for_arguments(
      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The process id of the started player's parent when it began.
  std::optional<long long> parent_pid() const;
  bool started() const;
  bool finished() const;
  // Lets a started player end, and waits up to `limit` until it has.
  bool release(std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  QString file(const QString& name) const;

  QTemporaryDir dir_;
  bool valid_ = false;
};

}  // namespace nuvelta::testing
