#pragma once

#include <optional>
#include <string>
#include <string_view>

// GB18030, the superset of code page 936 in which Chinese Windows writes
// names into ZIP archives.
namespace twk::text {

// The UTF-8 text of GB18030 bytes; nothing when a sequence is invalid or cut
// off at the end.
std::optional<std::string> gb18030_to_utf8(std::string_view bytes);

}  // namespace twk::text
