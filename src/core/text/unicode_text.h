#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Code-point level helpers over UTF-8 texts. Every text in the engine is UTF-8;
// positions are byte offsets.
namespace twk::text {

// The white-space set that every trimming removes and every matching rule skips.
bool is_white_space(char32_t c);

// False for the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs.
bool is_printable(char32_t c);

// The general category Cc: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes taken in the UTF-8 text (at least 1)
};

// Decodes the code point starting at `pos`; a malformed byte yields U+FFFD, length 1.
CodePoint decode_at(std::string_view s, std::size_t pos);

// Decodes the code point that ends just before `end`.
CodePoint decode_before(std::string_view s, std::size_t end);

void append_utf8(std::string& out, char32_t c);

std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// Length in bytes of the run of white space that starts at `pos`.
std::size_t skip_white_space(std::string_view s, std::size_t pos);

// Whether every byte belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view s);

// Appends the code point `c`, whose UTF-8 bytes are `raw`, as Python's repr
// writes it inside a string literal (quotes and backslash aside): \t \n \r,
// \xNN, \uNNNN or \UNNNNNNNN for what does not show, printable non-ASCII as
// it is unless `ascii_only` (Python's ascii()).
void append_repr_escaped(std::string& out, char32_t c, std::string_view raw, bool ascii_only);

// The text for a message: what would not show (control characters, line
// breaks, other white space but the plain space, invisible characters) is
// written as Python writes it in a string literal (\n, \x01, \xa0, \u3000), and
// a byte that is no UTF-8 as \x and its two digits: a NUL cannot cut the
// message short, nor a line break split it.
std::string visible_text(std::string_view s);

}  // namespace twk::text
