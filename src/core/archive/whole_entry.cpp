/*
 * Reads single ZIP entries by their directory records, in two ways that share open_for_reading,
 * read_at and takes. WholeEntryReader keeps one file, decompressor and input buffer for many
 * entries and hands out an entry only after its CRC-32 matches. EntryStream serves one entry in
 * pieces, so its caller holds bytes before they are verified: only the final read of 0 confirms
 * size and checksum. Both report trouble as false or nothing, without saying what was wrong.
 */
#include "core/archive/whole_entry.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>

#if defined(_WIN32)
#include <cwchar>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
constexpr std::uint16_t ENCRYPTED_FLAG = 0x0001;

// ZIP numbers are little-endian: the bytes 05 01 give 5 + 256 = 261.
std::uint16_t u16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Compressed bytes are read this much at a time for streaming.
constexpr std::size_t STREAM_INPUT_SIZE = 64 * 1024;

std::FILE* open_for_reading(const fs::path& path) {
    std::FILE* file =
#if defined(_WIN32)
        _wfopen(path.c_str(), L"rb");
#else
        std::fopen(path.c_str(), "rb");
#endif
    if (file != nullptr) {
        // Reads go straight to the buffers they fill.
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    return file;
}

// `size` bytes from `offset` on, all of them or false.
bool read_at(std::FILE* file, std::uint64_t offset, char* data, std::size_t size) {
#if defined(_WIN32)
    // The 64-bit seek reaches offsets past 2 GiB, where a long on Windows ends.
    if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(data, 1, size, file) == size;
#else
    // One call per read, not a seek and a read: thousands of entries.
    const int descriptor = fileno(file);
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // 0 is the end of the file: a range that is not all there fails, though part of data may
        // be filled.
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
#endif
}

// Stored bytes are the entry itself, so two sizes that differ leave no telling which is right;
// such an entry is declined.
bool takes(const ZipDirectoryEntry& entry) {
    return (entry.flags & ENCRYPTED_FLAG) == 0 &&
           (entry.method == DEFLATED ||
            (entry.method == STORED && entry.compressed_size == entry.size));
}

}  // namespace

WholeEntryReader::WholeEntryReader(const fs::path& archive)
    : file_(open_for_reading(archive)), decompressor_(libdeflate_alloc_decompressor()) {}

WholeEntryReader::~WholeEntryReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (decompressor_ != nullptr) {
        libdeflate_free_decompressor(decompressor_);
    }
}

bool WholeEntryReader::read(const ZipDirectoryEntry& entry, std::vector<char>& out) {
    // The limits come before the casts and resizes below: both sizes then fit std::size_t, and
    // neither buffer is asked to hold more than 512 KiB.
    if (file_ == nullptr || decompressor_ == nullptr || !takes(entry) ||
        entry.size > WHOLE_ENTRY_LIMIT || entry.compressed_size > WHOLE_ENTRY_LIMIT) {
        return false;
    }
    unsigned char header[LOCAL_SIZE];
    if (!read_at(file_, entry.header_offset, reinterpret_cast<char*>(header), LOCAL_SIZE) ||
        std::memcmp(header, "PK\x03\x04", 4) != 0) {
        return false;
    }
    // The name and extra lengths come from the local header, as its extra field may be longer or
    // shorter than the directory's. A header at 100 with a 5-byte name and 4 extra bytes puts the
    // data at 100 + 30 + 5 + 4 = 139.
    const std::uint64_t data =
        entry.header_offset + LOCAL_SIZE + u16(header + 26) + u16(header + 28);
    const auto compressed = static_cast<std::size_t>(entry.compressed_size);
    const auto size = static_cast<std::size_t>(entry.size);
    out.resize(size);
    if (entry.method == STORED) {
        if (!read_at(file_, data, out.data(), size)) {
            return false;
        }
    } else {
        // The buffer is a member so that its memory is reused from entry to entry; one reader
        // therefore serves one thread at a time.
        stored_.resize(compressed);
        if (!read_at(file_, data, stored_.data(), compressed)) {
            return false;
        }
        // Exactly the declared size, the stream ending there: anything else
        // is for the reader to name.
        if (libdeflate_deflate_decompress(decompressor_, stored_.data(), compressed, out.data(),
                                          size, nullptr) != LIBDEFLATE_SUCCESS) {
            return false;
        }
    }
    return libdeflate_crc32(0, out.data(), size) == entry.crc32;
}

// entry_ is a reference, so the directory record must outlive the stream. Nothing is thrown for an
// entry that cannot be taken: declined_ is set and the first read says so.
EntryStream::EntryStream(const fs::path& archive, const ZipDirectoryEntry& entry)
    : file_(open_for_reading(archive)), entry_(entry), left_to_read_(entry.compressed_size) {
    unsigned char header[LOCAL_SIZE];
    if (file_ == nullptr || !takes(entry) ||
        !read_at(file_, entry.header_offset, reinterpret_cast<char*>(header), LOCAL_SIZE) ||
        std::memcmp(header, "PK\x03\x04", 4) != 0) {
        declined_ = true;
        return;
    }
    next_ = entry.header_offset + LOCAL_SIZE + u16(header + 26) + u16(header + 28);
    if (entry.method == DEFLATED) {
        inflater_.emplace();
        if (!inflater_->ready()) {
            declined_ = true;
            return;
        }
        input_.resize(STREAM_INPUT_SIZE);
    }
}

EntryStream::~EntryStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// Sets the flag that read tests first, which makes a refusal final.
std::optional<std::size_t> EntryStream::decline() {
    declined_ = true;
    return std::nullopt;
}

std::optional<std::size_t> EntryStream::read(char* buffer, std::size_t size) {
    if (declined_) {
        return std::nullopt;
    }
    std::size_t got = 0;
    if (inflater_) {
        const std::optional<std::size_t> inflated = inflate_into(buffer, size);
        if (!inflated) {
            return decline();
        }
        got = *inflated;
    } else {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_to_read_));
        if (!take_stored(buffer, got)) {
            return decline();
        }
    }
    // The checksum runs on over the pieces in the order they are handed out, so each byte must
    // pass here exactly once.
    crc_ = libdeflate_crc32(crc_, buffer, got);
    produced_ += got;
    // For a stored entry got is also 0 when the caller asks for 0 bytes, which is not the end and
    // must not be checked as one.
    if (got == 0 && size > 0) {
        const bool ended = inflater_ ? ended_ : left_to_read_ == 0;
        if (!ended || produced_ != entry_.size || crc_ != entry_.crc32) {
            return decline();
        }
    }
    return got;
}

// Never past the declared size: once it is reached, the stream must end
// without a byte more.
std::optional<std::size_t> EntryStream::inflate_into(char* buffer, std::size_t size) {
    // Cannot wrap, since no call produces more than the room left. With 10 bytes declared and a
    // buffer of 8, the calls give 8 and 2 at most, and the next one probes with room 0.
    const std::uint64_t room = entry_.size - produced_;
    char probe = 0;
    const bool probing = room == 0;
    char* const out = probing ? &probe : buffer;
    const auto out_size =
        probing ? std::size_t{1} : static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
    std::size_t produced = 0;
    // Inflating can use up input without giving output. Returning 0 then would look like the end
    // to read, so the loop goes on until a byte comes out or the stream ends.
    while (!ended_ && produced == 0) {
        if (inflater_->needs_input() && !refill()) {
            return std::nullopt;  // the stored bytes end before the stream
        }
        switch (inflater_->inflate(out, out_size, produced)) {
            case RawInflater::Step::ended:
                ended_ = true;
                break;
            case RawInflater::Step::going:
                break;
            case RawInflater::Step::failed:
                return std::nullopt;
        }
    }
    if (probing) {
        // A byte in the probe means the stream is longer than declared.
        return produced == 0 ? std::optional<std::size_t>(0) : std::nullopt;
    }
    return produced;
}

// Called only when the inflater has used up its input, because it reads from input_ in place and
// new bytes overwrite the old. Fails when no stored bytes are left.
bool EntryStream::refill() {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), left_to_read_));
    if (wanted == 0 || !take_stored(input_.data(), wanted)) {
        return false;
    }
    inflater_->give(input_.data(), wanted);
    return true;
}

// The caller keeps size within left_to_read_, or the subtraction would wrap. The position moves
// only after a full read.
bool EntryStream::take_stored(char* data, std::size_t size) {
    if (size > 0 && !read_at(file_, next_, data, size)) {
        return false;
    }
    next_ += size;
    left_to_read_ -= size;
    return true;
}

}  // namespace twk
