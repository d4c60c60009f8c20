#include "core/initpy/init_file.h"

#include "core/files/file_kind.h"
#include "core/files/paths.h"
#include "core/files/target_lock.h"
#include "core/initpy/init_text.h"
#include "core/initpy/python_literal.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"

#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

std::string too_large_text(const fs::path& path) {
    return "init.py 太大（超过 " + std::to_string(MAX_INIT_FILE_BYTES >> 20) +
           " MiB），安装器不读取它：" + display_path(path);
}

// A folder keeps the system's own error; what is no file at all, the engine's.
void refuse_unreadable(const fs::path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    if (const auto problem = plain_file_problem(path, "init.py")) {
        throw InstallerError(*problem);
    }
}

std::string read_all_bytes(const fs::path& path) {
    refuse_unreadable(path);
    std::string bytes = platform::read_regular_file(path, MAX_INIT_FILE_BYTES + 1);
    if (bytes.size() > MAX_INIT_FILE_BYTES) {
        throw InstallerError(too_large_text(path));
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

// Whether the block's name literals, written as repr() writes them, mean the
// name in the file as it will be stored: always in UTF-8; in a file kept in its
// declared encoding only when their bytes read back as the name under it.
bool name_reads_back(std::string_view text, std::string_view name, TextEncoding read_as) {
    if (read_as == TextEncoding::utf8 || !declares_non_utf8_coding(text)) {
        return true;
    }
    const std::optional<std::string> coding = declared_coding(text);
    return coding && reads_back_as_declared(python_string_literal(name), read_as, *coding);
}

// `text` with every copy of the name's block in its ascii() form: pure ASCII,
// which every encoding a Python file may declare holds.
std::string with_ascii_block(std::string_view text, std::string_view name) {
    const std::string plain = build_init_block(name);
    const std::string ascii = build_init_block(name, LiteralForm::ascii);
    const std::string_view from(plain.data(), plain.size() - 1);
    const std::string_view to(ascii.data(), ascii.size() - 1);
    std::string out;
    out.reserve(text.size() + to.size());
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos;
         hit = text.find(from, at)) {
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

DecodedText read_init_file(const fs::path& path) {
    return decode_init_bytes(read_all_bytes(path));
}

void check_init_file(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        return;
    }
    // Stopped here, before the backup would try to copy it: the same error
    // whichever operation meets it, and one that names no backup folder.
    refuse_unreadable(path);
    if (fs::file_size(path) > MAX_INIT_FILE_BYTES) {
        throw InstallerError(too_large_text(path));
    }
}

std::string read_text_best_effort(const fs::path& path) {
    return read_init_file(path).text;
}

void write_text_utf8(const fs::path& path, std::string_view text) {
    platform::replace_file_contents(path, text);
}

InitChange upsert_init_py(const fs::path& init_py, std::string_view package_dir_name) {
    if (!init_file_exists(init_py)) {
        hold_locked_window_for_tests();
        write_text_utf8(init_py, new_init_text(package_dir_name));
        return InitChange::created;
    }
    const DecodedText current = read_init_file(init_py);
    const bool replaced = has_block_of(current.text, package_dir_name);
    hold_locked_window_for_tests();
    std::string text = upsert_init_text(current.text, package_dir_name);
    if (!name_reads_back(text, package_dir_name, current.encoding)) {
        text = with_ascii_block(text, package_dir_name);
    }
    write_init_file(init_py, text, current.encoding);
    return replaced ? InitChange::block_replaced : InitChange::block_added;
}

InitChange remove_init_block(const fs::path& init_py, std::string_view package_dir_name) {
    if (!init_file_exists(init_py)) {
        return InitChange::absent;
    }
    const DecodedText current = read_init_file(init_py);
    hold_locked_window_for_tests();
    const TextEdit cleaned = cleanup_init_text(current.text, package_dir_name);
    if (!cleaned.changed) {
        return InitChange::unchanged;
    }
    write_init_file(init_py, cleaned.text, current.encoding);
    return cleaned.marked ? InitChange::block_removed : InitChange::legacy_block_removed;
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
