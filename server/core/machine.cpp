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
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

int default_password_slots() {
  const int half = static_cast<int>(usable_cores()) / 2;
  return half < 1 ? 1 : (half > 8 ? 8 : half);
}

}  // namespace nuvelta::server
