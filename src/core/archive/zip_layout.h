#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where each entry's bytes lie in a ZIP file, read by hand from the central
// directory and the local headers. libzip never compares a local header's
// name with the directory's, nor asks whether two entries share their bytes,
// so an archive can point hundreds of entries at one compressed stream.
namespace twk {

struct ZipDirectoryEntry {
    std::string name;  // the bytes the central directory holds, NULs included
    std::uint16_t flags = 0;
    std::uint16_t made_by = 0;  // "version made by": the host in the upper byte
    std::uint16_t method = 0;   // 0 stored, 8 deflated, ...
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;
};

struct ZipDirectory {
    std::uint64_t offset = 0;      // where the central directory starts
    std::uint64_t end_record = 0;  // where the end record that describes it starts
    std::vector<ZipDirectoryEntry> entries;
    // Whether this reading says all that libzip would: no Zip64; no other end
    // record's signature where libzip looks for one; every entry stored or
    // deflated and unencrypted, without a comment, its extra fields well
    // formed and none that libzip reads (Zip64, Info-ZIP Unicode path or
    // comment, WinZip AES), its name free of NULs and, where marked UTF-8,
    // what libzip takes for UTF-8. The archive reader then needs libzip only
    // to stream an entry.
    bool plain = false;
};

// The one central directory of the file, from one scan of its last 64 KiB.
// Of the end records there, the one taken describes a consistent directory:
// on disk 0, its comment inside the file, the directory ending right where
// the end record (or its Zip64 end record) starts, and its entries filling it
// exactly, as many as the record counts (without Zip64, the count modulo
// 65,536 that writers store for more entries). Fails with InstallerError when
// two end records there describe a directory (readers differ in which they
// take), or when records point at a directory but none is consistent.
// Nothing when no end record there points at a directory at all: the file is
// no ZIP archive, which the archive reader says in its own words. Time and
// memory grow with the file's size only, however many end records there are.
std::optional<ZipDirectory> read_zip_directory(const std::filesystem::path& path);

// How libzip sees a name's bytes. Plain ASCII to it is printable ASCII, DEL,
// tab, line feed and carriage return: such a name it gives unchanged, any
// other unmarked one it converts from code page 437. Of a name marked UTF-8 it
// checks only that lead bytes are followed by as many continuation bytes (and
// not at the very end), and refuses the archive otherwise.
bool libzip_reads_as_ascii(std::string_view name);
bool libzip_reads_as_utf8(std::string_view name);

// The entry's name as the format prescribes it and Python reads it: UTF-8
// when flag bit 11 says so, else code page 437. (The archive reader reads
// unmarked names in the encoding the whole archive shows, name_encoding.h.)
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
