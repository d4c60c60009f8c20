// Where each entry's bytes lie in a ZIP file, read by hand.
#include "core/archive/zip_layout.h"

#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/text/code_page_437.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <unordered_map>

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
// The part of the file's end where readers look for the end record.
constexpr std::uint64_t TAIL_SIZE = END_SIZE + MAX_COMMENT + ZIP64_LOCATOR_SIZE;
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

// An end record as a reader takes it, with the Zip64 end record's values
// when a locator stands before it.
struct EndRecord {
    std::uint64_t position;       // of the end record in the file
    std::uint64_t directory_end;  // the end record, or the Zip64 end record
    std::uint64_t entries;
    std::uint64_t size;
    std::uint64_t offset;
    bool zip64;
    bool zip64_tight;  // the Zip64 end record ends right at its locator
};

// The end record at `at` in `tail` (which starts at `tail_offset` in a file
// that ends at `file_end` for the reader) when a reader reads a directory
// from it: its comment inside the file, on disk 0, as many entries on this
// disk as in all, and the directory it names lying before it. With a Zip64
// locator before it, the Zip64 end record says all but the comment (the
// record's own fields may then hold all ones). Nothing for one that every
// reader passes over at once.
std::optional<EndRecord> end_record_at(FileRanges& file, std::string_view tail,
                                       std::uint64_t tail_offset, std::size_t at,
                                       std::uint64_t file_end) {
    const std::uint64_t position = tail_offset + at;
    if (position + END_SIZE > file_end || u16(tail, at + 20) > file_end - position - END_SIZE) {
        return std::nullopt;
    }
    std::optional<EndRecord> record;
    if (at >= ZIP64_LOCATOR_SIZE &&
        tail.substr(at - ZIP64_LOCATOR_SIZE, 4) == ZIP64_LOCATOR_SIGNATURE) {
        const std::size_t locator = at - ZIP64_LOCATOR_SIZE;
        const std::uint64_t end64_offset = u64(tail, locator + 8);
        const std::uint64_t locator_position = position - ZIP64_LOCATOR_SIZE;
        if (u32(tail, locator + 4) != 0 || locator_position < ZIP64_END_SIZE ||
            end64_offset > locator_position - ZIP64_END_SIZE) {
            return std::nullopt;
        }
        const auto end64 = file.read(end64_offset, ZIP64_END_SIZE);
        if (!end64 || end64->substr(0, 4) != ZIP64_END_SIGNATURE || u32(*end64, 16) != 0 ||
            u32(*end64, 20) != 0 || u64(*end64, 24) != u64(*end64, 32)) {
            return std::nullopt;
        }
        const std::uint64_t end64_size = u64(*end64, 4);
        record = {position,
                  end64_offset,
                  u64(*end64, 32),
                  u64(*end64, 40),
                  u64(*end64, 48),
                  true,
                  end64_size <= locator_position - end64_offset - 12 &&
                      end64_offset + 12 + end64_size == locator_position};
    } else {
        if (u16(tail, at + 4) != 0 || u16(tail, at + 6) != 0 ||
            u16(tail, at + 8) != u16(tail, at + 10)) {
            return std::nullopt;
        }
        record = {position, position, u16(tail, at + 10), u32(tail, at + 12), u32(tail, at + 16),
                  false,    false};
    }
    if (record->offset > record->directory_end ||
        record->size > record->directory_end - record->offset) {
        return std::nullopt;
    }
    return record;
}

// Whether a reader that takes `record` starts reading directory records.
bool points_at_directory(FileRanges& file, const EndRecord& record) {
    if (record.entries == 0) {
        return false;
    }
    const std::optional<std::string> signature = file.read(record.offset, 4);
    return signature && *signature == CENTRAL_SIGNATURE;
}

// The chains of central directory records that start at given offsets, each
// record walked once however many end records lead through it: a walk that
// reaches a record an earlier walk passed joins that walk there.
class RecordChains {
  public:
    // Walks stop at `limit`.
    RecordChains(FileRanges& file, std::uint64_t limit) : file_(file), limit_(limit) {}

    // How many whole records lie from `start` exactly to `end`; nothing when
    // the records there do not end at `end`.
    std::optional<std::uint64_t> records_between(std::uint64_t start, std::uint64_t end) {
        if (end == start) {
            return 0;
        }
        Place place = place_of(start);
        std::uint64_t count = 0;
        for (;;) {
            const Chain& chain = chains_[place.chain];
            const auto from = chain.positions.begin() + static_cast<std::ptrdiff_t>(place.index);
            const auto found = std::lower_bound(from, chain.positions.end(), end);
            if (found != chain.positions.end()) {
                if (*found != end) {
                    return std::nullopt;
                }
                return count + static_cast<std::uint64_t>(found - from);
            }
            if (!chain.joins) {
                return std::nullopt;
            }
            count += chain.positions.size() - place.index;
            place = *chain.joins;
        }
    }

  private:
    struct Place {
        std::size_t chain;
        std::size_t index;
    };
    struct Chain {
        std::vector<std::uint64_t> positions;  // where each record starts, then where the last ends
        std::optional<Place> joins;            // the record after the last, in an earlier chain
    };

    Place place_of(std::uint64_t start) {
        if (const auto known = places_.find(start); known != places_.end()) {
            return known->second;
        }
        const std::size_t index = chains_.size();
        chains_.push_back({{start}, std::nullopt});
        places_.emplace(start, Place{index, 0});
        for (;;) {
            const std::uint64_t at = chains_[index].positions.back();
            const std::optional<std::uint64_t> length =
                at < limit_ ? record_length(at) : std::nullopt;
            if (!length) {
                break;
            }
            const std::uint64_t next = at + *length;
            if (const auto known = places_.find(next); known != places_.end()) {
                chains_[index].joins = known->second;
                break;
            }
            places_.emplace(next, Place{index, chains_[index].positions.size()});
            chains_[index].positions.push_back(next);
        }
        return {index, 0};
    }

    std::optional<std::uint64_t> record_length(std::uint64_t at) {
        const std::optional<std::string> fixed =
            file_.read(at, CENTRAL_SIZE, at + FileRanges::WINDOW);
        if (!fixed || fixed->substr(0, 4) != CENTRAL_SIGNATURE) {
            return std::nullopt;
        }
        const std::uint64_t length =
            CENTRAL_SIZE + std::uint64_t{u16(*fixed, 28)} + u16(*fixed, 30) + u16(*fixed, 32);
        if (length > file_.size() - at) {
            return std::nullopt;
        }
        return length;
    }

    FileRanges& file_;
    std::uint64_t limit_;
    std::vector<Chain> chains_;
    std::unordered_map<std::uint64_t, Place> places_;
};

// How many entries the directory `record` names holds when it is consistent:
// it ends right at the end record, and whole records fill it exactly, as many
// as the record counts. Without Zip64 a count that does not fit 16 bits is
// stored modulo 65,536, as writers without Zip64 store it.
std::optional<std::uint64_t> consistent_entries(RecordChains& chains, const EndRecord& record) {
    if (record.offset + record.size != record.directory_end ||
        (record.zip64 && !record.zip64_tight)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> found =
        chains.records_between(record.offset, record.directory_end);
    if (!found) {
        return std::nullopt;
    }
    const bool agrees = *found == record.entries ||
                        (!record.zip64 && *found > 0xFFFF && *found % 0x10000 == record.entries);
    return agrees ? found : std::nullopt;
}

// Every end record in `bytes` (which start at `offset` in the file) that a
// reader of a file ending at `file_end` reads a directory from.
std::vector<EndRecord> end_records_in(FileRanges& file, std::string_view bytes,
                                      std::uint64_t offset, std::uint64_t file_end) {
    std::vector<EndRecord> records;
    for (std::size_t at = bytes.find(END_SIGNATURE); at != std::string_view::npos;
         at = bytes.find(END_SIGNATURE, at + 1)) {
        if (at + END_SIZE > bytes.size()) {
            break;
        }
        if (auto record = end_record_at(file, bytes, offset, at, file_end)) {
            records.push_back(*record);
        }
    }
    return records;
}

[[noreturn]] void refuse_ambiguous(const fs::path& path) {
    throw InstallerError(
        "压缩包中有不止一个中央目录结束记录指向中央目录，不同的解压工具会读出不同的"
        "内容：" +
        display_path(path) + "\n压缩包已损坏或被篡改。");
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

// A byte that libzip takes for plain ASCII in a name.
bool libzip_ascii_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte > 31 && byte < 128) || c == '\r' || c == '\n' || c == '\t';
}

// Whether libzip reads this record's extra fields as well formed, and gives
// meaning to none of them.
bool plain_extra(std::string_view extra) {
    constexpr std::uint16_t READ_BY_LIBZIP[] = {ZIP64_EXTRA, 0x7075, 0x6375, 0x9901};
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::uint16_t id = u16(extra, at);
        const std::size_t length = u16(extra, at + 2);
        if (extra.size() - at - 4 < length ||
            std::find(std::begin(READ_BY_LIBZIP), std::end(READ_BY_LIBZIP), id) !=
                std::end(READ_BY_LIBZIP)) {
            return false;
        }
        at += 4 + length;
    }
    return at == extra.size();
}

// Whether a directory record (read into `entry`, with its fixed part, extra
// field and the length of its comment) holds nothing that only libzip reads.
bool plain_record(const ZipDirectoryEntry& entry, std::string_view record, std::string_view extra,
                  std::size_t comment_length) {
    constexpr std::uint16_t ENCRYPTED = 0x0001;
    constexpr std::uint16_t STRONG_ENCRYPTION = 0x0040;
    const bool utf8 = (entry.flags & UTF8_FLAG) != 0;
    return (entry.flags & (ENCRYPTED | STRONG_ENCRYPTION)) == 0 &&
           (entry.method == 0 || entry.method == 8) && u32(record, 20) != 0xFFFFFFFF &&
           u32(record, 24) != 0xFFFFFFFF && u32(record, 42) != 0xFFFFFFFF && u16(record, 34) == 0 &&
           comment_length == 0 && entry.name.find('\0') == std::string::npos &&
           (!utf8 || libzip_reads_as_utf8(entry.name)) && plain_extra(extra);
}

std::optional<std::vector<ZipDirectoryEntry>> parse_entries(std::string_view bytes,
                                                            std::uint64_t count, bool& plain) {
    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size() / CENTRAL_SIZE)));
    std::size_t at = 0;
    plain = true;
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
        entry.made_by = u16(bytes, at + 4);
        entry.flags = u16(bytes, at + 8);
        entry.method = u16(bytes, at + 10);
        entry.crc32 = u32(bytes, at + 16);
        const std::uint32_t compressed32 = u32(bytes, at + 20);
        const std::uint32_t size32 = u32(bytes, at + 24);
        const std::uint32_t offset32 = u32(bytes, at + 42);
        entry.compressed_size = compressed32;
        entry.size = size32;
        entry.header_offset = offset32;
        entry.name = std::string(bytes.substr(at + CENTRAL_SIZE, name_length));
        const std::string_view extra = bytes.substr(at + CENTRAL_SIZE + name_length, extra_length);
        apply_zip64_extra(extra, size32, compressed32, offset32, entry);
        plain = plain && plain_record(entry, bytes.substr(at, CENTRAL_SIZE), extra, comment_length);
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
    ZipDirectoryEntry local = entry;
    local.flags = u16(*header, 6);
    if (((local.flags ^ entry.flags) & UTF8_FLAG) != 0 &&
        decoded_name(local) != decoded_name(entry)) {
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

std::optional<ZipDirectory> read_zip_directory(const fs::path& path) {
    FileRanges file(path);
    const std::uint64_t file_size = file.size();
    const std::uint64_t tail_length = std::min<std::uint64_t>(file_size, TAIL_SIZE);
    const std::uint64_t tail_offset = file_size - tail_length;
    const std::optional<std::string> tail = file.read(tail_offset, tail_length);
    if (!tail) {
        return std::nullopt;
    }
    const std::vector<EndRecord> records = end_records_in(file, *tail, tail_offset, file_size);
    std::uint64_t limit = 0;
    for (const EndRecord& record : records) {
        limit = std::max(limit, record.directory_end);
    }
    RecordChains chains(file, limit);
    std::optional<EndRecord> chosen;
    std::uint64_t entry_count = 0;
    for (const EndRecord& record : records) {
        if (const auto count = consistent_entries(chains, record)) {
            if (chosen) {
                refuse_ambiguous(path);
            }
            chosen = record;
            entry_count = *count;
        }
    }
    for (const EndRecord& record : records) {
        if ((!chosen || record.position != chosen->position) && points_at_directory(file, record)) {
            if (chosen) {
                refuse_ambiguous(path);
            }
            throw InstallerError("无法核对压缩包的中央目录：" + display_path(path) +
                                 "\n压缩包已损坏或被篡改。");
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    // The archive reader is shown the file up to the chosen end record, and
    // looks for end records in the 64 KiB before that end, which may reach
    // further back than the tail read here.
    const std::uint64_t view_end = chosen->position + END_SIZE;
    const std::uint64_t view_from = view_end - std::min<std::uint64_t>(view_end, TAIL_SIZE);
    // libzip also takes end records that point at no directory (an empty
    // archive), and weighs what it finds against the local headers: only a
    // view with no other end record's signature leaves it no other reading.
    const auto other_signature_in = [&](std::string_view bytes, std::uint64_t offset) {
        for (std::size_t at = bytes.find(END_SIGNATURE); at != std::string_view::npos;
             at = bytes.find(END_SIGNATURE, at + 1)) {
            if (offset + at >= view_from && offset + at < chosen->position) {
                return true;
            }
        }
        return false;
    };
    bool lone_end_record = !other_signature_in(*tail, tail_offset);
    if (view_from < tail_offset) {
        const std::uint64_t length = std::min(tail_offset + END_SIZE, file_size) - view_from;
        if (const auto before = file.read(view_from, length)) {
            for (const EndRecord& record : end_records_in(file, *before, view_from, view_end)) {
                if (record.position < tail_offset && points_at_directory(file, record)) {
                    refuse_ambiguous(path);
                }
            }
            lone_end_record = lone_end_record && !other_signature_in(*before, view_from);
        } else {
            lone_end_record = false;
        }
    }
    const std::optional<std::string> bytes = file.read(chosen->offset, chosen->size);
    bool plain = false;
    std::optional<std::vector<ZipDirectoryEntry>> entries =
        bytes ? parse_entries(*bytes, entry_count, plain) : std::nullopt;
    if (!entries) {
        // The file changed under the scan.
        throw InstallerError("无法核对压缩包的中央目录：" + display_path(path) +
                             "\n压缩包已损坏或被篡改。");
    }
    return ZipDirectory{chosen->offset, chosen->position, std::move(*entries),
                        plain && !chosen->zip64 && lone_end_record};
}

bool libzip_reads_as_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), libzip_ascii_byte);
}

bool libzip_reads_as_utf8(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (libzip_ascii_byte(name[i])) {
            continue;
        }
        const auto byte = static_cast<unsigned char>(name[i]);
        const std::size_t continuations = (byte & 0xE0) == 0xC0   ? 1
                                          : (byte & 0xF0) == 0xE0 ? 2
                                          : (byte & 0xF8) == 0xF0 ? 3
                                                                  : 0;
        if (continuations == 0 || i + continuations >= name.size()) {
            return false;
        }
        for (std::size_t j = 1; j <= continuations; ++j) {
            if ((static_cast<unsigned char>(name[i + j]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += continuations;
    }
    return true;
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
