/*
 * Swaps a leading "~" for a home folder by plain string work, without checking that the folder
 * exists. The pure form gets its lookups as callbacks; the one-argument form binds them to the
 * real process and delegates. A failed lookup comes back as an empty optional, which leaves the
 * text unchanged.
 */
#include "core/platform/user_home.h"

#include "core/platform/platform.h"
#include "core/text/utf8_path.h"

namespace twk {

namespace {

// Makes a variable set to "" count as unset, so that the next source gets its turn.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> home_for(text::PathStyle style, const HomeSources& sources) {
    if (style == text::PathStyle::windows) {
        if (auto profile = non_empty(sources.variable("USERPROFILE"))) {
            return profile;
        }
        const auto home_path = non_empty(sources.variable("HOMEPATH"));
        if (!home_path) {
            return std::nullopt;
        }
        // HOMEDRIVE may be missing: the result is then HOMEPATH alone.
        return sources.variable("HOMEDRIVE").value_or(std::string()) + *home_path;
    }
    if (auto home = non_empty(sources.variable("HOME"))) {
        return home;
    }
    return non_empty(sources.recorded_home());
}

}  // namespace

std::string expand_user_path(std::string_view text, text::PathStyle style,
                             const HomeSources& sources) {
    // The size test guards text[1]. "~ann/x" is returned as it is, since 'a' is no separator.
    if (text.empty() || text.front() != '~' ||
        (text.size() > 1 && !text::is_separator(text[1], style))) {
        return std::string(text);
    }
    std::optional<std::string> home = home_for(style, sources);
    if (!home) {
        return std::string(text);
    }
    if (text.size() == 1) {
        return std::move(*home);
    }
    // The rest of the text brings its own separator: "/home/ann/" and "~/x" give "/home/ann/x".
    while (home->size() > 1 && text::is_separator(home->back(), style)) {
        home->pop_back();
    }
    if (home->size() == 1 && text::is_separator(home->front(), style)) {
        home->clear();  // the root: "~/x" is "/x", not "//x"
    }
    return *home + std::string(text.substr(1));
}

std::string expand_user_path(std::string_view text) {
    const HomeSources sources{[](const char* name) { return platform::environment_variable(name); },
                              []() -> std::optional<std::string> {
                                  // platform_home_folder may throw; here that just means no home.
                                  try {
                                      return path_to_utf8(platform::platform_home_folder());
                                  } catch (const std::exception&) {
                                      return std::nullopt;
                                  }
                              }};
    return expand_user_path(text, text::NATIVE_PATH_STYLE, sources);
}

}  // namespace twk
