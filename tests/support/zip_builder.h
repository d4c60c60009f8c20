#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Archives written by the tests themselves with libzip's writing side, and
// byte patches for what libzip refuses to write.
namespace twk::test {

struct ZipItem {
    enum class Kind { file, folder, symlink };
    enum class NameEncoding { guess, utf8, cp437 };

    std::string name;  // as stored: raw bytes for cp437
    std::string data;  // the link text for a symlink
    Kind kind = Kind::file;
    bool deflate = true;
    NameEncoding encoding = NameEncoding::guess;
    std::uint16_t encryption = 0;  // a ZIP_EM_* method; 0 for none
    long long mtime = 0;           // seconds since the epoch; 0 keeps libzip's default
};

ZipItem zip_file(std::string name, std::string data = "data");
ZipItem zip_folder(std::string name);

void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// The three required files under `folder` ("" for the top level).
std::vector<ZipItem> plugin_files(const std::string& folder);

// Replaces every occurrence of `from` by `to` (same length) in the file.
void patch_bytes(const std::filesystem::path& path, std::string_view from, std::string_view to);

// Sets general-purpose flag bit 11 (names in UTF-8) in every local and central header.
void set_utf8_flag_on_all_entries(const std::filesystem::path& path);

}  // namespace twk::test
