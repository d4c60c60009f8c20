#pragma once

// Opening the window from main: where the window is a module of its own
// (Linux), it is loaded here, so that the command line never loads Qt.
namespace twk::app {

// The window's start-up and event loop; the exit code.
int open_window(int& argc, char** argv);

}  // namespace twk::app
