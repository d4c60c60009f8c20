// Prints the DPI awareness the process starts with, before it calls anything
// that sets one: what the system made of the executable's manifest.
// Prints one of: per-monitor-v2, per-monitor, system, unaware, unknown.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

template <typename Fn>
Fn find_function(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

HANDLE context(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

int main() {
    const HMODULE user32 = ::LoadLibraryW(L"user32.dll");
    using GetThreadContext = HANDLE(WINAPI*)();
    using AreEqual = BOOL(WINAPI*)(HANDLE, HANDLE);
    using GetAwareness = int(WINAPI*)(HANDLE);
    const auto current = find_function<GetThreadContext>(user32, "GetThreadDpiAwarenessContext");
    const auto equal = find_function<AreEqual>(user32, "AreDpiAwarenessContextsEqual");
    const auto awareness =
        find_function<GetAwareness>(user32, "GetAwarenessFromDpiAwarenessContext");
    if (current == nullptr || equal == nullptr || awareness == nullptr) {
        std::puts("unknown");
        return 0;
    }
    const HANDLE now = current();
    // DPI_AWARENESS: 0 unaware, 1 system aware, 2 per-monitor aware; V2 is
    // told by comparing with DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (-4).
    switch (awareness(now)) {
        case 0:
            std::puts("unaware");
            break;
        case 1:
            std::puts("system");
            break;
        case 2:
            std::puts(equal(now, context(-4)) ? "per-monitor-v2" : "per-monitor");
            break;
        default:
            std::puts("unknown");
            break;
    }
    return 0;
}
