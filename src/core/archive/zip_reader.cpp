#include "core/archive/zip_reader.h"

#include "core/text/utf8_path.h"

#include <zip.h>

#include <utility>

namespace twk {

namespace {

std::string error_text(zip_error_t* error) {
    return zip_error_strerror(error);
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) : path_(path) {
    zip_error_t error;
    zip_error_init(&error);
#if defined(_WIN32)
    zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &error);
#else
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
#endif
    if (source != nullptr) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive_ == nullptr) {
            zip_source_free(source);
        }
    }
    if (archive_ == nullptr) {
        const std::string text =
            "cannot open zip archive " + path_to_utf8(path) + ": " + error_text(&error);
        zip_error_fini(&error);
        throw ZipError(text);
    }
    zip_error_fini(&error);
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

void ZipArchive::fail(const std::string& what) const {
    throw ZipError(what + " in zip archive " + path_to_utf8(path_) + ": " +
                   error_text(zip_get_error(archive_)));
}

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0) {
        fail("cannot count the entries");
    }
    return static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
    // Strict: code page 437 unless the entry is marked UTF-8. libzip refuses
    // at opening an archive whose names are marked UTF-8 but are not.
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
    if (name == nullptr) {
        fail("cannot read the name of entry " + std::to_string(index));
    }
    return name;
}

ZipEntryReader ZipArchive::open_entry(std::uint64_t index) const {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    const std::string description = "entry " + entry_name(index);
    if (file == nullptr) {
        fail("cannot open " + description);
    }
    return ZipEntryReader(file, description + " in zip archive " + path_to_utf8(path_));
}

ZipEntryReader::ZipEntryReader(zip_file* file, std::string description)
    : file_(file), description_(std::move(description)) {}

ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), description_(std::move(other.description_)) {}

ZipEntryReader::~ZipEntryReader() {
    if (file_ != nullptr) {
        zip_fclose(file_);
    }
}

std::size_t ZipEntryReader::read(char* buffer, std::size_t size) {
    const zip_int64_t got = zip_fread(file_, buffer, size);
    if (got < 0) {
        throw ZipError("cannot read " + description_ + ": " +
                       error_text(zip_file_get_error(file_)));
    }
    return static_cast<std::size_t>(got);
}

}  // namespace twk
