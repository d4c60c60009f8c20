#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Archives written byte by byte, for what zip tools refuse to write: names
// holding NULs and control bytes, local headers that differ from the central
// directory, entries that share their bytes. Every entry is stored.
namespace twk::test {

struct RawEntry {
    std::string name;         // the central directory's name bytes
    std::string data;         // stored as is
    std::uint16_t flags = 0;  // general-purpose flags; 0x0800 marks the name UTF-8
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

// A stored entry of that name and content.
RawEntry raw_entry(std::string name, std::string data = "data", std::uint16_t flags = 0);

// The three required files under `folder`, stored.
std::vector<RawEntry> raw_plugin_files(const std::string& folder);

}  // namespace twk::test
