#pragma once

#include "core/archive/zip_layout.h"

#include <cstdio>
#include <filesystem>
#include <vector>

struct libdeflate_decompressor;

// Small entries read whole: their stored bytes in one read, inflated in one
// call (libdeflate, about twice zlib's speed) and checked with a CRC-32 that
// uses the processor's carry-less multiply. Larger ones, and every entry this
// does not take, go through the archive reader as a stream, which also names
// what is wrong with an entry: this never fails, it declines.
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
    bool read_at(std::uint64_t offset, char* data, std::size_t size);

    std::FILE* file_ = nullptr;
    libdeflate_decompressor* decompressor_ = nullptr;
    std::vector<char> stored_;
};

}  // namespace twk
