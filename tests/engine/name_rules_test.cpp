// The pure rules behind the hostile-input checks, with both platforms' rules
// and limits: the plug-in folder name that survives the registration block,
// and the paths a platform can hold. They build for Windows too.
#include "core/archive/plugin_name.h"
#include "core/constants.h"
#include "core/initpy/init_text.h"
#include "core/text/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace twk {
namespace {

using text::PathStyle;
using text::PathTooLong;
using text::RelativePath;

// The reasons a name can be refused for, word for word as the user sees them. The table below
// compares whole messages, so a changed wording in the program has to be changed here too.
const char* const EMPTY = "目录名不能为空。";
const char* const NOT_UTF8 = "目录名不是有效的 UTF-8 文本。";
const char* const DOTS = "目录名不能是“.”或“..”：它们指的是目标文件夹本身或它的上级。";
const char* const CONTROL = "目录名不能含有控制字符或换行。";
const char* const WHITE_SPACE =
    "目录名的开头和结尾不能是空白字符（空格、不换行空格、全角空格等）：卸载时读回的名字会去掉它们，"
    "指向的就是另一个文件夹了。";
const char* const SLASH = "目录名不能含有“/”或“\\”。";
const char* const MARKER = "目录名不能含有安装器注册块的标记文字。";
const char* const OWN_ENTRY =
    "目录名与安装器在目标文件夹中自己的文件或文件夹同名（.twk_installer*、init.py、"
    "init.py.twk-*.tmp，不分大小写）。";
const char* const WINDOWS_CHARACTERS = "目录名不能含有 Windows 文件名不允许的字符 < > : \" | ? *。";
const char* const WINDOWS_DOT = "目录名在 Windows 上不能以“.”结尾。";
const char* const WINDOWS_DEVICE =
    "目录名是 Windows 的设备名（CON、PRN、AUX、NUL、COM1–COM9、LPT1–LPT9 等）。";

// Held as std::string so that they can be joined with a literal on either side, as in "x" + START.
const std::string START(INIT_BLOCK_START);
const std::string END(INIT_BLOCK_END);

// The full message expected for a refused name. `shown` is the name as the message prints it, with
// control characters and unusual white space escaped, and so may differ from the name itself.
std::string refusal(const std::string& shown, const char* reason) {
    return "插件目录名无效：“" + shown + "”。\n" + reason;
}

// Each name is checked under both styles, whatever system the test runs on. Where a name breaks
// several rules the table also fixes which reason is given: "Tarnwick" with U+0085 at its end is
// refused for the control character, not for white space.
TEST(PluginDirName, OneRuleOnBothPlatforms) {
    // The accepted names sit close to refused ones: COM10 beside Com1, init.pyc beside init.py, a
    // no-break space inside a name beside one at its end. The name with a NUL is built with its
    // length, 9, because a plain literal would end at "Tarn". The last group is refused on Windows
    // alone; there a device name counts in any case and with an extension, as in "lpt9.txt".
    const struct {
        std::string name;
        std::string shown;  // in the message
        const char* posix;  // the reason, or nullptr when accepted
        const char* windows;
    } cases[] = {
        {"Tarnwick", "", nullptr, nullptr},
        {"汉化插件", "", nullptr, nullptr},
        {"Tarn wick", "", nullptr, nullptr},
        {"Tarn'wick", "", nullptr, nullptr},
        {"nb\u00a0sp", "", nullptr, nullptr},
        {"zw\u200bj", "", nullptr, nullptr},
        {"Tarnwick-1.0", "", nullptr, nullptr},
        {".hidden", "", nullptr, nullptr},
        {"init.pyc", "", nullptr, nullptr},
        {"init.py.twk-1.tmpx", "", nullptr, nullptr},
        {"twk_installer_backups", "", nullptr, nullptr},
        {"COM10", "", nullptr, nullptr},
        {"console", "", nullptr, nullptr},
        {"", "", EMPTY, EMPTY},
        {"\xff", "\\xff", NOT_UTF8, NOT_UTF8},
        {".", ".", DOTS, DOTS},
        {"..", "..", DOTS, DOTS},
        {"Tarn\twick", "Tarn\\twick", CONTROL, CONTROL},
        {"Tarn\nwick", "Tarn\\nwick", CONTROL, CONTROL},
        {"Tarn\rwick", "Tarn\\rwick", CONTROL, CONTROL},
        {std::string("Tarn\0wick", 9), "Tarn\\x00wick", CONTROL, CONTROL},
        {"\x7f", "\\x7f", CONTROL, CONTROL},
        {"Tarnwick\u0085", "Tarnwick\\x85", CONTROL, CONTROL},
        {"Tarn\u2028wick", "Tarn\\u2028wick", CONTROL, CONTROL},
        {"Tarnwick ", "Tarnwick ", WHITE_SPACE, WHITE_SPACE},
        {" Tarnwick", " Tarnwick", WHITE_SPACE, WHITE_SPACE},
        {"Tarnwick\u00a0", "Tarnwick\\xa0", WHITE_SPACE, WHITE_SPACE},
        {"\u3000Tarnwick", "\\u3000Tarnwick", WHITE_SPACE, WHITE_SPACE},
        {"Tarnwick\u2003", "Tarnwick\\u2003", WHITE_SPACE, WHITE_SPACE},
        {"Tarnwick\u205f", "Tarnwick\\u205f", WHITE_SPACE, WHITE_SPACE},
        {"a/b", "a/b", SLASH, SLASH},
        {"a\\b", "a\\b", SLASH, SLASH},
        {"x" + START, "x" + START, MARKER, MARKER},
        {END + "y", END + "y", MARKER, MARKER},
        {".twk_installer_backups", ".twk_installer_backups", OWN_ENTRY, OWN_ENTRY},
        {".TWK_Installer_Backups", ".TWK_Installer_Backups", OWN_ENTRY, OWN_ENTRY},
        {".twk_installer.lock", ".twk_installer.lock", OWN_ENTRY, OWN_ENTRY},
        {"init.py", "init.py", OWN_ENTRY, OWN_ENTRY},
        {"Init.PY", "Init.PY", OWN_ENTRY, OWN_ENTRY},
        {"init.py.twk-0123456789.tmp", "init.py.twk-0123456789.tmp", OWN_ENTRY, OWN_ENTRY},
        {"INIT.PY.TWK-X.TMP", "INIT.PY.TWK-X.TMP", OWN_ENTRY, OWN_ENTRY},
        {"Tarn:wick", "Tarn:wick", nullptr, WINDOWS_CHARACTERS},
        {"a<b>", "a<b>", nullptr, WINDOWS_CHARACTERS},
        {"what?", "what?", nullptr, WINDOWS_CHARACTERS},
        {"a\"b", "a\"b", nullptr, WINDOWS_CHARACTERS},
        {"Tarnwick.", "Tarnwick.", nullptr, WINDOWS_DOT},
        {"CON", "CON", nullptr, WINDOWS_DEVICE},
        {"nul", "nul", nullptr, WINDOWS_DEVICE},
        {"Com1", "Com1", nullptr, WINDOWS_DEVICE},
        {"lpt9.txt", "lpt9.txt", nullptr, WINDOWS_DEVICE},
        {"AUX .txt", "AUX .txt", nullptr, WINDOWS_DEVICE},
        {"COM\u00b9", "COM\u00b9", nullptr, WINDOWS_DEVICE},
        {"conout$", "conout$", nullptr, WINDOWS_DEVICE},
    };
    for (const auto& c : cases) {
        for (const auto& [style, reason] :
             {std::pair{PathStyle::posix, c.posix}, std::pair{PathStyle::windows, c.windows}}) {
            // The style is passed in, so the Windows rules are tested on Linux as well.
            const std::optional<std::string> problem = plugin_dir_name_problem(c.name, style);
            if (reason == nullptr) {
                EXPECT_EQ(problem, std::nullopt) << c.name;
                // What is accepted comes back from the block as itself.
                EXPECT_EQ(detect_plugin_dir_from_init_text(new_init_text(c.name)), c.name);
            } else {
                // Comparing the whole message checks the reason and the escaping of the name
                // together.
                EXPECT_EQ(problem, refusal(c.shown, reason))
                    << c.name << (style == PathStyle::posix ? " (POSIX)" : " (Windows)");
            }
        }
    }
}

// Why the names are refused: what an install writes for them does not come
// back from init.py as the name.
TEST(PluginDirName, RefusedNamesDoNotComeBackFromTheBlock) {
    // These names go straight to new_init_text, without the check that would refuse them, to show
    // what the block would then hold.
    for (const std::string& name :
         {std::string("Tarnwick\u3000"), std::string(" Tarnwick"), std::string("a\\b"),
          std::string("a/b"), std::string("."), "x" + START, END + "y"}) {
        // Reading back no name at all also counts as different, since an empty optional is unequal
        // to every string.
        EXPECT_NE(detect_plugin_dir_from_init_text(new_init_text(name)), name) << name;
    }
    // A start marker in the name starts the block inside its own path
    // literal; an end marker ends it there.
    const std::string with_start = "x" + START;
    // Compares the first block found in the text with the block as it was built. They differ when
    // the search took the marker inside the name for a block's start.
    EXPECT_NE(find_managed_blocks(new_init_text(with_start)).front().text + "\n",
              build_init_block(with_start));
    // Stronger than the loop's check for the same name: nothing is read back, not merely another
    // name.
    EXPECT_EQ(detect_plugin_dir_from_init_text(new_init_text(END + "y")), std::nullopt);
}

// The last case separates the two counts best: U+1F600 takes 4 bytes in UTF-8 but a surrogate
// pair, 2 units, in UTF-16. The two Chinese characters take 3 bytes each, 6 in all, and 1 unit
// each.
TEST(PathLimits, LengthsAreCountedAsEachPlatformCounts) {
    const struct {
        std::string text;
        std::size_t posix;    // UTF-8 bytes
        std::size_t windows;  // UTF-16 units
    } cases[] = {
        {"", 0, 0}, {"abc", 3, 3}, {"\u00e9", 2, 1}, {"\u4e2d\u6587", 6, 2}, {"\U0001F600", 4, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::path_length(c.text, PathStyle::posix), c.posix) << c.text;
        EXPECT_EQ(text::path_length(c.text, PathStyle::windows), c.windows) << c.text;
    }
}

// A relative path of names of at most 100 characters ('d', and `last` at the
// end) that makes `base`, a separator and the path exactly `length` long.
std::string path_making(std::string_view base, std::size_t length, const std::string& last) {
    // What the folder names and their separators have to fill. The numbers are unsigned, so
    // `length` must be at least the base, one separator and `last` together. For "/t", 4095 and
    // "f" this is 4095 - 2 - 1 - 1 = 4091.
    std::size_t remaining = length - base.size() - 1 - last.size();
    std::string path;
    while (remaining > 0) {
        // Each name takes its length and a separator; never leave a single one.
        const std::size_t name = remaining - 1 > 100 && remaining - 101 != 1 ? 100 : remaining - 1;
        // With 4091 to fill, forty names of 100 take 40 * 101 = 4040, and the last name gets 50
        // characters and its separator for the remaining 51. No name comes near 255, so these
        // paths can only break the limit on the whole path.
        path += std::string(name, 'd') + "/";
        remaining -= name + 1;
    }
    return path + last;
}

TEST(PathLimits, TheFirstPathBeyondAPlatformsLimitIsNamed) {
    const std::string posix_base = "/t";
    // Given to the function with a slash, while the expected paths have backslashes. Both
    // spellings are 4 characters long, so the lengths made from "C:\t" below hold for it.
    const std::string windows_base = "C:/t";  // displayed C:\t
    // The paths come in pairs, one exactly at the limit and one a single unit beyond it, so a
    // limit off by one fails a case.
    const std::string file_4095 = path_making(posix_base, 4095, "f");
    const std::string file_4096 = path_making(posix_base, 4096, "f");
    const std::string file_259 = path_making("C:\\t", 259, "f");
    const std::string file_260 = path_making("C:\\t", 260, "f");
    // Folders have a lower limit than files on Windows, 247 against 259. It applies to entries
    // marked as folders: file_259 lies in a folder whose path is 257 long and is still expected to
    // pass, so a folder has to be listed itself to be held to 247.
    const std::string folder_247 = path_making("C:\\t", 247, "d");
    const std::string folder_248 = path_making("C:\\t", 248, "d");
    // The path reported for Windows is the displayed one, so the relative part's slashes are
    // turned round as well.
    const std::string windows_260 = "C:\\t\\" + std::regex_replace(file_260, std::regex("/"), "\\");
    const std::string windows_248 =
        "C:\\t\\" + std::regex_replace(folder_248, std::regex("/"), "\\");
    // 128 letters of 2 bytes make 256 bytes, one beyond the limit for a name on Linux, but only
    // 128 UTF-16 units, which fit on Windows.
    std::string e128;
    for (int i = 0; i < 128; ++i) {
        e128 += "\u00e9";
    }
    // 128 characters of 2 UTF-16 units each make 256 units, so counting characters instead of
    // units would let this name pass.
    std::string smileys;
    for (int i = 0; i < 128; ++i) {
        smileys += "\U0001F600";
    }
    // An empty `expected` means that every path fits. When the whole path is too long, the result
    // holds it with the base in front; when one name is, it holds that name alone, its own length
    // and the limit of 255, and one_name is true. The 4096-byte case lists a short path first to
    // show that the search goes on past what fits, and the 256-byte name is a folder in the path,
    // so not only the last name is measured.
    const struct {
        const char* title;
        PathStyle style;
        text::PathLimits limits;
        std::string base;
        std::vector<RelativePath> paths;
        std::optional<PathTooLong> expected;
    } cases[] = {
        {"Linux: a file at 4095 bytes",
         PathStyle::posix,
         text::LINUX_PATH_LIMITS,
         posix_base,
         {{file_4095, false}},
         std::nullopt},
        {"Linux: a file at 4096 bytes",
         PathStyle::posix,
         text::LINUX_PATH_LIMITS,
         posix_base,
         {{"ok", false}, {file_4096, false}},
         PathTooLong{"/t/" + file_4096, 4096, 4095, false}},
        {"Linux: a name of 255 bytes",
         PathStyle::posix,
         text::LINUX_PATH_LIMITS,
         posix_base,
         {{"T/" + std::string(255, 'n'), false}},
         std::nullopt},
        {"Linux: a name of 256 bytes",
         PathStyle::posix,
         text::LINUX_PATH_LIMITS,
         posix_base,
         {{std::string(256, 'n') + "/f", false}},
         PathTooLong{std::string(256, 'n'), 256, 255, true}},
        {"Linux: 128 two-byte letters are 256 bytes",
         PathStyle::posix,
         text::LINUX_PATH_LIMITS,
         posix_base,
         {{"T/" + e128, false}},
         PathTooLong{e128, 256, 255, true}},
        {"macOS: a file at 1024 bytes",
         PathStyle::posix,
         text::MACOS_PATH_LIMITS,
         posix_base,
         {{path_making(posix_base, 1024, "f"), false}},
         PathTooLong{"/t/" + path_making(posix_base, 1024, "f"), 1024, 1023, false}},
        {"Windows: a file at 259 characters",
         PathStyle::windows,
         text::WINDOWS_PATH_LIMITS,
         windows_base,
         {{file_259, false}},
         std::nullopt},
        {"Windows: a file at 260 characters",
         PathStyle::windows,
         text::WINDOWS_PATH_LIMITS,
         windows_base,
         {{file_260, false}},
         PathTooLong{windows_260, 260, 259, false}},
        {"Windows: a folder at 247 characters",
         PathStyle::windows,
         text::WINDOWS_PATH_LIMITS,
         windows_base,
         {{folder_247, true}},
         std::nullopt},
        {"Windows: a folder at 248 characters",
         PathStyle::windows,
         text::WINDOWS_PATH_LIMITS,
         windows_base,
         {{folder_248, true}},
         PathTooLong{windows_248, 248, 247, false}},
        {"Windows: 128 two-byte letters are 128 units",
         PathStyle::windows,
         text::WINDOWS_PATH_LIMITS,
         windows_base,
         {{"T/" + e128, false}},
         std::nullopt},
        {"Windows: 128 characters beyond U+FFFF are 256 units",
         PathStyle::windows,
         text::WINDOWS_PATH_LIMITS,
         windows_base,
         {{"T/" + smileys, false}},
         PathTooLong{smileys, 256, 255, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::optional<PathTooLong> found =
            text::first_path_too_long(c.base, c.paths, c.style, c.limits);
        // An ASSERT, because the fields of both optionals are read next: going on with only one of
        // them filled would read an empty one. A failure here ends the test, and the cases after
        // it do not run.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->path, c.expected->path);
            EXPECT_EQ(found->length, c.expected->length);
            EXPECT_EQ(found->limit, c.expected->limit);
            EXPECT_EQ(found->one_name, c.expected->one_name);
        }
    }
}

}  // namespace
}  // namespace twk
