#pragma once

#include "core/text/sha256.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What an install put into the plug-in folder, file by file, kept in the
// install's backup folder beside its manifest: the plug-in folder's own files
// stay as the archive has them. --verify compares the folder with it.
namespace twk {

inline constexpr std::string_view INSTALL_RECORD_NAME = "installed.json";

// The digest is kept as its bits, written as 64 hexadecimal digits: a record
// of thousands of files would otherwise hold a string of digits for each.
struct RecordedFile {
    std::string path;  // relative to the plug-in folder, '/'-separated, UTF-8
    std::uintmax_t size = 0;
    text::Sha256::Digest sha256{};
    bool operator==(const RecordedFile&) const = default;
};

struct InstallRecord {
    std::string package_dir_name;
    std::vector<RecordedFile> files;  // in path order
    // Entries that are no regular file (links, pipes): nothing an install
    // writes, so only ever found, never recorded.
    std::vector<std::string> other_entries;
};

// Every regular file below `plugin_dir` with its size and SHA-256. Links are
// not followed.
InstallRecord record_folder(const std::filesystem::path& plugin_dir,
                            std::string_view package_dir_name);

std::string install_record_json(const InstallRecord& record);

// Written beside and renamed into place.
void write_install_record(const std::filesystem::path& file, const InstallRecord& record);

// Fails with InstallerError "安装记录已损坏：<file>" for a record that does not
// parse, names paths outside the plug-in folder or gives a digest that is not
// 64 hexadecimal digits.
InstallRecord read_install_record(const std::filesystem::path& file);

}  // namespace twk
