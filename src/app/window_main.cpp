#include "window_main.h"

namespace twk::app {

// The window arrives with the window work; until then the window road ends at once.
int run_window(int& /*argc*/, char** /*argv*/) { return 0; }

}  // namespace twk::app
