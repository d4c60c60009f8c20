#pragma once

namespace twk::app {

// Runs the window start-up and its event loop; returns the exit code.
int run_window(int& argc, char** argv);

}  // namespace twk::app
