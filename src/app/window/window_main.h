#pragma once

namespace twk::app {

// Runs the window start-up and its event loop; returns the exit code.
int run_window(int& argc, char** argv);

// Switches the toolkit's own DPI scaling off, so that every size is in device
// pixels and only fonts follow the screen's DPI. Must run before the
// application object exists.
void use_device_pixels();

}  // namespace twk::app
