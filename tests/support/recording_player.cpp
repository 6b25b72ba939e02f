/*
 * Puts a shell script into a temporary directory and talks to it through files beside it. The
 * script leaves its arguments, its parent's id and a mark at its end; the test creates the file
 * that lets it go on. Waiting is done by polling for those files while Qt's event loop runs.
 */
#include "support/recording_player.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace nuvelta::testing {

namespace {

// Arguments are written NUL-separated, so that blanks, quotes and line
// breaks come back as they went in.
const char* const kScript = R"(#!/bin/sh
here=$(dirname "$0")
for arg in "$0" "$@"; do printf '%s\0' "$arg"; done > "$here/arguments.part"
echo "$PPID" > "$here/parent"
mv "$here/arguments.part" "$here/arguments"
i=0
while [ ! -e "$here/release" ] && [ "$i" -lt 400 ]; do
  sleep 0.05
  i=$((i + 1))
done
: > "$here/finished"
)";

}  // namespace

RecordingPlayer::RecordingPlayer() {
  if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("VLC player"))) return;
  QFile script(path());
  if (!script.open(QIODevice::WriteOnly)) return;
  script.write(kScript);
  // Linux refuses to execute a file that is still open for writing.
  script.close();
  valid_ = script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

RecordingPlayer::~RecordingPlayer() {
  // The script needs its directory until it ends, and dir_ removes it right after this body.
  // Without a start, release() would wait its whole limit for nothing.
  if (started()) release();
}

QString RecordingPlayer::file(const QString& name) const {
  return dir_.path() + QStringLiteral("/VLC player/") + name;
}

QString RecordingPlayer::path() const {
  return file(QStringLiteral("vlc"));
}

bool RecordingPlayer::started() const {
  // The script renames this file into place after writing the parent's id, so once it exists both
  // records are complete.
  return QFile::exists(file(QStringLiteral("arguments")));
}

bool RecordingPlayer::finished() const {
  return QFile::exists(file(QStringLiteral("finished")));
}

std::optional<QStringList> RecordingPlayer::wait_for_arguments(
    std::chrono::milliseconds limit) const {
  if (!QTest::qWaitFor([this] { return started(); }, static_cast<int>(limit.count()))) {
    return std::nullopt;
  }
  QFile recorded(file(QStringLiteral("arguments")));
  if (!recorded.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = recorded.readAll();
  // Every argument ends with a NUL, so splitting would add an empty one. Only one is cut: "a",
  // NUL, NUL still gives "a" and an empty argument.
  if (bytes.endsWith('\0')) bytes.chop(1);
  QStringList arguments;
  for (const QByteArray& argument : bytes.split('\0')) arguments << QString::fromUtf8(argument);
  return arguments;
}

std::optional<long long> RecordingPlayer::parent_pid() const {
  QFile recorded(file(QStringLiteral("parent")));
  if (!recorded.open(QIODevice::ReadOnly)) return std::nullopt;
  bool ok = false;
  const long long pid = recorded.readAll().trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return pid;
}

bool RecordingPlayer::release(std::chrono::milliseconds limit) {
  QFile mark(file(QStringLiteral("release")));
  if (!mark.open(QIODevice::WriteOnly)) return false;
  mark.close();
  return QTest::qWaitFor([this] { return finished(); }, static_cast<int>(limit.count()));
}

}  // namespace nuvelta::testing
