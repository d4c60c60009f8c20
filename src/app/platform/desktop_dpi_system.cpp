#include "app/platform/desktop_dpi.h"

namespace twk::app {

// Windows and macOS report the system's own DPI as the logical one.
DesktopDpi desktop_dpi() {
    return {};
}

}  // namespace twk::app
