#include "core/archive/zip_reader.h"

#include "core/archive/libzip_functions.h"
#include "core/installer_error.h"
#include "core/text/code_page_437.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace twk {

namespace {

std::string error_text(zip_error_t* error) {
    return libzip().error_strerror(error);
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) : path_(path) {
    zip_error_t error;
    libzip().error_init(&error);
    zip_source_t* source = libzip().source_create(path.c_str(), 0, -1, &error);
    if (source != nullptr) {
        archive_ = libzip().open_from_source(source, ZIP_RDONLY, &error);
        if (archive_ == nullptr) {
            libzip().source_free(source);
        }
    }
    if (archive_ == nullptr) {
        const std::string text =
            "cannot open zip archive " + path_to_utf8(path) + ": " + error_text(&error);
        const bool inconsistent = libzip().error_code_zip(&error) == ZIP_ER_INCONS;
        libzip().error_fini(&error);
        throw ZipError(text, inconsistent);
    }
    libzip().error_fini(&error);
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) {
        libzip().discard(archive_);
    }
}

void ZipArchive::fail(const std::string& what) const {
    zip_error_t* error = libzip().get_error(archive_);
    throw ZipError(what + " in zip archive " + path_to_utf8(path_) + ": " + error_text(error),
                   libzip().error_code_zip(error) == ZIP_ER_INCONS);
}

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t count = libzip().get_num_entries(archive_, 0);
    if (count < 0) {
        fail("cannot count the entries");
    }
    return static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
    // Strict, libzip gives a name unchanged when it is UTF-8 (marked so, or
    // from an Info-ZIP Unicode path field) or plain ASCII; libzip refuses at
    // opening a name marked UTF-8 that is not. Other names it converts from
    // code page 437 with symbols for the control bytes (and for 0x7F only
    // when another byte is not ASCII), so those are converted here from the
    // raw bytes by the standard table instead.
    const char* raw = libzip().get_name(archive_, index, ZIP_FL_ENC_RAW);
    const char* strict =
        raw == nullptr ? nullptr : libzip().get_name(archive_, index, ZIP_FL_ENC_STRICT);
    if (strict == nullptr) {
        fail("cannot read the name of entry " + std::to_string(index));
    }
    if (std::string_view(raw) == std::string_view(strict)) {
        return raw;
    }
    return text::code_page_437_to_utf8(raw);
}

ZipEntrySizes ZipArchive::entry_sizes(std::uint64_t index) const {
    zip_stat_t stat;
    libzip().stat_init(&stat);
    if (libzip().stat_index(archive_, index, 0, &stat) != 0) {
        fail("cannot read entry " + std::to_string(index));
    }
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        fail("no sizes for entry " + std::to_string(index));
    }
    return {stat.size, stat.comp_size};
}

ZipEntryMethod ZipArchive::entry_method(std::uint64_t index) const {
    zip_stat_t stat;
    libzip().stat_init(&stat);
    if (libzip().stat_index(archive_, index, 0, &stat) != 0) {
        fail("cannot read entry " + std::to_string(index));
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0) {
        fail("no compression method for entry " + std::to_string(index));
    }
    return {stat.comp_method, libzip().compression_method_supported(stat.comp_method, 0) != 0};
}

ZipEntryReader ZipArchive::open_entry(std::uint64_t index) const {
    const std::uint64_t declared_size = entry_sizes(index).size;
    zip_file_t* file = libzip().fopen_index(archive_, index, 0);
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

std::size_t ZipEntryReader::read(char* buffer, std::size_t size) {
    // Up to the declared size, then one byte more to see whether the entry
    // ends there: a zip bomb declares little and inflates to gigabytes, and
    // nothing past the declared size may reach the disk.
    const std::uint64_t allowed = declared_size_ - produced_;
    const auto wanted = static_cast<std::size_t>(
        allowed == 0 ? std::uint64_t{1} : std::min<std::uint64_t>(size, allowed));
    if (size == 0) {
        return 0;
    }
    const zip_int64_t got = libzip().fread(file_, buffer, wanted);
    if (got < 0) {
        throw ZipError("cannot read " + description_ + ": " +
                       error_text(libzip().file_get_error(file_)));
    }
    produced_ += static_cast<std::uint64_t>(got);
    if (produced_ > declared_size_) {
        throw InstallerError("压缩包条目“" + text::visible_text(name_) +
                             "”解压出的数据超过了中央目录登记的 " + std::to_string(declared_size_) +
                             " 字节，已停止解压。\n压缩包已损坏或被篡改。");
    }
    return static_cast<std::size_t>(got);
}

}  // namespace twk
