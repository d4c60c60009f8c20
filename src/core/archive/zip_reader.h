#pragma once

#include "core/archive/name_encoding.h"
#include "core/archive/zip_layout.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

// Read access to a ZIP archive, entry by entry. Names come decoded: UTF-8
// when the entry says so (flag bit 11) or carries a valid Info-ZIP Unicode
// path field; the others all in the one encoding the archive's names show
// (name_encoding.h), code page 437 by its standard table when nothing else
// reads them. Every failure of the reader is a ZipError with the reader's own
// text.
namespace twk {

class ZipError : public std::runtime_error {
  public:
    explicit ZipError(const std::string& what, bool inconsistent = false)
        : std::runtime_error(what), inconsistent_(inconsistent) {}

    // Whether the reader found the archive inconsistent ("Zip archive
    // inconsistent"), which it says for many faults without naming the entry.
    bool inconsistent() const { return inconsistent_; }

  private:
    bool inconsistent_;
};

// What the central directory declares for an entry.
struct ZipEntrySizes {
    std::uint64_t size;             // uncompressed
    std::uint64_t compressed_size;  // as stored
};

// How an entry is compressed, and whether this reader can unpack it: stored
// and deflated always; bzip2, LZMA, xz and zstd only where libzip was built
// with them (not in the Windows build).
struct ZipEntryMethod {
    std::uint16_t id;  // the directory's method number
    bool supported;
};

class ZipEntryReader;

// The reader is shown the file only up to the one end record that the central
// directory read by hand chose (zip_layout.h), its comment cut off, so that it
// neither searches end records hidden in the comment nor takes another one;
// its entries are then checked against that directory. A file in which no end
// record points at a directory is opened as it is, for the reader's own error.
// A plain directory (ZipDirectory::plain) tells all that libzip would: libzip
// is then opened only when an entry is streamed, so that most archives, whose
// entries are read whole (whole_entry.h), are read without it.
class ZipArchive {
  public:
    explicit ZipArchive(const std::filesystem::path& path);
    // With the directory read_zip_directory gave for `path`.
    ZipArchive(const std::filesystem::path& path, std::optional<ZipDirectory> directory);
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    // Entries in the order of the central directory.
    std::uint64_t entry_count() const;
    const std::string& entry_name(std::uint64_t index) const;
    const std::vector<std::string>& entry_names() const { return names_; }

    // The encoding of the names the archive does not mark as UTF-8.
    NameEncoding name_encoding() const { return names_choice_.encoding; }
    // Every entry's name in the other encoding that reads all the unmarked
    // names as well, where there is one (marked names unchanged).
    std::optional<std::vector<std::string>> alternative_names() const;
    // The bytes of the entry's name in the central directory (NULs included,
    // which the reader's names may end at), decoded as entry_name decodes them.
    std::string stored_name(std::uint64_t index) const;
    ZipEntrySizes entry_sizes(std::uint64_t index) const;
    ZipEntryMethod entry_method(std::uint64_t index) const;

    // The entry's uncompressed bytes, checked against its CRC-32 at the end
    // and never more than the size the directory declares: an InstallerError
    // naming the entry as soon as more would come.
    ZipEntryReader open_entry(std::uint64_t index) const;

    // The central directory as stored, entry for entry the reader's.
    const ZipDirectory& directory() const { return directory_; }

  private:
    // libzip's reading, opened on first use.
    zip* reader() const;
    void open_reader(bool view) const;
    void check_against_directory() const;
    std::uint64_t libzip_entry_count() const;
    ZipEntrySizes libzip_entry_sizes(std::uint64_t index) const;
    std::string_view raw_name(std::uint64_t index) const;
    void read_names();
    [[noreturn]] void fail(const std::string& what) const;

    std::filesystem::path path_;
    ZipDirectory directory_;
    mutable std::mutex reader_mutex_;
    mutable zip* archive_ = nullptr;
    std::vector<std::string> names_;
    std::vector<bool> unmarked_;  // per entry: decoded in the archive's encoding
    NameEncodingChoice names_choice_;
};

class ZipEntryReader {
  public:
    ZipEntryReader(ZipEntryReader&& other) noexcept;
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(ZipEntryReader&&) = delete;
    ~ZipEntryReader();

    // Up to `size` bytes into `buffer`; 0 at the end of the entry.
    std::size_t read(char* buffer, std::size_t size);

  private:
    friend class ZipArchive;
    ZipEntryReader(zip_file* file, std::string name, std::string description,
                   std::uint64_t declared_size);

    zip_file* file_;
    std::string name_;
    std::string description_;
    std::uint64_t declared_size_;
    std::uint64_t produced_ = 0;
};

}  // namespace twk
