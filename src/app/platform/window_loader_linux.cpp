// The window as a module beside the executable, loaded when it opens: a
// command-line run starts with the engine alone, without the toolkit, X11,
// fonts and what they bring (dozens of libraries, most of its start-up time).
#include "app/platform/window_loader.h"
#include "core/cli/cli.h"
#include "core/files/paths.h"
#include "core/platform/platform.h"

#include <dlfcn.h>
#include <string>

namespace twk::app {

namespace {

using WindowEntry = int (*)(int*, char**);

int fail(const std::string& reason) {
    platform::write_standard_stream(platform::StandardStream::error,
                                    std::string(CLI_ERROR_PREFIX) + reason + "\n");
    return 1;
}

}  // namespace

int open_window(int& argc, char** argv) {
    const std::filesystem::path module =
        platform::executable_path().parent_path() / TWK_WINDOW_MODULE_NAME;
    // Its symbols stay its own: the engine it holds is its copy.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return fail("无法加载窗口模块：" + display_path(module) + "（" +
                    (why != nullptr ? why : "unknown error") + "）");
    }
    const auto entry = reinterpret_cast<WindowEntry>(::dlsym(handle, "twk_window_entry"));
    if (entry == nullptr) {
        return fail("窗口模块不完整：" + display_path(module));
    }
    // Left loaded: the toolkit's exit handlers run at the process's end.
    return entry(&argc, argv);
}

}  // namespace twk::app
