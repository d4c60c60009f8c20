#pragma once

#include <optional>

// Which of Windows' calls declare the process DPI-aware, in which order, and
// when to stop: the decisions alone, over calls handed in, so that every
// system's answers can be tried anywhere.
namespace twk::app {

// The two per-monitor contexts, newest first.
enum class DpiContext { per_monitor_v2, per_monitor };

// How SetProcessDpiAwarenessContext answered.
enum class ContextAnswer {
    set,                // the process now has the context
    invalid_parameter,  // the system does not know this context (ERROR_INVALID_PARAMETER)
    refused,            // any other failure: the awareness is already fixed
};

// The system's declaration calls. Each says whether the system has it; a
// missing one does nothing.
class DpiDeclarationCalls {
  public:
    virtual ~DpiDeclarationCalls() = default;
    // SetProcessDpiAwarenessContext (Windows 10 1607 and later); nothing
    // when the system lacks it.
    virtual std::optional<ContextAnswer> set_context(DpiContext context) = 0;
    // SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE) (shcore.dll,
    // Windows 8.1 and later); false when the system lacks it.
    virtual bool set_per_monitor_awareness() = 0;
    // SetProcessDPIAware (Vista and later); false when the system lacks it.
    virtual bool set_system_awareness() = 0;
};

// Declares the process per-monitor aware with the newest call the system has:
// the V2 context, else the first per-monitor context where the system rejects
// V2 as an invalid parameter (Windows 10 before 1703, Wine 8), else
// SetProcessDpiAwareness, else the system-wide SetProcessDPIAware. A context
// refused for any other reason means the awareness is already fixed: nothing
// more is tried.
void declare_dpi_awareness(DpiDeclarationCalls& calls);

}  // namespace twk::app
