/*
 * Lists a ZIP archive's entries and streams their contents, holding libzip's reading against a
 * central directory read by hand. Construction reads that directory and decodes the names. Where
 * the directory is plain, names, sizes and methods come straight from it, and libzip is opened at
 * the first open_entry; otherwise libzip is opened at once. Whenever it is opened, it must agree
 * with the directory on the entry count and sizes. When a directory was found, libzip sees the
 * file through callbacks that end it at the chosen end record. Contents come out through a
 * ZipEntryReader, which enforces the declared size.
 */
#include "core/archive/zip_reader.h"

#include "core/archive/libzip_functions.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

namespace twk {

namespace {

std::string error_text(zip_error_t* error) {
    return libzip().error_strerror(error);
}

// The file as the reader is shown it: up to the end of the chosen end record,
// whose comment length reads 0.
struct FileView {
    std::ifstream in;
    std::uint64_t length = 0;          // the view ends here
    std::uint64_t comment_length = 0;  // where the two bytes that read 0 start
    // Where libzip believes it is. It never exceeds length: opening sets 0, seek_view checks its
    // target and read_view clamps, so length - position cannot wrap around.
    std::uint64_t position = 0;
    // Where the stream itself stands. Opening and seeking change position alone; read_view moves
    // the stream when the two differ, so sequential reads need no seek.
    std::uint64_t stream_position = 0;
    int errors[2] = {0, 0};  // libzip's error code and the system's
};

// Keeps the codes until libzip asks for them with ZIP_SOURCE_ERROR, and returns the -1 that
// reports failure, so that callers can return the call directly.
zip_int64_t fail_view(FileView& view, int zip_error, int system_error = 0) {
    view.errors[0] = zip_error;
    view.errors[1] = system_error;
    return -1;
}

zip_int64_t read_view(FileView& view, char* data, std::uint64_t wanted) {
    const std::uint64_t length = std::min(wanted, view.length - view.position);
    if (length == 0) {
        return 0;
    }
    if (view.stream_position != view.position) {
        // A stream whose last read failed keeps its fail bit, and seekg does nothing while it is
        // set.
        view.in.clear();
        view.in.seekg(static_cast<std::streamoff>(view.position));
    }
    if (!view.in.read(data, static_cast<std::streamsize>(length))) {
        // After a failed read the stream's place is unknown. This value matches no position in the
        // view, so the next read has to seek first.
        view.stream_position = ~std::uint64_t{0};
        return fail_view(view, ZIP_ER_READ, EIO);
    }
    // The view cuts off the archive comment, so the end record must claim none. With the record at
    // 1000, bytes 1020 and 1021 read 0: a read of 22 bytes from 1000 clears data[20] and data[21],
    // one starting at 1021 clears data[0] alone. Checking each byte by itself covers reads that
    // split the pair.
    for (std::uint64_t at = view.comment_length; at < view.comment_length + 2; ++at) {
        if (at >= view.position && at < view.position + length) {
            data[at - view.position] = 0;
        }
    }
    view.position += length;
    view.stream_position = view.position;
    return static_cast<zip_int64_t>(length);
}

// Moves the logical position only; the stream follows at the next read. The end of the view is a
// valid target, where reads return 0. A target outside the view fails and leaves the position as
// it was.
zip_int64_t seek_view(FileView& view, const zip_source_args_seek_t& seek) {
    const std::int64_t base = seek.whence == SEEK_SET   ? 0
                              : seek.whence == SEEK_CUR ? static_cast<std::int64_t>(view.position)
                                                        : static_cast<std::int64_t>(view.length);
    const std::int64_t target = base + seek.offset;
    if (target < 0 || static_cast<std::uint64_t>(target) > view.length) {
        return fail_view(view, ZIP_ER_INVAL);
    }
    view.position = static_cast<std::uint64_t>(target);
    return 0;
}

// Serves libzip's requests on one FileView, passed as state. Here data and length change meaning
// with the command: a buffer to fill for read, stat and error, an argument structure for seek.
// Failures go through fail_view, except in the error request itself, which must not overwrite the
// codes it reports.
zip_int64_t view_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    FileView& view = *static_cast<FileView*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            view.position = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return read_view(view, static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) {
                return fail_view(view, ZIP_ER_INVAL);
            }
            auto* stat = static_cast<zip_stat_t*>(data);
            libzip().stat_init(stat);
            stat->size = view.length;
            // libzip believes only the fields flagged as valid, and the size of the view is all
            // that is claimed here.
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            if (length < sizeof view.errors) {
                return -1;
            }
            std::memcpy(data, view.errors, sizeof view.errors);
            return sizeof view.errors;
        case ZIP_SOURCE_FREE:
            // The source owns the view once view_source has released it, so this is where the file
            // gets closed.
            delete &view;
            return 0;
        case ZIP_SOURCE_SEEK:
            if (length < sizeof(zip_source_args_seek_t)) {
                return fail_view(view, ZIP_ER_INVAL);
            }
            return seek_view(view, *static_cast<const zip_source_args_seek_t*>(data));
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(view.position);
        case ZIP_SOURCE_SUPPORTS:
            // This mask promises open, read, close, stat, error, free, seek, tell and supports;
            // each of them needs its case above.
            return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default:
            return fail_view(view, ZIP_ER_OPNOTSUPP);
    }
}

// Returns null with error filled in when the file cannot be opened or libzip cannot create the
// source. In the second case the unique_ptr still owns the view and frees it.
zip_source_t* view_source(const std::filesystem::path& path, const ZipDirectory& directory,
                          zip_error_t* error) {
    auto view = std::make_unique<FileView>();
    view->in.open(path, std::ios::binary);
    if (!view->in) {
        libzip().error_set(error, ZIP_ER_OPEN, errno != 0 ? errno : ENOENT);
        return nullptr;
    }
    // An end record without its comment is 22 bytes long, and the comment length is its last two,
    // at offset 20.
    view->length = directory.end_record + 22;
    view->comment_length = directory.end_record + 20;
    zip_source_t* source = libzip().source_function_create(&view_callback, view.get(), error);
    if (source != nullptr) {
        view.release();  // freed by the source
    }
    return source;
}

[[noreturn]] void refuse_unverifiable(const std::filesystem::path& path) {
    throw InstallerError("无法核对压缩包的中央目录：" + display_path(path) +
                         "\n压缩包已损坏或被篡改。");
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path)
    : ZipArchive(path, read_zip_directory(path)) {}

// Without a directory, plain stays false and libzip opens the file itself, so that a file that is
// no ZIP archive is refused in libzip's words. Should libzip find entries there after all,
// check_against_directory refuses them, as the empty directory lists none.
ZipArchive::ZipArchive(const std::filesystem::path& path, std::optional<ZipDirectory> directory)
    : path_(path), directory_(directory ? std::move(*directory) : ZipDirectory{}) {
    if (!directory_.plain) {
        // Moving the directory out leaves the optional engaged, so has_value() still tells whether
        // one was found.
        open_reader(directory.has_value());
    }
    try {
        read_names();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the archive has
        // to be discarded here.
        if (archive_ != nullptr) {
            libzip().discard(archive_);
        }
        throw;
    }
}

// Opens libzip when an entry is first needed. The archive is still null here only for a plain
// directory, hence the view. The lock keeps two threads from both opening it; after a failed
// opening archive_ stays null, and the next call tries again.
zip* ZipArchive::reader() const {
    const std::lock_guard lock(reader_mutex_);
    if (archive_ == nullptr) {
        open_reader(true);
    }
    return archive_;
}

void ZipArchive::open_reader(bool view) const {
    zip_error_t error;
    libzip().error_init(&error);
    zip_source_t* source = view ? view_source(path_, directory_, &error)
                                : libzip().source_create(path_.c_str(), 0, -1, &error);
    if (source != nullptr) {
        archive_ = libzip().open_from_source(source, ZIP_RDONLY, &error);
        if (archive_ == nullptr) {
            // libzip takes over the source only when opening succeeds; after a failure it is still
            // ours to free.
            libzip().source_free(source);
        }
    }
    if (archive_ == nullptr) {
        // The message and the code must be taken before error_fini, which releases what the error
        // holds.
        const std::string text =
            "cannot open zip archive " + path_to_utf8(path_) + ": " + error_text(&error);
        const bool inconsistent = libzip().error_code_zip(&error) == ZIP_ER_INCONS;
        libzip().error_fini(&error);
        throw ZipError(text, inconsistent);
    }
    libzip().error_fini(&error);
    try {
        check_against_directory();
    } catch (...) {
        // Resetting archive_ keeps the destructor from discarding it a second time and lets
        // reader() start afresh.
        libzip().discard(std::exchange(archive_, nullptr));
        throw;
    }
}

// The reader must list what the directory read by hand holds: as many
// entries, each of the same sizes. (Names are not compared: the reader shows
// a NUL as a space or ends the name there, depending on its version, and
// takes a name from an Info-ZIP Unicode path field where there is one.)
void ZipArchive::check_against_directory() const {
    const std::vector<ZipDirectoryEntry>& entries = directory_.entries;
    // Asks libzip directly, since entry_count() and entry_sizes() answer from the directory when
    // it is plain and would compare it with itself. Equal counts also make the directory index
    // valid for every libzip index, which read_names relies on.
    if (libzip_entry_count() != entries.size()) {
        refuse_unverifiable(path_);
    }
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const ZipEntrySizes sizes = libzip_entry_sizes(i);
        if (sizes.size != entries[i].size || sizes.compressed_size != entries[i].compressed_size) {
            refuse_unverifiable(path_);
        }
    }
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) {
        libzip().discard(archive_);
    }
}

// Needs an open archive, whose last error supplies the text. A plain archive has none until
// reader() has run.
void ZipArchive::fail(const std::string& what) const {
    zip_error_t* error = libzip().get_error(archive_);
    throw ZipError(what + " in zip archive " + path_to_utf8(path_) + ": " + error_text(error),
                   libzip().error_code_zip(error) == ZIP_ER_INCONS);
}

std::uint64_t ZipArchive::entry_count() const {
    return directory_.plain ? directory_.entries.size() : libzip_entry_count();
}

std::uint64_t ZipArchive::libzip_entry_count() const {
    const zip_int64_t count = libzip().get_num_entries(archive_, 0);
    if (count < 0) {
        fail("cannot count the entries");
    }
    return static_cast<std::uint64_t>(count);
}

// Strict, libzip gives a name unchanged when it is UTF-8 (marked so, or from
// an Info-ZIP Unicode path field whose checksum matches the name) or plain
// ASCII; libzip refuses at opening a name marked UTF-8 that is not. Other
// names it converts from code page 437 with symbols for the control bytes
// (and for 0x7F only when another byte is not ASCII): those are the unmarked
// names, decoded here from the directory's bytes in the one encoding they
// all show.
void ZipArchive::read_names() {
    // Two passes are needed: the encoding is chosen from all unmarked names together, so none can
    // be decoded before the last has been collected.
    const std::uint64_t count = entry_count();
    // These views borrow from directory_ or from libzip's archive, both of which outlive this
    // call.
    std::vector<std::string_view> raw_names;
    raw_names.reserve(count);
    unmarked_.reserve(count);
    std::vector<UnmarkedName> unmarked;
    for (std::uint64_t i = 0; i < count; ++i) {
        bool decoded_here = false;
        if (directory_.plain) {
            const ZipDirectoryEntry& entry = directory_.entries[i];
            raw_names.emplace_back(entry.name);
            // Bit 11 marks a name as UTF-8. An unmarked "readme.txt" is kept as it is, while an
            // unmarked name with a byte 0x82 is decoded here.
            decoded_here = (entry.flags & 0x0800) == 0 && !libzip_reads_as_ascii(entry.name);
        } else {
            const char* raw = libzip().get_name(archive_, i, ZIP_FL_ENC_RAW);
            const char* strict =
                raw == nullptr ? nullptr : libzip().get_name(archive_, i, ZIP_FL_ENC_STRICT);
            if (strict == nullptr) {
                fail("cannot read the name of entry " + std::to_string(i));
            }
            raw_names.emplace_back(raw);
            // A difference means that libzip converted the name from code page 437, so it is an
            // unmarked one.
            decoded_here = std::string_view(raw) != std::string_view(strict);
        }
        unmarked_.push_back(decoded_here);
        if (decoded_here) {
            const ZipDirectoryEntry& entry = directory_.entries[i];
            // The upper byte is the host system: 0x0314 gives 3.
            unmarked.push_back({entry.name, static_cast<std::uint8_t>(entry.made_by >> 8)});
        }
    }
    names_choice_ = choose_name_encoding(unmarked);
    names_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        names_.push_back(unmarked_[i] ? decode_unmarked_name(raw_names[i], names_choice_.encoding)
                                      : std::string(raw_names[i]));
    }
}

// The view borrows from the directory or from libzip and must not outlive the archive.
std::string_view ZipArchive::raw_name(std::uint64_t index) const {
    if (directory_.plain) {
        return directory_.entries.at(index).name;
    }
    const char* raw = libzip().get_name(archive_, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
        fail("cannot read the name of entry " + std::to_string(index));
    }
    return raw;
}

const std::string& ZipArchive::entry_name(std::uint64_t index) const {
    return names_.at(index);
}

// Decodes the unmarked names again in the second possible encoding and keeps the others, in the
// same order as entry_name. Nothing when the choice left no alternative.
std::optional<std::vector<std::string>> ZipArchive::alternative_names() const {
    if (!names_choice_.alternative) {
        return std::nullopt;
    }
    std::vector<std::string> names = names_;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (unmarked_[i]) {
            names[i] = decode_unmarked_name(raw_name(i), *names_choice_.alternative);
        }
    }
    return names;
}

// The name as the central directory has it, even where libzip took entry_name from a Unicode path
// field. If the directory says "a.txt" and the field "ä.txt", this gives "a.txt". A name that is
// neither marked, ASCII nor decoded here falls back to entry_name.
std::string ZipArchive::stored_name(std::uint64_t index) const {
    const ZipDirectoryEntry& entry = directory_.entries.at(index);
    if ((entry.flags & 0x0800) != 0) {
        return entry.name;
    }
    const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Else the name comes from a Unicode path field.
    return unmarked_.at(index) || ascii ? decode_unmarked_name(entry.name, names_choice_.encoding)
                                        : names_[index];
}

ZipEntrySizes ZipArchive::entry_sizes(std::uint64_t index) const {
    if (directory_.plain) {
        const ZipDirectoryEntry& entry = directory_.entries.at(index);
        return {entry.size, entry.compressed_size};
    }
    return libzip_entry_sizes(index);
}

ZipEntrySizes ZipArchive::libzip_entry_sizes(std::uint64_t index) const {
    zip_stat_t stat;
    libzip().stat_init(&stat);
    if (libzip().stat_index(archive_, index, 0, &stat) != 0) {
        fail("cannot read entry " + std::to_string(index));
    }
    // A successful stat may still leave fields unset, so the flags are checked before the values
    // are used.
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        fail("no sizes for entry " + std::to_string(index));
    }
    return {stat.size, stat.comp_size};
}

ZipEntryMethod ZipArchive::entry_method(std::uint64_t index) const {
    if (directory_.plain) {
        // Stored or deflated, which libzip always reads.
        return {directory_.entries.at(index).method, true};
    }
    zip_stat_t stat;
    libzip().stat_init(&stat);
    if (libzip().stat_index(archive_, index, 0, &stat) != 0) {
        fail("cannot read entry " + std::to_string(index));
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0) {
        fail("no compression method for entry " + std::to_string(index));
    }
    // The 0 asks about decompression. An unsupported method is reported to the caller, not thrown.
    return {stat.comp_method, libzip().compression_method_supported(stat.comp_method, 0) != 0};
}

ZipEntryReader ZipArchive::open_entry(std::uint64_t index) const {
    // Has to come first: for a plain archive this opens libzip, and both fopen_index and fail need
    // it.
    zip* archive = reader();
    const std::uint64_t declared_size = entry_sizes(index).size;
    zip_file_t* file = libzip().fopen_index(archive, index, 0);
    std::string name = entry_name(index);
    const std::string description = "entry " + name;
    if (file == nullptr) {
        fail("cannot open " + description);
    }
    return ZipEntryReader(file, std::move(name),
                          description + " in zip archive " + path_to_utf8(path_), declared_size);
}

ZipEntryReader::ZipEntryReader(zip_file* file, std::string name, std::string description,
                               std::uint64_t declared_size)
    : file_(file),
      name_(std::move(name)),
      description_(std::move(description)),
      declared_size_(declared_size) {}

// The source gives up its handle so that only one object closes it. The count of bytes produced
// moves along, so the size limit holds across the move.
ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      description_(std::move(other.description_)),
      declared_size_(other.declared_size_),
      produced_(other.produced_) {}

ZipEntryReader::~ZipEntryReader() {
    if (file_ != nullptr) {
        libzip().fclose(file_);
    }
}

// Returns the number of bytes placed in buffer, possibly fewer than size, and 0 at the entry's
// end.
std::size_t ZipEntryReader::read(char* buffer, std::size_t size) {
    // Up to the declared size, then one byte more to see whether the entry
    // ends there: a zip bomb declares little and inflates to gigabytes, and
    // nothing past the declared size may reach the disk.
    const std::uint64_t allowed = declared_size_ - produced_;
    // With 10 bytes declared and a buffer of 8, full reads ask for 8, then 2, then 1. The last
    // should return 0; a byte there makes 11 and is refused below.
    const auto wanted = static_cast<std::size_t>(
        allowed == 0 ? std::uint64_t{1} : std::min<std::uint64_t>(size, allowed));
    // Must precede fread: once the declared size is reached, wanted is 1 even for an empty buffer.
    if (size == 0) {
        return 0;
    }
    const zip_int64_t got = libzip().fread(file_, buffer, wanted);
    if (got < 0) {
        throw ZipError("cannot read " + description_ + ": " +
                       error_text(libzip().file_get_error(file_)));
    }
    produced_ += static_cast<std::uint64_t>(got);
    // Throwing before the count is returned keeps the surplus byte from the caller. As long as
    // this does not throw, produced_ stays within declared_size_, and the subtraction above cannot
    // wrap.
    if (produced_ > declared_size_) {
        throw InstallerError("压缩包条目“" + text::visible_text(name_) +
                             "”解压出的数据超过了中央目录登记的 " + std::to_string(declared_size_) +
                             " 字节，已停止解压。\n压缩包已损坏或被篡改。");
    }
    return static_cast<std::size_t>(got);
}

}  // namespace twk
