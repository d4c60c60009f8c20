/*
 * Tries the declaration calls from newest to oldest and stops at the first that settles the
 * awareness.
 */
#include "app/platform/dpi_declaration.h"

namespace twk::app {

void declare_dpi_awareness(DpiDeclarationCalls& calls) {
    for (const DpiContext context : {DpiContext::per_monitor_v2, DpiContext::per_monitor}) {
        const std::optional<ContextAnswer> answer = calls.set_context(context);
        if (!answer) {
            break;  // no context call on this system
        }
        // Both set and refused end the search; only an unknown context moves on.
        if (*answer != ContextAnswer::invalid_parameter) {
            return;
        }
    }
    if (calls.set_per_monitor_awareness()) {
        return;
    }
    calls.set_system_awareness();
}

}  // namespace twk::app
