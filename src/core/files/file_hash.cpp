#include "core/files/file_hash.h"

#include "core/text/sha256.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Large enough that the hash, not the reads, sets the pace.
constexpr std::size_t READ_SIZE = 256 << 10;

// Files from this size on are hashed on a thread of their own.
constexpr std::uintmax_t THREAD_FROM_SIZE = 1 << 20;

[[noreturn]] void throw_read_error(const char* what, const fs::path& path) {
    const int error = errno != 0 ? errno : EIO;
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

text::Sha256::Digest file_sha256_digest(const fs::path& path) {
    std::error_code status_error;
    if (fs::is_directory(path, status_error)) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw_read_error("cannot open file", path);
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(READ_SIZE);
    text::Sha256 hash;
    while (in) {
        errno = 0;
        in.read(buffer.get(), static_cast<std::streamsize>(READ_SIZE));
        if (in.bad()) {
            throw_read_error("cannot read file", path);
        }
        hash.update(std::string_view(buffer.get(), static_cast<std::size_t>(in.gcount())));
    }
    return hash.digest();
}

std::string file_sha256(const fs::path& path) {
    return text::Sha256::hex(file_sha256_digest(path));
}

std::future<std::string> file_sha256_beside(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // A size that cannot be read selects the thread too; the error then surfaces from the future's
    // get().
    const auto policy =
        !error && size < THREAD_FROM_SIZE ? std::launch::deferred : std::launch::async;
    return std::async(policy, [path] { return file_sha256(path); });
}

}  // namespace twk
