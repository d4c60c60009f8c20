#include "core/files/install_record.h"

#include "core/files/file_bytes.h"
#include "core/files/file_hash.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

namespace twk {

namespace fs = std::filesystem;
using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

// Written into each record and compared on reading: a record with another number is reported as
// damaged.
constexpr int RECORD_FORMAT = 1;

[[noreturn]] void throw_damaged(const fs::path& file) {
    throw InstallerError("安装记录已损坏：" + display_path(file));
}

// A relative path that stays inside the folder it is read against.
bool is_inner_path(std::string_view path) {
    // A backslash or a colon could act as a separator or a drive prefix on Windows, so either one
    // rejects the path on all systems.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find(':') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // Running up to and including the size catches a trailing slash: "a/" yields "a" and then an
    // empty part, which is refused. "lib/../x" fails at its second part.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string relative_text(const fs::path& path, const fs::path& root) {
    std::string text = path_to_utf8(path.lexically_relative(root));
    // Gives records one separator, so that is_inner_path accepts on reading what was written:
    // lib\a.py becomes lib/a.py.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

InstallRecord record_folder(const fs::path& plugin_dir, std::string_view package_dir_name) {
    InstallRecord record;
    record.package_dir_name = std::string(package_dir_name);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(plugin_dir)) {
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            continue;
        }
        const std::string path = relative_text(entry.path(), plugin_dir);
        if (!fs::is_regular_file(status)) {
            record.other_entries.push_back(path);
            continue;
        }
        record.files.push_back({path, entry.file_size(), file_sha256_digest(entry.path())});
    }
    std::sort(record.files.begin(), record.files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    std::sort(record.other_entries.begin(), record.other_entries.end());
    return record;
}

std::string install_record_json(const InstallRecord& record) {
    // Written as the document's own dump would lay it out, one file at a
    // time: a document object of thousands of files would cost several
    // times the text it becomes.
    const auto quoted = [](const std::string& text) {
        return ordered(text).dump(-1, ' ', false, ordered::error_handler_t::replace);
    };
    std::string out;
    out.reserve(128 + record.files.size() * 160);
    out += "{\n \"format\": " + std::to_string(RECORD_FORMAT) + ",\n \"plugin_name\": ";
    out += quoted(record.package_dir_name);
    out += ",\n \"files\": ";
    if (record.files.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < record.files.size(); ++i) {
            const RecordedFile& file = record.files[i];
            out += "  {\n   \"path\": ";
            out += quoted(file.path);
            out += ",\n   \"size\": " + std::to_string(file.size) + ",\n   \"sha256\": ";
            out += '"' + text::Sha256::hex(file.sha256) + '"';
            out += i + 1 < record.files.size() ? "\n  },\n" : "\n  }\n";
        }
        out += " ]";
    }
    out += "\n}\n";
    return out;
}

void write_install_record(const fs::path& file, const InstallRecord& record) {
    platform::replace_file_contents(file, install_record_json(record));
}

InstallRecord read_install_record(const fs::path& file) {
    std::string text;
    try {
        text = read_file_bytes(file);
    } catch (const fs::filesystem_error&) {
        throw_damaged(file);
    }
    InstallRecord record;
    try {
        const json document = json::parse(text);
        if (document.at("format").get<int>() != RECORD_FORMAT) {
            throw_damaged(file);
        }
        record.package_dir_name = document.at("plugin_name").get<std::string>();
        for (const json& item : document.at("files")) {
            std::string path = item.at("path").get<std::string>();
            const std::uintmax_t size = item.at("size").get<std::uintmax_t>();
            const std::optional<text::Sha256::Digest> digest =
                text::Sha256::from_hex(item.at("sha256").get<std::string>());
            if (!is_inner_path(path) || !digest) {
                throw_damaged(file);
            }
            record.files.push_back({std::move(path), size, *digest});
        }
    } catch (const json::exception&) {
        throw_damaged(file);
    }
    std::sort(record.files.begin(), record.files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    return record;
}

}  // namespace twk
