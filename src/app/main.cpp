#include "app/platform/window_loader.h"
#include "core/cli/cli.h"

int main(int argc, char** argv) {
    // With arguments the command line runs first; it falls through to the
    // window only when they name no action.
    if (const auto exit_code = twk::run_command_line_entry(argc, argv)) {
        return *exit_code;
    }
    return twk::app::open_window(argc, argv);
}
