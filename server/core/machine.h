#pragma once

// What the machine offers this process.

namespace nuvelta::server {

// The cores this process may run on (its CPU affinity, as taskset or a
// container's cpuset leave it), at least one: the service sizes its
// workers, loops and password checkers by them, not by the machine's.
unsigned usable_cores();

// Password checks at a time by default: half the usable cores, at least
// one and at most eight, so that a flood of logins leaves the other half to
// everyone else and peaks at 512 MiB.
int default_password_slots();

}  // namespace nuvelta::server
