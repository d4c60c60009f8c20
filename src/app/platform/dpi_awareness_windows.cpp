#include "app/platform/dpi_awareness.h"

#include <windows.h>

#include <cstdint>
#include <initializer_list>

namespace twk::app {

namespace {

// Every function is looked up at run time: older Windows versions lack the
// newer calls, and linking them directly would stop the program from starting.
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE; spelled
// out because older SDK headers do not define them.
const HANDLE per_monitor_aware_v2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
const HANDLE per_monitor_aware = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-3));
constexpr int process_per_monitor_dpi_aware = 2;

template <typename Fn>
Fn find_function(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    const FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        return nullptr;
    }
    // Through void(*)() so the compiler accepts the change of signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

void enable_high_dpi_awareness() noexcept {
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) {
        return;
    }

    // A call that fails because the awareness is already fixed for the process
    // ends the attempts. Windows 10 before version 1703 (and Wine 8) have the
    // context call but reject the V2 context as an invalid parameter: the
    // process would stay unaware, so the older per-monitor context comes next.
    if (const auto set_context = find_function<SetProcessDpiAwarenessContextFn>(
            user32, "SetProcessDpiAwarenessContext")) {
        for (const HANDLE context : {per_monitor_aware_v2, per_monitor_aware}) {
            if (set_context(context) != FALSE || GetLastError() != ERROR_INVALID_PARAMETER) {
                return;
            }
        }
    }

    const HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (const auto set_awareness =
            find_function<SetProcessDpiAwarenessFn>(shcore, "SetProcessDpiAwareness")) {
        set_awareness(process_per_monitor_dpi_aware);
        return;
    }

    if (const auto set_aware = find_function<SetProcessDPIAwareFn>(user32, "SetProcessDPIAware")) {
        set_aware();
    }
}

}  // namespace twk::app
