#pragma once

#include "core/text/path_rules.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A leading "~" in a typed path, expanded the way each platform's own path
// facility does it. The rule is a pure function so that both platforms' forms
// can be tested anywhere.
namespace twk {

struct HomeSources {
    // An environment variable; nothing when unset.
    std::function<std::optional<std::string>(const char*)> variable;
    // The home folder the system records for the user; nothing when none.
    std::function<std::optional<std::string>()> recorded_home;
};

// "~" alone or followed by a separator becomes the home folder: on Windows
// USERPROFILE, else HOMEDRIVE + HOMEPATH; elsewhere HOME, else the recorded
// home. Any other text, and every text when no home is found, stays as it is.
std::string expand_user_path(std::string_view text, text::PathStyle style,
                             const HomeSources& sources);

// The same with this process's environment and platform.
std::string expand_user_path(std::string_view text);

}  // namespace twk
