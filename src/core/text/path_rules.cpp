#include "core/text/path_rules.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>

namespace twk::text {

namespace {

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits at separators, keeping empty components.
std::vector<std::string_view> split(std::string_view text, PathStyle style) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    // Runs one step past the last byte so that the final part is pushed too: "a//b" gives "a", ""
    // and "b", and an empty text gives one empty part. The views point into `text` and must not
    // outlive it.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i], style)) {
            parts.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    return parts;
}

// What windows_prefix found. `length` can cover a separator that `text` leaves out: C:\x gives the
// text C: but the length 3.
struct Prefix {
    std::string text;  // drive ("C:") or share ("\\server\share"), as displayed
    bool rooted = false;
    std::size_t length = 0;  // bytes of the input taken by the prefix and root
};

// Takes the prefix off in either slash kind. \\srv\share\x gives the text \\srv\share with length
// 12, the separator behind the share included; C:x gives C: and is not rooted; \x has an empty
// text, is rooted and has length 1.
Prefix windows_prefix(std::string_view text) {
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    Prefix prefix;
    if (text.size() >= 2 && sep(text[0]) && sep(text[1])) {
        // \\server\share: the two components after the double separator.
        std::size_t pos = 2;
        std::string out = "\\\\";
        for (int part = 0; part < 2 && pos <= text.size(); ++part) {
            const std::size_t start = pos;
            while (pos < text.size() && !sep(text[pos])) {
                ++pos;
            }
            if (part == 1) {
                out += '\\';
            }
            out.append(text.substr(start, pos - start));
            if (pos < text.size()) {
                ++pos;
            }
        }
        prefix.text = out;
        prefix.rooted = true;
        prefix.length = std::min(pos, text.size());
        return prefix;
    }
    if (text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':') {
        prefix.text = std::string(text.substr(0, 2));
        prefix.length = 2;
    }
    // This separator is what tells C:\x, a path from the root of the drive, from C:x, a path
    // relative to the drive's current folder.
    if (prefix.length < text.size() && sep(text[prefix.length])) {
        prefix.rooted = true;
        ++prefix.length;
    }
    return prefix;
}

bool is_windows_forbidden(char c) {
    return c == ':' || c == '<' || c == '>' || c == '|' || c == '"' || c == '?' || c == '*';
}

// The next code point of a UTF-8 text; a byte that is no valid UTF-8 gives a
// negative value and is taken alone.
UChar32 next_code_point(std::string_view text, std::size_t& pos) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(pos);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    if (c < 0) {
        // Keeps different bad bytes different and clear of every real code point: 0xE9 (233)
        // becomes -234. U8_NEXT may have stepped over several bytes of a broken sequence, so the
        // position is set again to just one byte further.
        c = -1 - static_cast<UChar32>(static_cast<unsigned char>(text[pos]));
        i = static_cast<int32_t>(pos) + 1;
    }
    pos = static_cast<std::size_t>(i);
    return c;
}

// Simple case folding maps one code point to one, so name and pattern can be compared element by
// element. The price is that a sharp s does not match "ss". Marked bad bytes are no code points
// and skip the folding.
std::vector<UChar32> folded_code_points(std::string_view text) {
    std::vector<UChar32> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const UChar32 c = next_code_point(text, pos);
        out.push_back(c < 0 ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    return out;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (with the superscript digits 1-3
// too), CONIN$ and CONOUT$, whatever follows a dot: nul.txt is the device.
bool is_windows_device_name(std::string_view name) {
    // Without a dot, find gives npos and the whole name is taken. Blanks before the dot go as
    // well, so "NUL .txt" comes down to "nul".
    std::string base = lower_text(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (base == device) {
            return true;
        }
    }
    for (const std::string_view port : {"com", "lpt"}) {
        if (base.size() <= port.size() || base.compare(0, port.size(), port) != 0) {
            continue;
        }
        // Whatever follows the port name must be exactly one digit: "com1" is a device, "com10" is
        // not, and a bare "com" was passed over above. A superscript digit is two bytes in UTF-8,
        // hence the comparison of whole strings.
        const std::string_view digit = std::string_view(base).substr(port.size());
        if ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00b9" ||
            digit == "\u00b2" || digit == "\u00b3") {
            return true;
        }
    }
    return false;
}

}  // namespace

// The first fault found wins, so "nul." is reported for its dot and not as a device. Testing
// single bytes for forbidden characters works on UTF-8 because every byte of a longer sequence is
// 0x80 or above. An empty name has no fault here.
std::optional<WindowsNameFault> windows_name_fault(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), is_windows_forbidden)) {
        return WindowsNameFault::forbidden_character;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return WindowsNameFault::dot_or_space_at_end;
    }
    if (is_windows_device_name(name)) {
        return WindowsNameFault::device_name;
    }
    return std::nullopt;
}

std::string display_form(std::string_view path_text, PathStyle style) {
    Prefix prefix;
    if (style == PathStyle::windows) {
        prefix = windows_prefix(path_text);
    } else if (!path_text.empty() && path_text[0] == '/') {
        prefix.rooted = true;
        prefix.length = 1;
    }
    const char separator = style == PathStyle::windows ? '\\' : '/';
    std::string out = prefix.text;
    // A share gets no separator of its own here: the loop puts one before each part after it, so
    // \\srv\share alone ends without one. A drive or plain root gets it now, and the first part
    // follows directly: C:/a//./b/ becomes C:\a\b.
    const bool share = out.size() > 2 && out[0] == '\\' && out[1] == '\\';
    if (prefix.rooted && !share) {
        out += separator;
    }
    bool first = true;
    for (const std::string_view part : split(path_text.substr(prefix.length), style)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (!first || share) {
            out += separator;
        }
        out.append(part);
        first = false;
    }
    return out.empty() ? std::string(".") : out;
}

std::vector<std::string> safe_entry_components(std::string_view entry_name, PathStyle style) {
    // Archive names use either slash whatever the platform.
    std::string_view rest = entry_name;
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':') {
        rest.remove_prefix(2);
    } else if (rest.size() >= 2 && sep(rest[0]) && sep(rest[1])) {
        // \\server\share\...: the server and share are no part of the path.
        rest.remove_prefix(2);
        // Drops the server and then the share, each with the separator behind it; min stops at the
        // end when a component is the last thing in the name.
        for (int part = 0; part < 2 && !rest.empty(); ++part) {
            std::size_t end = 0;
            while (end < rest.size() && !sep(rest[end])) {
                ++end;
            }
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    std::vector<std::string> components;
    for (const std::string_view part : split(rest, PathStyle::windows)) {
        // ".." is dropped, not resolved: "a/../b" gives a and b, not b alone. Resolving it could
        // climb above the folder the entry is unpacked into. The empty part left by the slash in
        // C:/x goes here too.
        if (part.empty() || part == "." || part == "..") {
            continue;
        }
        std::string component(part);
        if (style == PathStyle::windows) {
            for (char& c : component) {
                if (is_windows_forbidden(c)) {
                    c = '_';
                }
            }
            // Needed after the ".." test, too: "..." or ".. " passes that test, but is stripped to
            // nothing here and then left out.
            while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
                component.pop_back();
            }
            if (component.empty()) {
                continue;
            }
        }
        components.push_back(std::move(component));
    }
    return components;
}

bool matches_name_pattern(std::string_view name, std::string_view pattern) {
    const std::vector<UChar32> text = folded_code_points(name);
    const std::vector<UChar32> glob = folded_code_points(pattern);
    // Greedy matching with backtracking to the last star: linear for one star,
    // never exponential.
    std::size_t t = 0;
    std::size_t g = 0;
    // The pattern's size stands for "no star seen yet".
    std::size_t star = glob.size();
    std::size_t resume = 0;
    while (t < text.size()) {
        // The star is tested before the literal comparison, so a '*' in the name cannot use up a
        // star of the pattern as an ordinary character.
        if (g < glob.size() && glob[g] == '*') {
            star = g++;
            resume = t;
        } else if (g < glob.size() && glob[g] == text[t]) {
            ++g;
            ++t;
        } else if (star != glob.size()) {
            // Lets the last star take one more character and tries again behind it. For "aab"
            // against "*ab" the first try fails at the second a; with resume at 1 the rest
            // matches.
            g = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty run; anything else left over means no match.
    while (g < glob.size() && glob[g] == '*') {
        ++g;
    }
    return g == glob.size();
}

// A character of four UTF-8 bytes counts 4 in the POSIX style and 2 in the Windows style. A bad
// byte counts 1 in both, as its negative value is below 0xFFFF.
std::size_t path_length(std::string_view text, PathStyle style) {
    if (style == PathStyle::posix) {
        return text.size();
    }
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // A code point above U+FFFF takes a surrogate pair.
        units += next_code_point(text, pos) > 0xFFFF ? 2 : 1;
    }
    return units;
}

namespace {

// `shown_base` is the base in its display form already.
std::optional<PathTooLong> shown_path_too_long(const std::string& shown_base,
                                               const RelativePath& relative, PathStyle style,
                                               const PathLimits& limits) {
    const char separator = style == PathStyle::windows ? '\\' : '/';
    const std::vector<std::string_view> names = split(relative.path, PathStyle::posix);
    const std::string whole = display_form(shown_base + separator + relative.path, style);
    // A parent's length is the whole path's less the names after it,
    // each with its separator.
    std::vector<std::size_t> after(names.size() + 1, 0);
    for (std::size_t i = names.size(); i-- > 0;) {
        after[i] = after[i + 1] + path_length(names[i], style) + 1;
    }
    const std::size_t whole_length = path_length(whole, style);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t length = path_length(names[i], style);
        if (length > limits.component) {
            return PathTooLong{std::string(names[i]), length, limits.component, true};
        }
        const bool last = i + 1 == names.size();
        if (!last && !relative.parents) {
            continue;
        }
        const std::size_t path_length_here = whole_length - (after[i + 1]);
        const std::size_t limit = last && !relative.folder ? limits.path : limits.folder_path;
        if (path_length_here > limit) {
            std::string parent;
            for (std::size_t j = 0; j <= i; ++j) {
                parent += (j == 0 ? "" : "/") + std::string(names[j]);
            }
            return PathTooLong{display_form(shown_base + separator + parent, style),
                               path_length_here, limit, false};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<PathTooLong> first_path_too_long(std::string_view base,
                                               const std::vector<RelativePath>& paths,
                                               PathStyle style, const PathLimits& limits) {
    const std::string shown_base = display_form(base, style);
    for (const RelativePath& relative : paths) {
        if (auto too_long = shown_path_too_long(shown_base, relative, style, limits)) {
            return too_long;
        }
    }
    return std::nullopt;
}

std::optional<PathTooLong> path_too_long(std::string_view base, const RelativePath& path,
                                         PathStyle style, const PathLimits& limits) {
    return shown_path_too_long(display_form(base, style), path, style, limits);
}

bool lands_below(const std::vector<std::string>& entry, const std::vector<std::string>& folder,
                 PathStyle style) {
    // Strictly longer, so the folder itself does not land below itself. With an empty `folder`,
    // every entry that has a component does.
    if (entry.size() <= folder.size()) {
        return false;
    }
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (entry[i] != folder[i] &&
            (style != PathStyle::windows || lower_text(entry[i]) != lower_text(folder[i]))) {
            return false;
        }
    }
    return true;
}

std::string lower_text(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const UChar32 c = next_code_point(text, pos);
        if (c < 0) {
            // A byte that is no valid UTF-8 stays as it is.
            out.append(text.substr(start, pos - start));
            continue;
        }
        // Full mapping (one code point may become several), as Python's str.lower.
        UChar source[2];
        // The macro writes one unit or a surrogate pair and moves length on. It checks nothing,
        // which is fine since next_code_point gives either a valid code point or a negative value,
        // handled above.
        int32_t length = 0;
        U16_APPEND_UNSAFE(source, length, c);
        UChar lowered[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t lowered_length = u_strToLower(lowered, 8, source, length, "", &status);
        // Eight UTF-16 units make at most 24 bytes of UTF-8, so 32 are enough.
        char buffer[32];
        int32_t written = 0;
        u_strToUTF8(buffer, sizeof buffer, &written, lowered, lowered_length, &status);
        // One check serves both calls: ICU functions return at once when the status they are given
        // already holds a failure.
        if (U_FAILURE(status)) {
            throw std::runtime_error("cannot lower-case a name");
        }
        out.append(buffer, static_cast<std::size_t>(written));
    }
    return out;
}

}  // namespace twk::text
