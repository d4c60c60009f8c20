// The one rule for a plug-in folder's name.
#include "core/archive/plugin_name.h"

#include "core/constants.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/text/unicode_text.h"

namespace twk {

namespace {

// Walks whole code points, not bytes, so that a control character written in several bytes is
// seen. U+2028 and U+2029 break lines without being control characters and are tested apart. The
// name must already be valid UTF-8, which reason_against checks first.
bool has_control_or_line_break(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const text::CodePoint cp = text::decode_at(name, i);
        if (text::is_control(cp.value) || cp.value == 0x2028 || cp.value == 0x2029) {
            return true;
        }
        i += cp.length;
    }
    return false;
}

// Compares the lengths before and after trimming: "ab " gives 2 against 3, and a name of blanks
// alone trims to nothing and is caught too.
bool has_white_space_at_an_end(std::string_view name) {
    return !name.empty() && text::trim_white_space(name).size() != name.size();
}

// The round trip itself: the block written for the name is found as one
// block, reads back as the name and belongs to it.
bool reads_back_as_itself(std::string_view name) {
    const std::string text = new_init_text(name);
    const std::vector<ManagedBlock> blocks = find_managed_blocks(text);
    // The count stands first because blocks.front() needs a block.
    return blocks.size() == 1 && normalize_plugin_dir_name(name) == name &&
           detect_plugin_dir_from_init_text(text) == std::string(name) &&
           block_contains_package(blocks.front().text, name);
}

// The first reason that applies wins, so the order goes from precise reasons to the general round
// trip. Each text is a literal, which keeps the returned view valid.
std::optional<std::string_view> reason_against(std::string_view name, text::PathStyle style) {
    if (name.empty()) {
        return "目录名不能为空。";
    }
    if (!text::is_valid_utf8(name)) {
        return "目录名不是有效的 UTF-8 文本。";
    }
    if (name == "." || name == "..") {
        return "目录名不能是“.”或“..”：它们指的是目标文件夹本身或它的上级。";
    }
    if (has_control_or_line_break(name)) {
        return "目录名不能含有控制字符或换行。";
    }
    if (has_white_space_at_an_end(name)) {
        return "目录名的开头和结尾不能是空白字符（空格、不换行空格、全角空格等）：卸载时读回的名字"
               "会去掉它们，"
               "指向的就是另一个文件夹了。";
    }
    if (name.find_first_of("/\\") != std::string_view::npos) {
        return "目录名不能含有“/”或“\\”。";
    }
    // A marker inside the name would blur where the block written for it starts or ends.
    if (name.find(INIT_BLOCK_START) != std::string_view::npos ||
        name.find(INIT_BLOCK_END) != std::string_view::npos) {
        return "目录名不能含有安装器注册块的标记文字。";
    }
    if (is_installer_entry_name(name)) {
        return "目录名与安装器在目标文件夹中自己的文件或文件夹同名（.twk_installer*、init.py、"
               "init.py.twk-*.tmp，不分大小写）。";
    }
    const std::optional<text::WindowsNameFault> fault =
        style == text::PathStyle::windows ? text::windows_name_fault(name) : std::nullopt;
    if (fault) {
        switch (*fault) {
            case text::WindowsNameFault::forbidden_character:
                return "目录名不能含有 Windows 文件名不允许的字符 < > : \" | ? *。";
            // Only the dot is named, since a space at the end was refused above.
            case text::WindowsNameFault::dot_or_space_at_end:
                return "目录名在 Windows 上不能以“.”结尾。";
            case text::WindowsNameFault::device_name:
                return "目录名是 Windows 的设备名（CON、PRN、AUX、NUL、COM1–COM9、LPT1–LPT9 等）。";
        }
    }
    // Comes last to catch whatever the tests above do not name, at the cost of building and
    // parsing a whole block.
    if (!reads_back_as_itself(name)) {
        return "目录名写入 init.py 的注册块后不能原样读回。";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> plugin_dir_name_problem(std::string_view name, text::PathStyle style) {
    const std::optional<std::string_view> reason = reason_against(name, style);
    if (!reason) {
        return std::nullopt;
    }
    // The name goes through visible_text because it may hold the very characters that were
    // refused, such as line breaks.
    return "插件目录名无效：“" + text::visible_text(name) + "”。\n" + std::string(*reason);
}

void check_plugin_dir_name(std::string_view name) {
    if (auto problem = plugin_dir_name_problem(name, text::NATIVE_PATH_STYLE)) {
        throw InstallerError(*problem);
    }
}

bool is_installer_entry_name(std::string_view name) {
    for (const std::string_view pattern : INSTALLER_ENTRY_PATTERNS) {
        if (text::matches_name_pattern(name, pattern)) {
            return true;
        }
    }
    return false;
}

}  // namespace twk
