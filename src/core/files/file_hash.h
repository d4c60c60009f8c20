#pragma once

#include "core/text/sha256.h"

#include <filesystem>
#include <future>
#include <string>

// The SHA-256 of a file's bytes, read in pieces: archives of hundreds of
// megabytes are hashed without holding them.
namespace twk {

// Fails with the system's error when the file cannot be read.
text::Sha256::Digest file_sha256_digest(const std::filesystem::path& path);

// The same as 64 lower-case hexadecimal digits.
std::string file_sha256(const std::filesystem::path& path);

// The same, computed on a thread of its own while the caller goes on; a file
// under a megabyte is hashed only when the result is asked for, on the
// caller's thread, as the thread would cost more than the hashing. The future
// holds the failure where there is one.
std::future<std::string> file_sha256_beside(const std::filesystem::path& path);

}  // namespace twk
