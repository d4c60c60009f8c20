// The window linked into the executable.
#include "app/platform/window_loader.h"
#include "app/window/window_main.h"

namespace twk::app {

int open_window(int& argc, char** argv) {
    return run_window(argc, argv);
}

}  // namespace twk::app
