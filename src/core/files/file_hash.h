#pragma once

#include <filesystem>
#include <string>

// The SHA-256 of a file's bytes, read in pieces: archives of hundreds of
// megabytes are hashed without holding them.
namespace twk {

// 64 lower-case hexadecimal digits. Fails with the system's error when the
// file cannot be read.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace twk
