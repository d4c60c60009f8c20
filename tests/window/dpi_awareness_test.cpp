// The DPI declaration as the system sees it afterwards. Its own process: once
// the awareness is fixed, nothing can change it, and Qt fixes it too.
#include "app/platform/dpi_awareness.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace twk::test {
namespace {

using GetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)();
using GetAwarenessFromDpiAwarenessContextFn = int(WINAPI*)(HANDLE);

// DPI_AWARENESS_PER_MONITOR_AWARE: what both per-monitor contexts report.
constexpr int per_monitor_aware = 2;

template <typename Fn>
Fn user32_function(const char* name) {
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    const FARPROC address = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

TEST(DpiAwareness, LeavesTheProcessPerMonitorAware) {
    const auto thread_context =
        user32_function<GetThreadDpiAwarenessContextFn>("GetThreadDpiAwarenessContext");
    const auto awareness_of = user32_function<GetAwarenessFromDpiAwarenessContextFn>(
        "GetAwarenessFromDpiAwarenessContext");
    if (thread_context == nullptr || awareness_of == nullptr) {
        GTEST_SKIP() << "this Windows cannot report a thread's DPI awareness";
    }
    if (awareness_of(thread_context()) == per_monitor_aware) {
        // Wine 8 starts every process per-monitor aware, with the awareness
        // already fixed.
        GTEST_SKIP() << "the process is per-monitor aware before any declaration";
    }

    app::enable_high_dpi_awareness();
    EXPECT_EQ(awareness_of(thread_context()), per_monitor_aware);
    // A second declaration finds the awareness fixed and leaves it.
    app::enable_high_dpi_awareness();
    EXPECT_EQ(awareness_of(thread_context()), per_monitor_aware);
}

}  // namespace
}  // namespace twk::test
