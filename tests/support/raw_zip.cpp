/*
 * Builds ZIP archives in memory, field by field, so that tests can make headers disagree with each
 * other or with the data. raw_zip_bytes first writes the local headers with their data, noting
 * where each starts, then the central directory that points back at those offsets, and last the
 * end record with the directory's size and place. The remaining functions prepare entries and
 * extra fields for it.
 */
#include "raw_zip.h"

#include "test_support.h"

namespace twk::test {

namespace {

// Writes the lowest byte first, as ZIP wants: 0x7075 in 2 bytes comes out as 75 70. Bits beyond
// the given width are dropped.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

// Reflected, polynomial 0xEDB88320, bit by bit.
std::uint32_t zip_crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - 1u is all ones and 0u - 0u is zero, so the polynomial is mixed in only when the
            // bit shifted out was set.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string unicode_path_field(std::string_view crc_of, std::string_view utf8_name) {
    std::string field;
    put(field, 0x7075, 2);
    // The size leaves out the 4 bytes of id and size: 1 for the version, 4 for the CRC and the
    // name, so 13 for an 8-byte name.
    put(field, 5 + utf8_name.size(), 2);
    put(field, 1, 1);  // version
    put(field, zip_crc32(crc_of), 4);
    field += utf8_name;
    return field;
}

RawEntry raw_entry(std::string name, std::string data, std::uint16_t flags) {
    RawEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.flags = flags;
    return entry;
}

std::vector<RawEntry> raw_plugin_files(const std::string& folder) {
    return {raw_entry(folder + "/__init__.py", "# package\n"),
            raw_entry(folder + "/init.py", "print('init')\n"),
            raw_entry(folder + "/menu.py", "print('menu')\n")};
}

std::string raw_zip_bytes(const std::vector<RawEntry>& entries) {
    std::string out;
    std::vector<std::uint64_t> offsets;
    for (const RawEntry& entry : entries) {
        if (entry.shares_local_of >= 0) {
            // Nothing is written for such an entry, but its offset is still recorded to keep
            // offsets in step with entries. An index that is not of an earlier entry makes at()
            // throw.
            offsets.push_back(offsets.at(static_cast<std::size_t>(entry.shares_local_of)));
            continue;
        }
        offsets.push_back(out.size());
        const std::string& name = entry.local_name_differs ? entry.local_name : entry.name;
        out += entry.damaged_local_header ? std::string("PK\x03\x05", 4)
                                          : std::string("PK\x03\x04", 4);
        put(out, 20, 2);  // version needed
        put(out, entry.flags, 2);
        put(out, 0, 2);  // stored
        put(out, 0, 4);  // time and date
        put(out, zip_crc32(entry.data), 4);
        // Compressed and uncompressed size are equal for stored data. With 4 bytes of data and
        // declared_extra 10 both say 14, while 4 bytes are written and the CRC covers those 4.
        put(out, entry.data.size() + entry.declared_extra, 4);
        put(out, entry.data.size() + entry.declared_extra, 4);
        put(out, name.size(), 2);
        put(out, entry.extra.size(), 2);
        out += name;
        out += entry.extra;
        out += entry.data;
        out += std::string(entry.gap_after, 'g');
    }
    const std::uint64_t directory = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& entry = entries[i];
        // An entry that shares a header declares what that header's entry holds.
        const RawEntry& stored = entry.shares_local_of >= 0
                                     ? entries.at(static_cast<std::size_t>(entry.shares_local_of))
                                     : entry;
        out += std::string("PK\x01\x02", 4);
        put(out, entry.made_by, 2);
        put(out, 20, 2);
        put(out, entry.flags, 2);
        put(out, 0, 2);
        put(out, 0, 4);
        put(out, zip_crc32(stored.data), 4);
        put(out, stored.data.size() + entry.declared_extra, 4);
        put(out, stored.data.size() + entry.declared_extra, 4);
        put(out, entry.name.size(), 2);
        put(out, entry.extra.size(), 2);
        put(out, 0, 2);  // comment
        put(out, 0, 2);  // disk
        put(out, 0, 2);  // internal attributes
        // The upper half of the external attributes holds the Unix mode, here a regular file with
        // rw-r--r--.
        put(out, 0100644u << 16, 4);
        put(out, offsets[i], 4);
        out += entry.name;
        out += entry.extra;
    }
    const std::uint64_t directory_size = out.size() - directory;
    out += std::string("PK\x05\x06", 4);
    put(out, 0, 2);
    put(out, 0, 2);
    // The count, given for this disk and for the whole archive, includes entries that share a
    // local header.
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, directory_size, 4);
    put(out, directory, 4);
    put(out, 0, 2);
    return out;
}

void write_raw_zip(const std::filesystem::path& path, const std::vector<RawEntry>& entries) {
    write_bytes(path, raw_zip_bytes(entries));
}

}  // namespace twk::test
