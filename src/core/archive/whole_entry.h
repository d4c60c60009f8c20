#pragma once

#include "core/archive/raw_inflate.h"
#include "core/archive/zip_layout.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct libdeflate_decompressor;

// Entries read straight from the archive, without libzip. Small ones whole:
// their stored bytes in one read, inflated in one call (libdeflate, about
// twice zlib's speed) and checked with a CRC-32 that uses the processor's
// carry-less multiply. Larger ones of a plain archive (zip_layout.h) streamed,
// inflated by zlib (raw_inflate.h). Neither ever fails, they decline: every entry they do not
// take goes through the archive reader as a stream, which also names what is
// wrong with an entry.
namespace twk {

// Entries up to this size, and their stored bytes up to this size, are read
// whole: two buffers of it a thread keep memory flat.
inline constexpr std::size_t WHOLE_ENTRY_LIMIT = 512u << 10;

class WholeEntryReader {
  public:
    explicit WholeEntryReader(const std::filesystem::path& archive);
    WholeEntryReader(const WholeEntryReader&) = delete;
    WholeEntryReader& operator=(const WholeEntryReader&) = delete;
    ~WholeEntryReader();

    // The entry's bytes in `out` when it is stored or deflated, unencrypted,
    // within the limit, and comes out as exactly the size and CRC-32 the
    // central directory declares; false (and `out` unspecified) otherwise.
    bool read(const ZipDirectoryEntry& entry, std::vector<char>& out);

  private:
    std::FILE* file_ = nullptr;
    libdeflate_decompressor* decompressor_ = nullptr;
    std::vector<char> stored_;
};

// One entry, stored or deflated and unencrypted, read in pieces.
class EntryStream {
  public:
    EntryStream(const std::filesystem::path& archive, const ZipDirectoryEntry& entry);
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;
    ~EntryStream();

    // Up to `size` bytes into `buffer`; 0 once the entry has ended as exactly
    // the size and CRC-32 its directory record declares. Nothing when the
    // entry cannot be read so, then and at every later call.
    std::optional<std::size_t> read(char* buffer, std::size_t size);

  private:
    std::optional<std::size_t> inflate_into(char* buffer, std::size_t size);
    bool refill();
    // The next `size` stored bytes.
    bool take_stored(char* data, std::size_t size);
    std::optional<std::size_t> decline();

    std::FILE* file_ = nullptr;
    const ZipDirectoryEntry& entry_;
    std::uint64_t next_ = 0;          // where the stored bytes go on
    std::uint64_t left_to_read_ = 0;  // of the stored bytes
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool declined_ = false;
    bool ended_ = false;                   // the deflate stream has ended
    std::optional<RawInflater> inflater_;  // for a deflated entry
    std::vector<char> input_;
};

}  // namespace twk
