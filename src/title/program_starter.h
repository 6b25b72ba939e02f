#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace nuvelta {

// Starts other programs, so that tests can stand in for it.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;

  // Starts `program` with `arguments` as a process of its own that outlives
  // the client: no shell, no waiting, the client's environment, working
  // folder and standard streams. False when it could not be started.
  virtual bool start_detached(const QString& program, const QStringList& arguments) = 0;
};

// The toolkit's detached start.
std::shared_ptr<ProgramStarter> make_detached_starter();

}  // namespace nuvelta
