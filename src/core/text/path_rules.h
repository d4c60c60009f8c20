#pragma once

#include <cstddef>
#include <optional>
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

// Why Windows cannot hold `name` as one file or folder name: a character it
// forbids (< > : " | ? *), a dot or a space at the end (Windows drops them,
// so the file would get another name), or a device name whatever follows a
// dot (CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 with the superscript digits
// 1-3 too, CONIN$, CONOUT$: writing aux.py writes to the device). Nothing
// when Windows can hold it.
enum class WindowsNameFault { forbidden_character, dot_or_space_at_end, device_name };
std::optional<WindowsNameFault> windows_name_fault(std::string_view name);

// Whether the whole name matches a pattern where '*' stands for any run of
// characters; letters match without regard to case, as Windows matches names.
bool matches_name_pattern(std::string_view name, std::string_view pattern);

// The text with every letter lower-cased (full Unicode mapping).
std::string lower_text(std::string_view text);

// How long a path a platform takes, counted as path_length counts.
struct PathLimits {
    std::size_t path;         // a whole path of a file
    std::size_t folder_path;  // a whole path of a folder
    std::size_t component;    // one name in a path
};

// Linux: PATH_MAX and NAME_MAX less the terminating NUL, in bytes.
inline constexpr PathLimits LINUX_PATH_LIMITS{4095, 4095, 255};
// macOS: its PATH_MAX is 1024.
inline constexpr PathLimits MACOS_PATH_LIMITS{1023, 1023, 255};
// Windows without long-path support: MAX_PATH less the NUL, and for folders
// less room for an 8.3 file name too (CreateDirectory); in UTF-16 units.
inline constexpr PathLimits WINDOWS_PATH_LIMITS{259, 247, 255};

#if defined(_WIN32)
inline constexpr PathLimits NATIVE_PATH_LIMITS = WINDOWS_PATH_LIMITS;
#elif defined(__APPLE__)
inline constexpr PathLimits NATIVE_PATH_LIMITS = MACOS_PATH_LIMITS;
#else
inline constexpr PathLimits NATIVE_PATH_LIMITS = LINUX_PATH_LIMITS;
#endif

// The length of a path text as the platform counts it: UTF-8 bytes in the
// POSIX style, UTF-16 units in the Windows style.
std::size_t path_length(std::string_view text, PathStyle style);

// A path below some folder, '/'-separated. With `parents`, each folder on the
// way to it counts as a path of its own too (a folder path), so that a deep
// path stands for all its folders without each being written out.
struct RelativePath {
    std::string path;
    bool folder = false;
    bool parents = false;
};

struct PathTooLong {
    std::string path;  // the whole path in display form, or the one name that is too long
    std::size_t length;
    std::size_t limit;
    bool one_name;  // a name too long, not the whole path
};

// The first of `paths` that the platform cannot hold below the folder `base`:
// a name longer than the limit of one name, else a whole path (base, a
// separator and the path, in `style`'s display form) longer than the limit
// for its kind; a path's parents, where they count, before the path. Nothing
// when every path fits. Takes time in proportion to the paths' length.
std::optional<PathTooLong> first_path_too_long(std::string_view base,
                                               const std::vector<RelativePath>& paths,
                                               PathStyle style, const PathLimits& limits);

// The same for one path.
std::optional<PathTooLong> path_too_long(std::string_view base, const RelativePath& path,
                                         PathStyle style, const PathLimits& limits);

// Whether an entry unpacked at `entry` (safe_entry_components) lands below the
// folder unpacked at `folder`, names compared as `style`'s file system
// compares them (letter case aside on Windows).
bool lands_below(const std::vector<std::string>& entry, const std::vector<std::string>& folder,
                 PathStyle style);

}  // namespace twk::text
