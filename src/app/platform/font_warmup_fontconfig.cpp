// Fontconfig parses its configuration files and font caches the first time
// anybody asks for a font, on that thread: some ten milliseconds that the
// window's start would otherwise spend in its first font. The toolkit's own
// start (its display connection and plugins) needs no font, so the two run
// side by side. Fontconfig keeps one configuration for the process, made once
// and safe to share between threads.
#include "app/platform/font_warmup.h"

#include <fontconfig/fontconfig.h>

namespace twk::app {

FontWarmup::FontWarmup() : thread_([] { FcInit(); }) {}

FontWarmup::~FontWarmup() {
    wait();
}

void FontWarmup::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace twk::app
