#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths from and to UTF-8 texts, on every platform: the engine keeps every
// name as UTF-8 and turns it into a path only at the file system.
namespace twk {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace twk
