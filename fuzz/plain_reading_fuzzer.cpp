// Feeds arbitrary bytes, stored as a .zip file, to the archive reader twice
// when its central directory reads as plain: once without libzip, once
// through it. Both must agree on every name, size and method, and the
// readers that go without libzip (an entry read whole, an entry streamed)
// may decline an entry but never accept one that libzip refuses or give
// other bytes than libzip.
#include "core/archive/whole_entry.h"
#include "core/archive/zip_layout.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Entries beyond these are not read: a few are enough to compare, and the
// fuzzer stays fast.
constexpr std::uint64_t ENTRIES_READ = 64;
constexpr std::size_t BYTES_READ = 4u << 20;

const fs::path& archive_path() {
    static const fs::path path =
        fs::temp_directory_path() / ("twk_fuzz_plain_" + std::to_string(::getpid()) + ".zip");
    return path;
}

// The entry's bytes through libzip, or nothing when libzip refuses them.
std::optional<std::string> through_libzip(const twk::ZipArchive& archive, std::uint64_t index) {
    try {
        twk::ZipEntryReader reader = archive.open_entry(index);
        std::string bytes;
        std::array<char, 16384> buffer{};
        while (const std::size_t got = reader.read(buffer.data(), buffer.size())) {
            bytes.append(buffer.data(), got);
            if (bytes.size() > BYTES_READ) {
                return std::nullopt;
            }
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The entry's bytes as streamed, or nothing when the stream declines.
std::optional<std::string> streamed(const twk::ZipDirectoryEntry& entry) {
    twk::EntryStream stream(archive_path(), entry);
    std::string bytes;
    std::array<char, 4093> buffer{};
    for (;;) {
        const std::optional<std::size_t> got = stream.read(buffer.data(), buffer.size());
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), *got);
        if (bytes.size() > entry.size) {
            std::abort();  // past the declared size
        }
    }
}

void compare_entry(const twk::ZipArchive& libzip_reading, const twk::ZipDirectoryEntry& entry,
                   std::uint64_t index) {
    if (entry.size > BYTES_READ) {
        return;
    }
    const std::optional<std::string> expected = through_libzip(libzip_reading, index);
    twk::WholeEntryReader whole(archive_path());
    std::vector<char> bytes;
    if (whole.read(entry, bytes) &&
        (!expected || std::string(bytes.begin(), bytes.end()) != *expected)) {
        std::abort();
    }
    if (const std::optional<std::string> stream = streamed(entry);
        stream && (!expected || *stream != *expected)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(archive_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::optional<twk::ZipDirectory> directory;
    try {
        directory = twk::read_zip_directory(archive_path());
    } catch (const twk::InstallerError&) {
        return 0;
    }
    if (!directory || !directory->plain) {
        return 0;
    }
    twk::ZipDirectory for_libzip = *directory;
    for_libzip.plain = false;
    std::unique_ptr<twk::ZipArchive> plain;
    std::unique_ptr<twk::ZipArchive> libzip_reading;
    std::string plain_failure;
    std::string libzip_failure;
    try {
        plain = std::make_unique<twk::ZipArchive>(archive_path(), *directory);
    } catch (const std::exception& error) {
        plain_failure = error.what();
    }
    try {
        libzip_reading = std::make_unique<twk::ZipArchive>(archive_path(), std::move(for_libzip));
    } catch (const std::exception& error) {
        libzip_failure = error.what();
    }
    // Both open, or both fail alike (names that mix encodings).
    if ((plain == nullptr) != (libzip_reading == nullptr) || plain_failure != libzip_failure) {
        std::abort();
    }
    if (plain == nullptr) {
        return 0;
    }
    if (plain->entry_count() != libzip_reading->entry_count() ||
        plain->entry_names() != libzip_reading->entry_names() ||
        plain->name_encoding() != libzip_reading->name_encoding() ||
        plain->alternative_names() != libzip_reading->alternative_names()) {
        std::abort();
    }
    for (std::uint64_t i = 0; i < plain->entry_count(); ++i) {
        if (plain->stored_name(i) != libzip_reading->stored_name(i) ||
            plain->entry_sizes(i).size != libzip_reading->entry_sizes(i).size ||
            plain->entry_sizes(i).compressed_size !=
                libzip_reading->entry_sizes(i).compressed_size ||
            plain->entry_method(i).id != libzip_reading->entry_method(i).id ||
            plain->entry_method(i).supported != libzip_reading->entry_method(i).supported) {
            std::abort();
        }
        if (i < ENTRIES_READ) {
            compare_entry(*libzip_reading, directory->entries[i], i);
        }
    }
    return 0;
}
