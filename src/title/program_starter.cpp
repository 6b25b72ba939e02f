/*
 * Implements ProgramStarter with QProcess::startDetached, whose success flag is returned as it is,
 * and hands it out behind the interface.
 */
#include "title/program_starter.h"

#include <QProcess>

namespace nuvelta {

namespace {

class DetachedStarter : public ProgramStarter {
 public:
  bool start_detached(const QString& program, const QStringList& arguments) override {
    return QProcess::startDetached(program, arguments);
  }
};

}  // namespace

std::shared_ptr<ProgramStarter> make_detached_starter() {
  return std::make_shared<DetachedStarter>();
}

}  // namespace nuvelta
