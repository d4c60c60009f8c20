#pragma once

#include "app/window/dialogs.h"

#include <QString>

#include <functional>
#include <memory>

namespace twk::app {

// What the window takes from outside: where its pictures may be and the
// engine's folders. Tests give their own folders instead of the user's.
struct WindowEnvironment {
    // The packaged build's resource folder; empty when there is none.
    QString resource_dir;
    // The folder that holds the window's own code (in the packaged build the
    // resource folder itself); empty when unknown.
    QString module_dir;
    // Asked afresh at every use.
    std::function<QString()> app_base_dir;
    std::function<QString()> default_nuke_dir;
    // Message boxes and choosers; empty for Qt's standard dialogs on the root window.
    std::shared_ptr<Dialogs> dialogs;
};

// The executable's environment: pictures compiled in under ":/", folders from
// the engine.
WindowEnvironment packaged_environment();

}  // namespace twk::app
