#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nuvelta::testing {

// The one object of kind T named `name` under `root`, as a test finds a
// control of the window: by the name that tools see. A name that is missing,
// or that more than one such object carries, fails the test there and then.
template <typename T>
T* find(const QObject& root, const char* name) {
  const QString wanted = QString::fromLatin1(name);
  QList<T*> found = root.findChildren<T*>(wanted);
  if (auto* self = qobject_cast<T*>(const_cast<QObject*>(&root));
      self != nullptr && root.objectName() == wanted) {
    found.prepend(self);
  }
  if (found.size() != 1) {
    const std::string what = std::to_string(found.size()) + " objects named \"" + name +
                             "\" of the kind asked for under \"" +
                             root.objectName().toStdString() + "\"";
    ADD_FAILURE() << what;
    throw std::logic_error(what);
  }
  return found.front();
}

template <typename T>
T* find(const QObject* root, const char* name) {
  return find<T>(*root, name);
}

}  // namespace nuvelta::testing
