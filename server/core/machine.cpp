/*
 * Counts the cores this process may run on and derives from them how many password checks run at
 * once by default.
 */
#include "core/machine.h"

#include <sched.h>

#include <thread>

namespace nuvelta::server {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency may give 0 when it cannot tell.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

int default_password_slots() {
  const int cores = static_cast<int>(usable_cores());
  return cores < 1 ? 1 : (cores > 8 ? 8 : cores);
}

}  // namespace nuvelta::server
