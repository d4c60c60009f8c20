/*
 * Builds zip archives for tests from a list of item descriptions and edits finished archives byte
 * by byte. The small makers only fill in ZipItem values; write_zip turns them into libzip entries,
 * and libzip writes the file out in the final zip_close. The two patch functions work on a closed
 * archive, so they come after write_zip: they read the whole file, change bytes without moving
 * others and write it back.
 */
#include "zip_builder.h"

#include "test_support.h"

#include <zip.h>

#include <deque>
#include <stdexcept>

namespace twk::test {

namespace fs = std::filesystem;

ZipItem zip_file(std::string name, std::string data) {
    ZipItem item;
    item.name = std::move(name);
    item.data = std::move(data);
    return item;
}

ZipItem zip_folder(std::string name) {
    ZipItem item;
    // The name is kept as given: write_zip makes a directory entry only when it ends in '/', and
    // otherwise stores an empty file entry under that name.
    item.name = std::move(name);
    item.data.clear();
    item.kind = ZipItem::Kind::folder;
    return item;
}

std::vector<ZipItem> plugin_files(const std::string& folder) {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    return {zip_file(prefix + "__init__.py", "# package\n"),
            zip_file(prefix + "init.py", "print('init')\n"),
            zip_file(prefix + "menu.py", "print('menu')\n")};
}

namespace {

// Opens by the wide name on Windows, where a narrow name would go through
// the ANSI code page and lose non-Latin folders.
zip_t* open_for_writing(const fs::path& path) {
#if defined(_WIN32)
    zip_error_t source_error;
    zip_error_init(&source_error);
    zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &source_error);
    zip_error_fini(&source_error);
    if (source == nullptr) {
        return nullptr;
    }
    zip_error_t open_error;
    zip_error_init(&open_error);
    zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &open_error);
    zip_error_fini(&open_error);
    if (archive == nullptr) {
        // The archive takes over the source only when opening succeeds, so after a failed open it
        // has to be freed here.
        zip_source_free(source);
    }
    return archive;
#else
    int error = 0;
    return zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
#endif
}

}  // namespace

void write_zip(const fs::path& path, const std::vector<ZipItem>& items) {
    zip_t* archive = open_for_writing(path);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed for " + path.string());
    }
    const auto fail = [&](const std::string& what) {
        // The message belongs to the archive, so it must be copied into text before zip_discard
        // frees both.
        const std::string text = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(text);
    };
    std::deque<std::string> storage;  // buffers must live until zip_close
    for (const ZipItem& item : items) {
        zip_flags_t flags = ZIP_FL_ENC_GUESS;
        if (item.encoding == ZipItem::NameEncoding::utf8) {
            flags = ZIP_FL_ENC_UTF_8;
        } else if (item.encoding == ZipItem::NameEncoding::cp437) {
            flags = ZIP_FL_ENC_CP437;
        }
        // A deque does not move its elements when it grows at the end. A vector would, and short
        // strings keep their bytes inside the object, so earlier data() pointers would dangle.
        const std::string& data = storage.emplace_back(item.data);
        // The final 0 tells libzip not to free the buffer, which storage owns.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (source == nullptr) {
            fail("zip_source_buffer");
        }
        const zip_int64_t index = item.kind == ZipItem::Kind::folder && item.name.back() == '/'
                                      ? zip_dir_add(archive, item.name.c_str(), flags)
                                      : zip_file_add(archive, item.name.c_str(), source, flags);
        if (index < 0) {
            zip_source_free(source);
            fail("cannot add " + item.name);
        }
        if (item.kind == ZipItem::Kind::folder && item.name.back() == '/') {
            // zip_dir_add takes no source, so the one made above still has to be freed; after a
            // successful zip_file_add the archive owns it.
            zip_source_free(source);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, at, item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     0) != 0) {
            fail("compression of " + item.name);
        }
        // The Unix mode sits in the upper 16 bits of the external attributes, hence the shift. The
        // link type is part of that mode and is what marks the entry as a symlink.
        if (item.kind == ZipItem::Kind::symlink &&
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0120777u) << 16) !=
                0) {
            fail("attributes of " + item.name);
        }
        if (item.mtime != 0 &&
            zip_file_set_mtime(archive, at, static_cast<time_t>(item.mtime), 0) != 0) {
            fail("time of " + item.name);
        }
        if (item.encryption != 0 &&
            zip_file_set_encryption(archive, at, item.encryption, "secret") != 0) {
            fail("encryption of " + item.name);
        }
    }
    // A failed zip_close leaves the archive open, so fail can still read its error and discard it.
    if (zip_close(archive) != 0) {
        fail("zip_close");
    }
}

void patch_bytes(const fs::path& path, std::string_view from, std::string_view to) {
    // Sizes and offsets recorded in the archive stay right only if no byte moves.
    if (from.size() != to.size()) {
        throw std::invalid_argument("patch_bytes needs texts of equal length");
    }
    std::string bytes = read_bytes(path);
    std::size_t count = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
        bytes.replace(at, from.size(), to);
        // Steps past the new text, which keeps the loop finite even when both texts are the same.
        at += to.size();
        ++count;
    }
    if (count == 0) {
        throw std::runtime_error("patch_bytes: nothing to patch in " + path.string());
    }
    write_bytes(path, bytes);
}

void set_utf8_flag_on_all_entries(const fs::path& path) {
    std::string bytes = read_bytes(path);
    // Local header: flags at offset 6; central header: flags at offset 8.
    for (const auto& [signature, offset] :
         {std::pair<std::string_view, std::size_t>{"PK\x03\x04", 6}, {"PK\x01\x02", 8}}) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 4)) {
            // The flags are two bytes, low byte first, so bit 11 is bit 3 of the second one: 11 -
            // 8 = 3 and 1 << 3 = 0x08. In a local header that byte is at + 6 + 1.
            bytes[at + offset + 1] = static_cast<char>(bytes[at + offset + 1] | 0x08);
        }
    }
    write_bytes(path, bytes);
}

}  // namespace twk::test
