#pragma once

namespace nuvelta {

// Makes screen readers see the hot rows and their tiles as lists of tiles.
// Installed once; later calls do nothing.
void install_hot_accessibility();

}  // namespace nuvelta
