#include "app/platform/dpi_awareness.h"
#include "app/platform/dpi_declaration.h"

#include <windows.h>

#include <cstdint>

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

// The calls of user32.dll and shcore.dll; shcore is loaded only when its
// call is reached.
class SystemCalls final : public DpiDeclarationCalls {
  public:
    explicit SystemCalls(HMODULE user32) : user32_(user32) {}

    std::optional<ContextAnswer> set_context(DpiContext context) override {
        const auto set = find_function<SetProcessDpiAwarenessContextFn>(
            user32_, "SetProcessDpiAwarenessContext");
        if (set == nullptr) {
            return std::nullopt;
        }
        if (set(context == DpiContext::per_monitor_v2 ? per_monitor_aware_v2 : per_monitor_aware) !=
            FALSE) {
            return ContextAnswer::set;
        }
        return GetLastError() == ERROR_INVALID_PARAMETER ? ContextAnswer::invalid_parameter
                                                         : ContextAnswer::refused;
    }

    bool set_per_monitor_awareness() override {
        const auto set = find_function<SetProcessDpiAwarenessFn>(LoadLibraryW(L"shcore.dll"),
                                                                 "SetProcessDpiAwareness");
        if (set == nullptr) {
            return false;
        }
        set(process_per_monitor_dpi_aware);
        return true;
    }

    bool set_system_awareness() override {
        const auto set = find_function<SetProcessDPIAwareFn>(user32_, "SetProcessDPIAware");
        if (set == nullptr) {
            return false;
        }
        set();
        return true;
    }

  private:
    HMODULE user32_;
};

}  // namespace

void enable_high_dpi_awareness() noexcept {
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) {
        return;
    }
    SystemCalls calls(user32);
    declare_dpi_awareness(calls);
}

}  // namespace twk::app
