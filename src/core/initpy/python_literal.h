#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

// How a literal is written: as repr() writes it, or as ascii() does (repr with
// every character beyond ASCII escaped), which any ASCII-based encoding holds.
enum class LiteralForm { repr, ascii };

// The text as Python itself displays a str value (repr, or ascii): the quote
// and escape rules of the interpreter, hexadecimal digits in lower case.
std::string python_string_literal(std::string_view text, LiteralForm form = LiteralForm::repr);

struct CanonicalLiteral {
    std::string value;   // the decoded text
    std::size_t length;  // bytes of the literal, both quotes included
};

// Reads the quoted literal that starts at `pos` and returns its value, but only
// when the literal is exactly what python_string_literal writes for that value
// in either form.
std::optional<CanonicalLiteral> read_canonical_python_literal(std::string_view s, std::size_t pos);

}  // namespace twk
