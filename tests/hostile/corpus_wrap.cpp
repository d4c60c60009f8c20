#include "corpus_wrap.h"

#include "zip_builder.h"

#include <zip.h>

#include <memory>
#include <set>

namespace twk::test {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

ZipHandle open_archive(const fs::path& path, int flags, std::string& reason) {
    int code = 0;
    zip_t* archive = zip_open(path.string().c_str(), flags, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        reason = zip_error_strerror(&error);
        zip_error_fini(&error);
    }
    return ZipHandle(archive);
}

struct Entry {
    zip_uint64_t index;
    std::string name;         // as it must finally read, raw bytes
    std::string placeholder;  // same length, unique, ASCII; empty when not needed
    bool utf8 = false;
};

// Appends the entries to the archive at `path` (which must exist) and closes it.
// Returns the error text of libzip, empty on success.
std::string append_entries(const fs::path& path, zip_t* in, const std::vector<Entry>& entries) {
    std::string reason;
    ZipHandle out = open_archive(path, 0, reason);
    if (!out) {
        return reason;
    }
    for (const Entry& entry : entries) {
        zip_source_t* data = zip_source_zip(out.get(), in, entry.index, ZIP_FL_ENCRYPTED, 0, -1);
        if (data == nullptr) {
            return zip_strerror(out.get());
        }
        const std::string& stored = entry.placeholder.empty() ? entry.name : entry.placeholder;
        const zip_int64_t added = zip_file_add(out.get(), stored.c_str(), data,
                                               entry.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437);
        if (added < 0) {
            zip_source_free(data);
            return zip_strerror(out.get());
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(in, entry.index, 0, &system, &attributes) == 0) {
            zip_file_set_external_attributes(out.get(), static_cast<zip_uint64_t>(added), 0, system,
                                             attributes);
        }
    }
    zip_t* const closing = out.release();
    if (zip_close(closing) != 0) {
        reason = zip_strerror(closing);
        zip_discard(closing);
        return reason;
    }
    return {};
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

WrappedArchive wrap_into_plugin(const fs::path& source, const fs::path& destination) {
    WrappedArchive result;
    const ZipHandle in = open_archive(source, ZIP_RDONLY, result.reason);
    if (!in) {
        result.reason = "libzip cannot open it: " + result.reason;
        return result;
    }

    std::vector<Entry> entries;
    std::set<std::string> names;
    const zip_int64_t count = zip_get_num_entries(in.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(in.get(), index, ZIP_FL_ENC_RAW);
        const char* strict = zip_get_name(in.get(), index, ZIP_FL_ENC_STRICT);
        if (raw == nullptr || strict == nullptr) {
            result.skipped.push_back("entry " + std::to_string(i) + ": " + zip_strerror(in.get()));
            continue;
        }
        Entry entry{index, std::string("Tarnwick/") + raw, {}, false};
        // Same bytes, same meaning: marked UTF-8 only where the original was.
        entry.utf8 = std::string_view(raw) == strict && !is_ascii(raw);
        // libzip refuses duplicate names and unmarked names that read as UTF-8:
        // such entries are added under a unique ASCII name of the same length
        // and given their real name in the written bytes afterwards.
        if (!names.insert(entry.name).second || (!entry.utf8 && !is_ascii(raw))) {
            std::string tag = "~wrap" + std::to_string(i) + "~";
            entry.placeholder = std::string(entry.name.size(), 'q');
            entry.placeholder.replace(0, std::min(tag.size(), entry.name.size() - 1), tag, 0,
                                      std::min(tag.size(), entry.name.size() - 1));
            entry.placeholder.back() = entry.name.back() == '/' ? '/' : 'q';
        }
        entries.push_back(std::move(entry));
    }

    // Entries that libzip cannot copy raw (encrypted, inconsistent sizes,
    // damaged data) are found one by one and left out.
    std::vector<Entry> copyable;
    const fs::path probe = destination.string() + ".probe";
    for (const Entry& entry : entries) {
        write_zip(probe, {zip_file("probe")});
        const std::string error = append_entries(probe, in.get(), {entry});
        if (error.empty()) {
            copyable.push_back(entry);
        } else {
            result.skipped.push_back(entry.name + ": " + error);
        }
    }
    fs::remove(probe);

    write_zip(destination, plugin_files("Tarnwick"));
    const std::string error = append_entries(destination, in.get(), copyable);
    if (!error.empty()) {
        result.reason = "cannot write the plug-in archive: " + error;
        return result;
    }
    for (const Entry& entry : copyable) {
        if (!entry.placeholder.empty()) {
            patch_bytes(destination, entry.placeholder, entry.name);
        }
    }
    result.written = true;
    return result;
}

}  // namespace twk::test
