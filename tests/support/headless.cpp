/*
 * Writes a JSON description of a single 3840 x 2160 screen to the temporary directory and names it
 * in QT_QPA_PLATFORM, which Qt reads while the application object is being constructed.
 */
#include "support/headless.h"

#include <QByteArray>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nuvelta::testing {

namespace {

std::string config_path;

void remove_config() {
  std::error_code ignored;
  std::filesystem::remove(config_path, ignored);
}

}  // namespace

void use_headless_screen(bool frame_margins) {
  config_path = (std::filesystem::temp_directory_path() /
                 ("nuvelta-screen-" + std::to_string(::getpid()) + ".json"))
                    .string();
  // The unnamed stream closes at the end of this statement, so the file is complete before Qt
  // opens it.
  std::ofstream(config_path) << R"({
    "synthesizedWindows": true,
    "windowFrameMargins": )" << (frame_margins ? "true" : "false") << R"(,
    "screens": [{"name": "headless", "x": 0, "y": 0, "width": 3840, "height": 2160,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]
  })";
  // Registered after config_path was constructed, so it runs before that string is destroyed.
  std::atexit(remove_config);
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config_path.c_str());
}

}  // namespace nuvelta::testing
