#pragma once

#include <filesystem>
#include <string>

namespace twk {

// The whole file's bytes. Fails with std::filesystem::filesystem_error when
// it cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace twk
