/*
 * Writes a text as a Python string literal and reads such literals back. Reading is deliberately
 * narrow: it decodes the literal, writes the value again in both forms and accepts it only if one
 * of them equals the input byte for byte. The writer therefore defines what the reader takes, and
 * a change to its quoting or escaping also changes which existing blocks init_text.cpp recognizes
 * through the strict path.
 */
#include "core/initpy/python_literal.h"

#include "core/text/unicode_text.h"

namespace twk {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // Upper-case digits decode here, but the writer uses lower case, so the final comparison in
    // read_canonical_python_literal still refuses them.
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes the escape sequence at s[i] (a backslash) onto `value`; the bytes
// it takes, or nothing for an escape the writer never produces.
std::optional<std::size_t> read_escape(std::string_view s, std::size_t i, std::string& value) {
    if (i + 1 >= s.size()) {
        return std::nullopt;
    }
    const char escape = s[i + 1];
    int digits = 0;
    switch (escape) {
        case '\\':
        case '\'':
        case '"':
            value.push_back(escape);
            return 2;
        case 't':
            value.push_back('\t');
            return 2;
        case 'n':
            value.push_back('\n');
            return 2;
        case 'r':
            value.push_back('\r');
            return 2;
        case 'x':
            digits = 2;
            break;
        case 'u':
            digits = 4;
            break;
        case 'U':
            digits = 8;
            break;
        default:
            return std::nullopt;
    }
    if (i + 2 + digits > s.size()) {
        return std::nullopt;
    }
    char32_t code = 0;
    for (int d = 0; d < digits; ++d) {
        const int h = hex_value(s[i + 2 + d]);
        if (h < 0) {
            return std::nullopt;
        }
        code = (code << 4) | static_cast<char32_t>(h);
    }
    // Surrogates and values past the Unicode range have no UTF-8 form, so they are refused before
    // anything is appended.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    text::append_utf8(value, code);
    return 2 + static_cast<std::size_t>(digits);
}

}  // namespace

std::string python_string_literal(std::string_view text, LiteralForm form) {
    const bool has_apostrophe = text.find('\'') != std::string_view::npos;
    const bool has_double_quote = text.find('"') != std::string_view::npos;
    // Double quotes are used only when the text has an apostrophe and no double quote: it's
    // becomes "it's". With both kinds present the literal stays in single quotes and each
    // apostrophe is escaped.
    const char quote = (has_apostrophe && !has_double_quote) ? '"' : '\'';

    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    for (std::size_t i = 0; i < text.size();) {
        const text::CodePoint cp = text::decode_at(text, i);
        const char32_t c = cp.value;
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else {
            text::append_repr_escaped(out, c, text.substr(i, cp.length),
                                      form == LiteralForm::ascii);
        }
        // Advances by whole code points, so the bytes of one character reach append_repr_escaped
        // together.
        i += cp.length;
    }
    out.push_back(quote);
    return out;
}

std::optional<CanonicalLiteral> read_canonical_python_literal(std::string_view s, std::size_t pos) {
    if (pos >= s.size() || (s[pos] != '\'' && s[pos] != '"')) {
        return std::nullopt;
    }
    const char quote = s[pos];
    std::string value;
    std::size_t i = pos + 1;
    while (true) {
        // A literal must close on its own line; the end of the text or a raw LF before the closing
        // quote means there is none.
        if (i >= s.size() || s[i] == '\n') {
            return std::nullopt;
        }
        const char c = s[i];
        if (c == quote) {
            ++i;
            break;
        }
        // Copying byte by byte keeps UTF-8 intact, because quotes, backslash and LF are ASCII and
        // do not occur inside a multi-byte character.
        if (c != '\\') {
            value.push_back(c);
            ++i;
            continue;
        }
        const std::optional<std::size_t> taken = read_escape(s, i, value);
        if (!taken) {
            return std::nullopt;
        }
        // Skips the whole escape, so an escaped quote is not taken for the closing one.
        i += *taken;
    }
    const std::size_t length = i - pos;
    // Only the exact form the writer produces counts; anything else is read by
    // the plain rule of the caller.
    const std::string_view literal = s.substr(pos, length);
    // '\x41' decodes to A, but the writer gives 'A', so it is refused. A literal that leaves one
    // non-ASCII letter plain and escapes another printable one matches neither form.
    if (python_string_literal(value) != literal &&
        python_string_literal(value, LiteralForm::ascii) != literal) {
        return std::nullopt;
    }
    return CanonicalLiteral{std::move(value), length};
}

}  // namespace twk
