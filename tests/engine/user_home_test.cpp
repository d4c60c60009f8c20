/*
 * Checks how a leading tilde in a path is replaced by the home folder under POSIX and Windows
 * rules, on whichever platform the test runs. A table of cases feeds expand_user_path with made-up
 * variables and a made-up recorded home, so the real environment plays no part.
 */
#include "core/platform/user_home.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace twk {
namespace {

using text::PathStyle;

// Both functions capture their data by value, so the result stays valid after the arguments are
// gone. A variable set to an empty string is returned as such, distinct from an unset one.
HomeSources sources(std::map<std::string, std::string> variables,
                    std::optional<std::string> recorded = std::nullopt) {
    return {[variables](const char* name) -> std::optional<std::string> {
                const auto it = variables.find(name);
                if (it == variables.end()) {
                    return std::nullopt;
                }
                return it->second;
            },
            [recorded] { return recorded; }};
}

struct TildeCase {
    const char* text;
    PathStyle style;
    std::map<std::string, std::string> variables;
    std::optional<std::string> recorded;
    const char* expected;
};

TEST(ExpandUserPath, FollowsEachPlatformsOwnRule) {
    // POSIX uses HOME, then the recorded home if HOME is unset or empty; with neither, the text
    // stays as it is. Trailing slashes of the home go only when something follows: "/home/u//" and
    // "~/x" give "/home/u/x", but a lone "~" keeps "/home/u/". Windows takes USERPROFILE, then
    // HOMEDRIVE joined to HOMEPATH, and ignores both HOME and the recorded home.
    const std::vector<TildeCase> cases = {
        {"~/x.zip", PathStyle::posix, {{"HOME", "/home/u"}}, "/rec", "/home/u/x.zip"},
        {"~", PathStyle::posix, {{"HOME", "/home/u/"}}, std::nullopt, "/home/u/"},
        {"~/x", PathStyle::posix, {{"HOME", "/home/u//"}}, std::nullopt, "/home/u/x"},
        {"~/x", PathStyle::posix, {{"HOME", "/"}}, std::nullopt, "/x"},
        {"~/x", PathStyle::posix, {}, "/rec", "/rec/x"},
        {"~/x", PathStyle::posix, {{"HOME", ""}}, "/rec", "/rec/x"},
        {"~/x", PathStyle::posix, {}, std::nullopt, "~/x"},
        {"~\\x", PathStyle::posix, {{"HOME", "/h"}}, std::nullopt, "~\\x"},
        {"~user/x", PathStyle::posix, {{"HOME", "/h"}}, std::nullopt, "~user/x"},
        {"a/~/x", PathStyle::posix, {{"HOME", "/h"}}, std::nullopt, "a/~/x"},
        {"", PathStyle::posix, {{"HOME", "/h"}}, std::nullopt, ""},
        {"~\\x.zip",
         PathStyle::windows,
         {{"USERPROFILE", "C:\\Users\\u"}, {"HOME", "H:\\"}},
         std::nullopt,
         "C:\\Users\\u\\x.zip"},
        {"~/x",
         PathStyle::windows,
         {{"USERPROFILE", "C:\\Users\\u\\"}},
         std::nullopt,
         "C:\\Users\\u/x"},
        {"~\\x",
         PathStyle::windows,
         {{"HOMEDRIVE", "D:"}, {"HOMEPATH", "\\Users\\u"}},
         std::nullopt,
         "D:\\Users\\u\\x"},
        {"~\\x", PathStyle::windows, {{"HOMEPATH", "\\Users\\u"}}, std::nullopt, "\\Users\\u\\x"},
        {"~\\x", PathStyle::windows, {{"HOME", "C:\\h"}}, "C:\\rec", "~\\x"},
        {"~", PathStyle::windows, {{"USERPROFILE", "C:\\Users\\u"}}, std::nullopt, "C:\\Users\\u"},
    };
    for (const TildeCase& c : cases) {
        EXPECT_EQ(expand_user_path(c.text, c.style, sources(c.variables, c.recorded)), c.expected)
            << c.text << (c.style == PathStyle::windows ? " (windows)" : " (posix)");
    }
}

}  // namespace
}  // namespace twk
