#pragma once

#include <string>
#include <string_view>

// Code page 437, the encoding of ZIP entry names that are not marked UTF-8.
namespace twk::text {

// The UTF-8 text of code page 437 bytes by the standard table: 0x00-0x7F are
// ASCII (control bytes stay control characters), 0x80-0xFF the letters, box
// drawing and symbols of the IBM PC.
std::string code_page_437_to_utf8(std::string_view bytes);

}  // namespace twk::text
