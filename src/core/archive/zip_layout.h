#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where each entry's bytes lie in a ZIP file, read by hand from the central
// directory and the local headers. libzip never compares a local header's
// name with the directory's, nor asks whether two entries share their bytes,
// so an archive can point hundreds of entries at one compressed stream.
namespace twk {

struct ZipDirectoryEntry {
    std::string name;  // the bytes the central directory holds, NULs included
    std::uint16_t flags = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;
};

struct ZipDirectory {
    std::uint64_t offset = 0;  // where the central directory starts
    std::vector<ZipDirectoryEntry> entries;
};

// Every central directory that an end record in the last 64 KiB of the file
// describes and that reads whole, the last end record first. An archive
// comment can hold an end record of its own, and readers differ in which one
// they take.
std::vector<ZipDirectory> read_zip_directories(const std::filesystem::path& path);

// The entry's name as text: UTF-8 when flag bit 11 says so, else code page 437.
std::string decoded_name(const ZipDirectoryEntry& entry);

enum class LayoutFault {
    local_header_differs,  // missing, damaged, or naming another file
    overlapping,           // data running into the next local header or the directory
};

struct LayoutProblem {
    std::size_t index;  // in directory order
    LayoutFault fault;
};

// The first entry, in directory order, whose local header is missing or names
// another file, or whose data runs past the next local header (by offset) or
// into the central directory: what Python's zipfile refuses when it opens the
// entry. Of entries that share one local header, the first in directory
// order owns it. Nothing when every entry has bytes of its own.
std::optional<LayoutProblem> find_layout_problem(const std::filesystem::path& path,
                                                 const ZipDirectory& directory);

}  // namespace twk
