/*
 * Fills in the picture folders and the two engine-folder callbacks, which ask the engine at each
 * call; dialogs, decoded pictures and the report hook stay empty.
 */
#include "app/window/window_environment.h"

#include "app/window/window_texts.h"
#include "core/files/paths.h"

namespace twk::app {

WindowEnvironment packaged_environment() {
    WindowEnvironment environment;
    environment.resource_dir = QStringLiteral(":/");
    environment.module_dir = QStringLiteral(":/");
    environment.app_base_dir = [] { return from_utf8(path_to_utf8(get_app_base_dir())); };
    environment.default_nuke_dir = [] { return from_utf8(path_to_utf8(get_default_nuke_dir())); };
    return environment;
}

}  // namespace twk::app
