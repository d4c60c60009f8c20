// The entry of the window module that the Linux executable loads when the
// window opens (platform/window_loader_linux.cpp).
#include "app/window/window_main.h"

extern "C" __attribute__((visibility("default"))) int twk_window_entry(int* argc, char** argv) {
    return twk::app::run_window(*argc, argv);
}
