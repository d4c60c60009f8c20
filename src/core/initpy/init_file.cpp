#include "core/initpy/init_file.h"

#include "core/initpy/init_text.h"
#include "core/platform/platform.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

std::string read_all_bytes(const fs::path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int code = errno != 0 ? errno : EIO;
        throw fs::filesystem_error("cannot open file", path,
                                   std::error_code(code, std::generic_category()));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::io_error));
    }
    return bytes;
}

// Whether something is at the path; errors other than absence pass through.
bool init_file_exists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A parent that is a file means the script is absent, as a missing one does.
    if (error && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory) {
        throw fs::filesystem_error("cannot access file", path, error);
    }
    return fs::exists(status);
}

void write_init_file(const fs::path& path, std::string_view text, TextEncoding read_as) {
    platform::replace_file_contents(path, encode_init_text(text, read_as));
}

}  // namespace

DecodedText read_init_file(const fs::path& path) {
    return decode_init_bytes(read_all_bytes(path));
}

std::string read_text_best_effort(const fs::path& path) {
    return read_init_file(path).text;
}

void write_text_utf8(const fs::path& path, std::string_view text) {
    platform::replace_file_contents(path, text);
}

void upsert_init_py(const fs::path& init_py, std::string_view package_dir_name) {
    if (!init_file_exists(init_py)) {
        write_text_utf8(init_py, new_init_text(package_dir_name));
        return;
    }
    const DecodedText current = read_init_file(init_py);
    write_init_file(init_py, upsert_init_text(current.text, package_dir_name), current.encoding);
}

bool remove_init_block(const fs::path& init_py, std::string_view package_dir_name) {
    if (!init_file_exists(init_py)) {
        return false;
    }
    const DecodedText current = read_init_file(init_py);
    const TextEdit cleaned = cleanup_init_text(current.text, package_dir_name);
    if (!cleaned.changed) {
        return false;
    }
    write_init_file(init_py, cleaned.text, current.encoding);
    return true;
}

std::string infer_installed_plugin_name(const fs::path& nuke_dir, std::string_view fallback) {
    const fs::path init_py = nuke_dir / "init.py";
    if (init_file_exists(init_py)) {
        if (auto name = detect_plugin_dir_from_init_text(read_text_best_effort(init_py))) {
            return std::move(*name);
        }
    }
    return std::string(fallback);
}

}  // namespace twk
