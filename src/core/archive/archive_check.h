#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// Reading every entry of a plug-in archive that unpacking unpacks (those of
// the plug-in folder), writing nothing: what a dry run checks, and how much
// room unpacking takes.
namespace twk {

struct ArchiveContents {
    std::uintmax_t unpacked_size = 0;  // what unpacking puts in the temporary folder
    std::uintmax_t plugin_size = 0;    // the plug-in folder in the target
    std::uintmax_t files = 0;
};

// Fails as unpacking would: the archive reader's error for an entry it cannot
// read (damage, checksum, encryption, method), the file system's for an entry
// whose path a file or folder before it already takes.
ArchiveContents read_all_entries(const std::filesystem::path& zip_path,
                                 std::string_view folder_in_archive);

}  // namespace twk
