#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pure text rules about file names, kept apart from the file system so that
// every platform's rules can be tested on every platform. Texts are UTF-8.
namespace twk::text {

enum class PathStyle { posix, windows };

// The style of the platform this program runs on.
#if defined(_WIN32)
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::posix;
#endif

// '/' in both styles, '\\' too in the Windows style.
constexpr bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

// The display form of a path text: `style`'s separator, no repeated separators
// and no "." components, no trailing separator, ".." kept, "." for nothing.
// In the Windows style both slash kinds separate and drive and share prefixes
// are kept.
std::string display_form(std::string_view path_text, PathStyle style);

// The components under which an archive entry name is unpacked, made safe:
// both slash kinds separate, a drive or share prefix and empty, "." and ".."
// components are dropped. The Windows rules also turn : < > | " ? * into
// underscores and strip dots and blanks at the end of every component.
std::vector<std::string> safe_entry_components(std::string_view entry_name, PathStyle style);

// Whether the whole name matches a pattern where '*' stands for any run of
// characters; letters match without regard to case, as Windows matches names.
bool matches_name_pattern(std::string_view name, std::string_view pattern);

// The text with every letter lower-cased (full Unicode mapping).
std::string lower_text(std::string_view text);

}  // namespace twk::text
