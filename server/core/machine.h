#pragma once

// What the machine offers this process.

namespace nuvelta::server {

// The cores this process may run on (its CPU affinity, as taskset or a
// container's cpuset leave it), at least one: the service sizes its
// workers, loops and password checkers by them, not by the machine's.
unsigned usable_cores();

// Password checks at a time by default: one per usable core, at least one
// and at most eight (a flood of logins peaks at 512 MiB). The checkers run
// at a lower priority than the service (kPasswordCheckerNice), so that
// they take the cores only while requests leave them idle.
int default_password_slots();
inline constexpr int kPasswordCheckerNice = 5;

}  // namespace nuvelta::server
