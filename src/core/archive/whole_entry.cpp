#include "core/archive/whole_entry.h"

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

std::uint16_t u16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::FILE* open_for_reading(const fs::path& path) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

WholeEntryReader::WholeEntryReader(const fs::path& archive)
    : file_(open_for_reading(archive)), decompressor_(libdeflate_alloc_decompressor()) {
    if (file_ != nullptr) {
        // Reads go straight to the buffers they fill.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
}

WholeEntryReader::~WholeEntryReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (decompressor_ != nullptr) {
        libdeflate_free_decompressor(decompressor_);
    }
}

bool WholeEntryReader::read_at(std::uint64_t offset, char* data, std::size_t size) {
#if defined(_WIN32)
    if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(data, 1, size, file_) == size;
#else
    // One call per read, not a seek and a read: thousands of entries.
    const int descriptor = fileno(file_);
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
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

bool WholeEntryReader::read(const ZipDirectoryEntry& entry, std::vector<char>& out) {
    if (file_ == nullptr || decompressor_ == nullptr || (entry.flags & ENCRYPTED_FLAG) != 0 ||
        (entry.method != STORED && entry.method != DEFLATED) || entry.size > WHOLE_ENTRY_LIMIT ||
        entry.compressed_size > WHOLE_ENTRY_LIMIT ||
        (entry.method == STORED && entry.compressed_size != entry.size)) {
        return false;
    }
    unsigned char header[LOCAL_SIZE];
    if (!read_at(entry.header_offset, reinterpret_cast<char*>(header), LOCAL_SIZE) ||
        std::memcmp(header, "PK\x03\x04", 4) != 0) {
        return false;
    }
    const std::uint64_t data =
        entry.header_offset + LOCAL_SIZE + u16(header + 26) + u16(header + 28);
    const auto compressed = static_cast<std::size_t>(entry.compressed_size);
    const auto size = static_cast<std::size_t>(entry.size);
    out.resize(size);
    if (entry.method == STORED) {
        if (!read_at(data, out.data(), size)) {
            return false;
        }
    } else {
        stored_.resize(compressed);
        if (!read_at(data, stored_.data(), compressed)) {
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

}  // namespace twk
