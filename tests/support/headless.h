#pragma once

namespace nuvelta::testing {

// Selects the headless platform with one screen large enough for every
// window the tests open (the platform's own screen is 800 x 600). Call before
// the application object is created.
void use_headless_screen();

}  // namespace nuvelta::testing
