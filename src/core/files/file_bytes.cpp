/*
 * Reads a whole file into one string in binary mode, so line endings stay as stored.
 */
#include "core/files/file_bytes.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without end-of-file; an empty file passes and gives an empty
    // string.
    if (!in && !in.eof()) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::io_error));
    }
    return bytes;
}

}  // namespace twk
