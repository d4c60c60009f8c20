/*
 * Decodes and encodes UTF-8 by hand and builds trimming, validation and escaped display on top of
 * that. Forward scans step with decode_at, backward ones with decode_before, which finds a start
 * and lets decode_at judge it. Malformed input is never an error there but comes back as a value
 * of length 1, so every scan moves on whatever the bytes are. Only is_printable asks ICU.
 */
#include "core/text/unicode_text.h"

#include <unicode/uchar.h>

namespace twk::text {

// The same set as Python's str.isspace: it takes in the separators 0x1C to 0x1F, which Unicode's
// White_Space property leaves out, but not the zero-width space U+200B.
bool is_white_space(char32_t c) {
    if (c <= 0x20) {
        return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    }
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The plain space counts as a space separator and so gives false; append_repr_escaped lets it
// through by its own ASCII test.
bool is_printable(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

namespace {

constexpr CodePoint kMalformed{0xFFFD, 1};

// Both fields matter: a genuine U+FFFD in the text has the same value but is three bytes long.
bool is_malformed(const CodePoint& cp) {
    return cp.value == kMalformed.value && cp.length == kMalformed.length;
}

// Writes a fixed number of digits with leading zeros, so 1 with two digits gives \x01. Bits above
// that width would be lost, so the caller picks a width that holds the value.
void append_escape(std::string& out, char prefix, char32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.push_back('\\');
    out.push_back(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 0xF]);
    }
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

// `pos` must be below s.size().
CodePoint decode_at(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and bytes from 0xF5 up only values
    // above U+10FFFF, so none of them counts as a lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return kMalformed;
    }
    if (pos + length > s.size()) {
        return kMalformed;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (!is_continuation(b)) {
            return kMalformed;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // Catches what the lead byte lets through: overlong forms such as E0 80 80, values past the
    // end of Unicode such as F4 90 80 80, and surrogates such as ED A0 80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kMalformed;
    }
    return {value, length};
}

// `end` must be above 0.
CodePoint decode_before(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    // A code point has at most three continuation bytes.
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) {
        --start;
    }
    const CodePoint cp = decode_at(s, start);
    // The decoded character must end exactly at `end`. For 'a' followed by a stray 0x80 the search
    // goes back to 'a', whose length 1 does not reach the end, so the last byte alone is reported
    // as malformed.
    if (start + cp.length == end) {
        return cp;
    }
    return kMalformed;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // For example, U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trim_white_space_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // Whole code points are needed here: 0xA0 is a no-break space as a value, but also the
        // last byte of an à (C3 A0). Malformed bytes are not white space and stop the trimming.
        const CodePoint cp = decode_before(s, end);
        if (!is_white_space(cp.value)) {
            break;
        }
        end -= cp.length;
    }
    return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) {
    const std::size_t start = skip_white_space(s, 0);
    return trim_white_space_end(s.substr(start));
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = decode_at(s, i);
        if (is_malformed(cp)) {
            return false;
        }
        i += cp.length;
    }
    return true;
}

// `raw` must be the bytes `c` was decoded from. With ascii_only, é is written as \xe9, otherwise
// as it is; a no-break space gives \xa0 either way. Quotes and backslashes pass unchanged.
void append_repr_escaped(std::string& out, char32_t c, std::string_view raw, bool ascii_only) {
    if (c == U'\t') {
        out += "\\t";
    } else if (c == U'\n') {
        out += "\\n";
    } else if (c == U'\r') {
        out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
        append_escape(out, 'x', c, 2);
    } else if (c < 0x7F || (!ascii_only && is_printable(c))) {
        out.append(raw);
    } else if (c <= 0xFF) {
        append_escape(out, 'x', c, 2);
    } else if (c <= 0xFFFF) {
        append_escape(out, 'u', c, 4);
    } else {
        append_escape(out, 'U', c, 8);
    }
}

std::string visible_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = decode_at(s, i);
        const char32_t c = cp.value;
        if (is_malformed(cp)) {
            // Takes the byte from the text itself, since the decoded value is only U+FFFD: a lone
            // 0xE9 shows as \xe9.
            append_escape(out, 'x', static_cast<unsigned char>(s[i]), 2);
        } else {
            append_repr_escaped(out, c, s.substr(i, cp.length), false);
        }
        i += cp.length;
    }
    return out;
}

// Returns the number of bytes skipped, not the new position; at or past the end of the text that
// is 0.
std::size_t skip_white_space(std::string_view s, std::size_t pos) {
    std::size_t i = pos;
    while (i < s.size()) {
        const CodePoint cp = decode_at(s, i);
        if (!is_white_space(cp.value)) {
            break;
        }
        i += cp.length;
    }
    return i - pos;
}

}  // namespace twk::text
