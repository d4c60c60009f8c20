#pragma once

#include <cstdint>
#include <filesystem>

namespace twk::test {

// A file's times in nanoseconds since 1970 as the file system keeps them (to
// 100 ns on Windows) and its permission bits (on Windows, the read-only
// attribute as the standard library shows it).
struct FileStamp {
    std::int64_t access_ns;
    std::int64_t modification_ns;
    unsigned mode;
};

// Of the entry itself when follow_links is false: a link's own times.
FileStamp file_stamp(const std::filesystem::path& path, bool follow_links = true);

void set_file_times(const std::filesystem::path& path, std::int64_t access_ns,
                    std::int64_t modification_ns, bool follow_links = true);

constexpr std::int64_t seconds_ns(std::int64_t seconds) {
    return seconds * 1'000'000'000;
}

}  // namespace twk::test
