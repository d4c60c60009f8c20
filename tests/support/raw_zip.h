#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Archives written byte by byte, for what zip tools refuse to write: names
// holding NULs and control bytes, local headers that differ from the central
// directory, entries that share their bytes. Every entry is stored.
namespace twk::test {

struct RawEntry {
    std::string name;                // the central directory's name bytes
    std::string data;                // stored as is
    std::uint16_t flags = 0;         // general-purpose flags; 0x0800 marks the name UTF-8
    std::uint16_t made_by = 0x031E;  // "version made by": the host in the upper byte
    std::string extra;               // the extra field, in both headers
    // The local header's name, when it is to differ from `name`.
    std::string local_name;
    bool local_name_differs = false;
    // The local header's signature damaged.
    bool damaged_local_header = false;
    // Points at the local header of an earlier entry instead of a header of
    // its own (index into the entries; -1 for its own).
    int shares_local_of = -1;
    // Bytes added to the declared sizes, so that the data runs on over what
    // follows it (the next entry's header, or the central directory).
    std::uint64_t declared_extra = 0;
    // Bytes no entry declares, written after the data.
    std::size_t gap_after = 0;
};

std::string raw_zip_bytes(const std::vector<RawEntry>& entries);
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawEntry>& entries);

// CRC-32 as ZIP uses it.
std::uint32_t zip_crc32(std::string_view data);

// An Info-ZIP Unicode path extra field (0x7075): `utf8_name` for the entry,
// with the CRC-32 of the name bytes it stands for (`crc_of`).
std::string unicode_path_field(std::string_view crc_of, std::string_view utf8_name);

// A stored entry of that name and content.
RawEntry raw_entry(std::string name, std::string data = "data", std::uint16_t flags = 0);

// The three required files under `folder`, stored.
std::vector<RawEntry> raw_plugin_files(const std::string& folder);

}  // namespace twk::test
