// Where each entry's bytes lie in a ZIP file, read by hand.
#include "core/archive/zip_layout.h"

#include "core/text/code_page_437.h"

#include <algorithm>
#include <fstream>
#include <numeric>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view END_SIGNATURE = "PK\x05\x06";
constexpr std::string_view ZIP64_LOCATOR_SIGNATURE = "PK\x06\x07";
constexpr std::string_view ZIP64_END_SIGNATURE = "PK\x06\x06";
constexpr std::string_view CENTRAL_SIGNATURE = "PK\x01\x02";
constexpr std::string_view LOCAL_SIGNATURE = "PK\x03\x04";

constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
constexpr std::uint16_t UTF8_FLAG = 0x0800;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(little_endian(bytes, at, 2));
}
std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(little_endian(bytes, at, 4));
}
std::uint64_t u64(std::string_view bytes, std::size_t at) {
    return little_endian(bytes, at, 8);
}

// Ranges of one file; nothing for a range that is not all there. A read may
// take more of the file than asked, up to `ahead`, into a window kept in
// memory for the reads that follow: the local headers of small entries lie
// close together, and one system call each would be most of the time.
class FileRanges {
  public:
    explicit FileRanges(const fs::path& path) {
        // Unbuffered: the window is the buffer, and exactly as large as useful.
        in_.rdbuf()->pubsetbuf(nullptr, 0);
        in_.open(path, std::ios::binary);
        if (in_) {
            in_.seekg(0, std::ios::end);
            const std::streamoff end = in_.tellg();
            size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }

    std::uint64_t size() const { return size_; }

    std::optional<std::string> read(std::uint64_t offset, std::uint64_t length,
                                    std::uint64_t ahead = 0) {
        if (!in_ || offset > size_ || length > size_ - offset) {
            return std::nullopt;
        }
        if (offset < window_offset_ || offset + length > window_offset_ + window_.size()) {
            const std::uint64_t end = std::min(std::max(offset + length, ahead), size_);
            std::optional<std::string> window = read_from_file(offset, end - offset);
            if (!window) {
                return std::nullopt;
            }
            window_ = std::move(*window);
            window_offset_ = offset;
        }
        return window_.substr(static_cast<std::size_t>(offset - window_offset_),
                              static_cast<std::size_t>(length));
    }

    // How far ahead a read may take the file with it.
    static constexpr std::uint64_t WINDOW = 64 * 1024;

  private:
    std::optional<std::string> read_from_file(std::uint64_t offset, std::uint64_t length) {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(bytes.data(), static_cast<std::streamsize>(length))) {
            return std::nullopt;
        }
        return bytes;
    }

    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::string window_;
    std::uint64_t window_offset_ = 0;
};

struct DirectoryPlace {
    std::uint64_t entries;
    std::uint64_t size;
    std::uint64_t offset;
};

// The directory an end record at `at` in `tail` (which starts at
// `tail_offset` in the file) describes; the Zip64 end record when a locator
// stands before it.
std::optional<DirectoryPlace> place_of(FileRanges& file, std::string_view tail,
                                       std::uint64_t tail_offset, std::size_t at) {
    DirectoryPlace place{u16(tail, at + 10), u32(tail, at + 12), u32(tail, at + 16)};
    if (at >= ZIP64_LOCATOR_SIZE &&
        tail.substr(at - ZIP64_LOCATOR_SIZE, 4) == ZIP64_LOCATOR_SIGNATURE) {
        const std::uint64_t end64_offset = u64(tail, at - ZIP64_LOCATOR_SIZE + 8);
        const auto end64 = end64_offset < tail_offset + at ? file.read(end64_offset, ZIP64_END_SIZE)
                                                           : std::nullopt;
        if (!end64 || end64->substr(0, 4) != ZIP64_END_SIGNATURE) {
            return std::nullopt;
        }
        place = {u64(*end64, 32), u64(*end64, 40), u64(*end64, 48)};
    }
    return place;
}

// Zip64 sizes and offset stand in the extra field for the fields that hold
// all ones, in this order.
void apply_zip64_extra(std::string_view extra, std::uint32_t size32, std::uint32_t compressed32,
                       std::uint32_t offset32, ZipDirectoryEntry& entry) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = u16(extra, at);
        const std::uint16_t length = u16(extra, at + 2);
        const std::string_view data = extra.substr(at + 4, length);
        at += 4 + std::size_t{length};
        if (id != ZIP64_EXTRA) {
            continue;
        }
        std::size_t field = 0;
        for (const auto& [value32, value] :
             {std::pair<std::uint32_t, std::uint64_t*>{size32, &entry.size},
              {compressed32, &entry.compressed_size},
              {offset32, &entry.header_offset}}) {
            if (value32 == 0xFFFFFFFF && field + 8 <= data.size()) {
                *value = u64(data, field);
                field += 8;
            }
        }
        return;
    }
}

std::optional<std::vector<ZipDirectoryEntry>> parse_entries(std::string_view bytes,
                                                            std::uint64_t count) {
    std::vector<ZipDirectoryEntry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (bytes.size() - at < CENTRAL_SIZE || bytes.substr(at, 4) != CENTRAL_SIGNATURE) {
            return std::nullopt;
        }
        const std::size_t name_length = u16(bytes, at + 28);
        const std::size_t extra_length = u16(bytes, at + 30);
        const std::size_t comment_length = u16(bytes, at + 32);
        const std::size_t record = CENTRAL_SIZE + name_length + extra_length + comment_length;
        if (bytes.size() - at < record) {
            return std::nullopt;
        }
        ZipDirectoryEntry entry;
        entry.flags = u16(bytes, at + 8);
        const std::uint32_t compressed32 = u32(bytes, at + 20);
        const std::uint32_t size32 = u32(bytes, at + 24);
        const std::uint32_t offset32 = u32(bytes, at + 42);
        entry.compressed_size = compressed32;
        entry.size = size32;
        entry.header_offset = offset32;
        entry.name = std::string(bytes.substr(at + CENTRAL_SIZE, name_length));
        apply_zip64_extra(bytes.substr(at + CENTRAL_SIZE + name_length, extra_length), size32,
                          compressed32, offset32, entry);
        entries.push_back(std::move(entry));
        at += record;
    }
    return entries;
}

// Whether the entry's local header names it as the directory does, and its
// data ends by `end`.
std::optional<LayoutFault> fault_of(FileRanges& file, const ZipDirectoryEntry& entry,
                                    std::uint64_t end, std::uint64_t ahead) {
    // The header and the name it should hold, in one read: a file that ends
    // before them cannot hold that name.
    const std::optional<std::string> header =
        file.read(entry.header_offset, LOCAL_SIZE + entry.name.size(), ahead);
    if (!header || header->substr(0, 4) != LOCAL_SIGNATURE ||
        u16(*header, 26) != entry.name.size() ||
        header->compare(LOCAL_SIZE, std::string::npos, entry.name) != 0) {
        return LayoutFault::local_header_differs;
    }
    // The same bytes, read the same way: Python compares the names as each
    // header's flag decodes them.
    const std::uint16_t local_flags = u16(*header, 6);
    if (((local_flags ^ entry.flags) & UTF8_FLAG) != 0 &&
        decoded_name({entry.name, local_flags, 0, 0, 0}) != decoded_name(entry)) {
        return LayoutFault::local_header_differs;
    }
    const std::uint64_t data =
        entry.header_offset + LOCAL_SIZE + entry.name.size() + u16(*header, 28);
    if (entry.compressed_size > end || data > end - entry.compressed_size) {
        return LayoutFault::overlapping;
    }
    return std::nullopt;
}

}  // namespace

std::vector<ZipDirectory> read_zip_directories(const fs::path& path) {
    FileRanges file(path);
    const std::uint64_t tail_length =
        std::min<std::uint64_t>(file.size(), END_SIZE + MAX_COMMENT + ZIP64_LOCATOR_SIZE);
    const std::uint64_t tail_offset = file.size() - tail_length;
    const std::optional<std::string> tail = file.read(tail_offset, tail_length);
    std::vector<ZipDirectory> directories;
    if (!tail || tail->size() < END_SIZE) {
        return directories;
    }
    for (std::size_t at = tail->size() - END_SIZE + 1; at-- > 0;) {
        if (std::string_view(*tail).substr(at, 4) != END_SIGNATURE) {
            continue;
        }
        const std::optional<DirectoryPlace> place = place_of(file, *tail, tail_offset, at);
        // Each entry takes at least the fixed part of its record.
        if (!place || place->entries > place->size / CENTRAL_SIZE) {
            continue;
        }
        const std::optional<std::string> bytes = file.read(place->offset, place->size);
        if (!bytes) {
            continue;
        }
        if (auto entries = parse_entries(*bytes, place->entries)) {
            directories.push_back({place->offset, std::move(*entries)});
        }
    }
    return directories;
}

std::string decoded_name(const ZipDirectoryEntry& entry) {
    if ((entry.flags & UTF8_FLAG) != 0) {
        return entry.name;
    }
    return text::code_page_437_to_utf8(entry.name);
}

std::optional<LayoutProblem> find_layout_problem(const fs::path& path,
                                                 const ZipDirectory& directory) {
    const std::vector<ZipDirectoryEntry>& entries = directory.entries;
    // Where each entry's bytes must end, as Python's zipfile reckons it: at the
    // next local header by offset, or at the directory. Of entries that share
    // an offset the first in directory order gets the room after it, the
    // others none.
    std::vector<std::size_t> by_offset(entries.size());
    std::iota(by_offset.begin(), by_offset.end(), std::size_t{0});
    std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].header_offset > entries[b].header_offset;
    });
    std::vector<std::uint64_t> end_of(entries.size());
    std::uint64_t end = directory.offset;
    for (const std::size_t index : by_offset) {
        end_of[index] = end;
        end = entries[index].header_offset;
    }

    // Headers are read in file order, so that the window moves forward; the
    // first fault in directory order is reported.
    FileRanges file(path);
    std::vector<std::optional<LayoutFault>> faults(entries.size());
    const auto header_end = [&](std::size_t index) {
        return entries[index].header_offset + LOCAL_SIZE + entries[index].name.size();
    };
    std::size_t reach = by_offset.size();  // position in by_offset, counted from the back
    for (std::size_t at = by_offset.size(); at-- > 0;) {
        const std::size_t index = by_offset[at];
        // The read takes along the following headers that end within a window.
        reach = std::min(reach, at);
        while (reach > 0 && header_end(by_offset[reach - 1]) <=
                                entries[index].header_offset + FileRanges::WINDOW) {
            --reach;
        }
        faults[index] = fault_of(file, entries[index], end_of[index], header_end(by_offset[reach]));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (faults[i]) {
            return LayoutProblem{i, *faults[i]};
        }
    }
    return std::nullopt;
}

}  // namespace twk
