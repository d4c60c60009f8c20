// Which DPI declaration calls the window makes, in which order, for the
// answers each Windows version gives: a recording stand-in for the system,
// so that every version's path runs on every platform.
#include "app/platform/dpi_declaration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twk::test {
namespace {

using app::ContextAnswer;
using app::DpiContext;

// A system with the calls it has and the answers it gives; it records every
// call made, a missing one too.
class RecordedSystem final : public app::DpiDeclarationCalls {
  public:
    // Nothing: no context call; else the answers to V2 and to the older context.
    std::optional<std::pair<ContextAnswer, ContextAnswer>> context_answers;
    bool has_shcore_call = false;
    bool has_system_call = false;
    std::vector<std::string> calls;

    std::optional<ContextAnswer> set_context(DpiContext context) override {
        const bool v2 = context == DpiContext::per_monitor_v2;
        calls.push_back(v2 ? "context V2" : "context per-monitor");
        if (!context_answers) {
            calls.back() += " (missing)";
            return std::nullopt;
        }
        return v2 ? context_answers->first : context_answers->second;
    }
    bool set_per_monitor_awareness() override {
        calls.push_back(has_shcore_call ? "SetProcessDpiAwareness"
                                        : "SetProcessDpiAwareness (missing)");
        return has_shcore_call;
    }
    bool set_system_awareness() override {
        calls.push_back(has_system_call ? "SetProcessDPIAware" : "SetProcessDPIAware (missing)");
        return has_system_call;
    }
};

TEST(DpiDeclaration, TakesTheNewestCallTheSystemHasAndStopsWhenTheAwarenessIsFixed) {
    using Answers = std::optional<std::pair<ContextAnswer, ContextAnswer>>;
    constexpr auto set = ContextAnswer::set;
    constexpr auto invalid = ContextAnswer::invalid_parameter;
    constexpr auto refused = ContextAnswer::refused;
    const struct {
        const char* system;
        Answers context;
        bool shcore;
        std::vector<std::string> expected;
    } cases[] = {
        {"Windows 10 1703 and later: V2 is taken", Answers({set, set}), true, {"context V2"}},
        {"Windows 10 1607 (and Wine 8): V2 unknown, the older context taken",
         Answers({invalid, set}),
         true,
         {"context V2", "context per-monitor"}},
        {"awareness fixed already (a manifest, an earlier call): nothing more",
         Answers({refused, set}),
         true,
         {"context V2"}},
        {"V2 unknown, the older context refused as fixed: nothing more",
         Answers({invalid, refused}),
         true,
         {"context V2", "context per-monitor"}},
        {"neither context known: shcore's call",
         Answers({invalid, invalid}),
         true,
         {"context V2", "context per-monitor", "SetProcessDpiAwareness"}},
        {"Windows 8.1: no context call, shcore's",
         std::nullopt,
         true,
         {"context V2 (missing)", "SetProcessDpiAwareness"}},
        {"Windows 7: only the system-wide call",
         std::nullopt,
         false,
         {"context V2 (missing)", "SetProcessDpiAwareness (missing)", "SetProcessDPIAware"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        RecordedSystem system;
        system.context_answers = c.context;
        system.has_shcore_call = c.shcore;
        system.has_system_call = true;
        app::declare_dpi_awareness(system);
        EXPECT_EQ(system.calls, c.expected);
    }
}

TEST(DpiDeclaration, ASystemWithoutAnyCallIsLeftAlone) {
    RecordedSystem system;
    app::declare_dpi_awareness(system);
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"context V2 (missing)", "SetProcessDpiAwareness (missing)",
                                        "SetProcessDPIAware (missing)"}));
}

}  // namespace
}  // namespace twk::test
