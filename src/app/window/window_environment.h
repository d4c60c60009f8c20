#pragma once

#include "app/window/dialogs.h"
#include "core/progress.h"

#include <QImage>
#include <QString>

#include <functional>
#include <future>
#include <map>
#include <memory>

namespace twk::app {

// Pictures decoded ahead of their lookup, each under the key that
// PictureFiles files it by (its resolved path in lower case).
using DecodedPictures = std::map<QString, QImage>;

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
    // Pictures being decoded while the window is built; a lookup that finds
    // one of them takes it instead of reading the file. Empty when none are.
    std::shared_future<DecodedPictures> decoded_pictures;
    // Runs on the worker thread at every progress report of an install or
    // uninstall, before the window hears of it; empty in the executable.
    // Tests slow the engine down with it.
    std::function<void(const OperationProgress&)> on_engine_report;
};

// The executable's environment: pictures compiled in under ":/", folders from
// the engine.
WindowEnvironment packaged_environment();

}  // namespace twk::app
