/*
 * Drives the text-only path rules from tables: a row holds an input and the answer expected, and
 * the loop under each table feeds the input to one function, printing it when a check fails.
 * Display forms and entry components are checked twice per row, once for each PathStyle, so the
 * Windows rules are exercised on whichever platform runs the tests. The fault and pattern checks
 * take no style. The tests create no files and share no state, so their order does not matter.
 */
#include "core/text/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace twk::text {
namespace {

// The same input with the text expected under each style, so that a row shows at once where the
// two differ.
struct DisplayCase {
    const char* input;
    const char* posix;
    const char* windows;
};

// Under posix only the slash separates, so a backslash is an ordinary character and even a doubled
// one stays. Under windows both separate and come out as backslashes. A ".." is kept, not
// resolved: "a/./b/../c" gives "a/b/../c", because dropping "b/.." would change the meaning if b
// were a symbolic link. Nothing left gives ".".
TEST(DisplayForm, NormalisesSeparatorsAndDotsKeepingRelativePathsRelative) {
    // A leading pair of separators collapses to one under posix but stays under windows, where it
    // introduces a server and share. "C:relative\x" must not gain a separator after the colon,
    // which would turn a path relative to the drive's current folder into an absolute one.
    const DisplayCase cases[] = {
        {"", ".", "."},
        {".", ".", "."},
        {"./", ".", "."},
        {"Tarnwick", "Tarnwick", "Tarnwick"},
        {"./Tarnwick", "Tarnwick", "Tarnwick"},
        {"plugins/nk", "plugins/nk", "plugins\\nk"},
        {"plugins//nk/", "plugins/nk", "plugins\\nk"},
        {"a/./b/../c", "a/b/../c", "a\\b\\..\\c"},
        {"../up", "../up", "..\\up"},
        {"/home/u/.nuke", "/home/u/.nuke", "\\home\\u\\.nuke"},
        {"//double/root", "/double/root", "\\\\double\\root"},
        {"/", "/", "\\"},
        {"plugins\\nk", "plugins\\nk", "plugins\\nk"},
        {"C:/Users/u/.nuke/", "C:/Users/u/.nuke", "C:\\Users\\u\\.nuke"},
        {"C:\\Users\\\\u\\.\\.nuke", "C:\\Users\\\\u\\.\\.nuke", "C:\\Users\\u\\.nuke"},
        {"C:relative\\x", "C:relative\\x", "C:relative\\x"},
        {"C:", "C:", "C:"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
        {"\\\\server\\share", "\\\\server\\share", "\\\\server\\share"},
        {"~/nk", "~/nk", "~\\nk"},
        {"插件/目录", "插件/目录", "插件\\目录"},
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(display_form(c.input, PathStyle::posix), c.posix) << c.input;
        EXPECT_EQ(display_form(c.input, PathStyle::windows), c.windows) << c.input;
    }
}

struct SafeCase {
    const char* name;
    // An empty list means that no usable component is left, as for "..".
    std::vector<std::string> posix;
    std::vector<std::string> windows;
};

// Both styles split at both kinds of slash and drop roots, "." and "..". A ".." does not cancel
// the component before it: "a/../../b" gives a and b. Only windows then replaces forbidden
// characters with "_" and strips dots and spaces from the end, and a component emptied that way
// disappears, as "... " does.
TEST(SafeEntryComponents, NothingLeavesTheFolderOnAnyPlatform) {
    // The drive has to come off before the split: "c:..\..\x" then leaves two ".." and x, whereas
    // "c:.." taken as one component would pass for an ordinary name.
    const SafeCase cases[] = {
        {"Tarnwick/init.py", {"Tarnwick", "init.py"}, {"Tarnwick", "init.py"}},
        {"Tarnwick\\init.py", {"Tarnwick", "init.py"}, {"Tarnwick", "init.py"}},
        {"../../evil.txt", {"evil.txt"}, {"evil.txt"}},
        {"a/../../b", {"a", "b"}, {"a", "b"}},
        {"/etc/passwd", {"etc", "passwd"}, {"etc", "passwd"}},
        {"\\abs\\x", {"abs", "x"}, {"abs", "x"}},
        {"C:/Windows/x.dll", {"Windows", "x.dll"}, {"Windows", "x.dll"}},
        {"c:..\\..\\x", {"x"}, {"x"}},
        {"\\\\server\\share\\dir\\f", {"dir", "f"}, {"dir", "f"}},
        {"//server/share/f", {"f"}, {"f"}},
        {"./a//./b/", {"a", "b"}, {"a", "b"}},
        {"..", {}, {}},
        {"", {}, {}},
        {"a/b:c<d>e|f\"g?h*i", {"a", "b:c<d>e|f\"g?h*i"}, {"a", "b_c_d_e_f_g_h_i"}},
        {"dir. ./file. . ", {"dir. .", "file. . "}, {"dir", "file"}},
        {"... /x", {"... ", "x"}, {"x"}},
        {"a/ . /b", {"a", " . ", "b"}, {"a", "b"}},
        {"中文/名字.py", {"中文", "名字.py"}, {"中文", "名字.py"}},
    };
    for (const SafeCase& c : cases) {
        EXPECT_EQ(safe_entry_components(c.name, PathStyle::posix), c.posix) << c.name;
        EXPECT_EQ(safe_entry_components(c.name, PathStyle::windows), c.windows) << c.name;
    }
}

// A device name is looked for in the part before the first dot, ignoring case and spaces at its
// end, so "nul.tar.gz" and "Con .txt" are both caught. In ".nul" that part is empty, so the name
// passes.
TEST(WindowsNameFault, NamesWindowsCannotHoldAndTheirNeighboursThatItCan) {
    using Fault = std::optional<WindowsNameFault>;
    // The nullopt rows lie one step from a refused name: "com10" has a digit too many and
    // "auxiliary.py" merely begins like a device. They would catch a check that only compares
    // prefixes.
    const std::pair<std::string, Fault> cases[] = {
        {"aux.py", WindowsNameFault::device_name},
        {"AUX", WindowsNameFault::device_name},
        {"nul.tar.gz", WindowsNameFault::device_name},
        {"Con .txt", WindowsNameFault::device_name},
        {"com1", WindowsNameFault::device_name},
        {"LPT9.log", WindowsNameFault::device_name},
        {"com\u00b3", WindowsNameFault::device_name},
        {"conin$", WindowsNameFault::device_name},
        {"CONOUT$.x", WindowsNameFault::device_name},
        {"a:b.py", WindowsNameFault::forbidden_character},
        {"a<b", WindowsNameFault::forbidden_character},
        {"a>b", WindowsNameFault::forbidden_character},
        {"a\"b", WindowsNameFault::forbidden_character},
        {"a|b", WindowsNameFault::forbidden_character},
        {"a?b", WindowsNameFault::forbidden_character},
        {"a*b", WindowsNameFault::forbidden_character},
        {"aux:", WindowsNameFault::forbidden_character},
        {"name.", WindowsNameFault::dot_or_space_at_end},
        {"name ", WindowsNameFault::dot_or_space_at_end},
        {"..a.", WindowsNameFault::dot_or_space_at_end},
        {"auxiliary.py", std::nullopt},
        {"com0", std::nullopt},
        {"com10", std::nullopt},
        {"lpt", std::nullopt},
        {"my aux.py", std::nullopt},
        {".nul", std::nullopt},
        {"con_fig", std::nullopt},
        {".hidden", std::nullopt},
        {"a b.py", std::nullopt},
        {"\u4e2d\u6587.py", std::nullopt},
    };
    for (const auto& [name, fault] : cases) {
        EXPECT_EQ(windows_name_fault(name), fault) << name;
    }
}

// A star stands for any run of characters, the empty one included, and the pattern must cover the
// whole name. For "aXXbXXb" against "a*b" the first b is not the end, so a matcher that settles
// for it has to go back and let the star take more.
TEST(NamePattern, MatchesWholeNamesIgnoringCase) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"Tarnwick.zip", "Tarnwick*.zip", true},
        {"TARNWICK-2.Zip", "Tarnwick*.zip", true},
        {"tarnwick.ZIP", "Tarnwick*.zip", true},
        {"Tarnwick-1.0.zip", "Tarnwick*.zip", true},
        {"MyTarnwick.zip", "Tarnwick*.zip", false},
        {"Tarnwick.zipx", "Tarnwick*.zip", false},
        {"Tarnwick.zip.bak", "Tarnwick*.zip", false},
        {".zip", "*.zip", true},
        {".hidden.zip", "*.zip", true},
        {"a.zip.zip", "*.zip", true},
        {"x.zipx", "*.zip", false},
        {"zip", "*.zip", false},
        {"中文.ZIP", "*.zip", true},
        {"a*b", "a*b", true},
        {"aXXbXXb", "a*b", true},
        {"aXXbXXc", "a*b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_name_pattern(c.name, c.pattern), c.matches)
            << c.name << " ~ " << c.pattern;
    }
}

TEST(LowerText, LowersEveryLetterAndKeepsBrokenBytes) {
    EXPECT_EQ(lower_text("TARNWICK-2.Zip"), "tarnwick-2.zip");
    EXPECT_EQ(lower_text("ÄÖÜ Ω"), "äöü ω");
    EXPECT_EQ(lower_text("İ"), "i\xCC\x87");  // full mapping: two code points
    // The literal is split because a hex escape swallows every hex digit after it, and B is one.
    // The byte 0xFF cannot occur in UTF-8, so it must pass through while the letters on both sides
    // are still lowered.
    EXPECT_EQ(lower_text("A\xFF"
                         "B"),
              "a\xFF"
              "b");
}

}  // namespace
}  // namespace twk::text
