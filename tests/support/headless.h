#pragma once

namespace nuvelta::testing {

// Selects the headless platform with one screen large enough for every
// window the tests open (the platform's own screen is 800 x 600). Call before
// the application object is created. With `frame_margins` every window gets
// a frame of a few pixels, as a window manager would put around it.
void use_headless_screen(bool frame_margins = false);

}  // namespace nuvelta::testing
