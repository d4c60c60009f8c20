// What stands where the installer expects a plain file, in the words of its
// messages.
#include "core/files/file_kind.h"

#include "core/files/paths.h"

#include <system_error>

namespace twk {

namespace fs = std::filesystem;

bool something_at(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

std::optional<std::string> special_kind_name(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "命名管道";
        case fs::file_type::character:
        case fs::file_type::block:
            return "设备文件";
        case fs::file_type::socket:
            return "套接字";
        case fs::file_type::unknown:
            return "特殊文件";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> plain_file_problem(const fs::path& path, std::string_view role) {
    // "init.py 是…" and "无法访问 init.py", but "插件压缩包是…".
    const bool latin = !role.empty() && static_cast<unsigned char>(role.front()) < 0x80;
    const std::string subject = std::string(role) + (latin ? " " : "");
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        return std::nullopt;
    }
    if (error) {
        // The system calls a link loop "too many levels of symbolic links".
        if (error == std::errc::too_many_symbolic_link_levels) {
            return subject + "是一个循环的链接，指不到任何文件：" + display_path(path);
        }
        return "无法访问" + std::string(latin ? " " : "") + std::string(role) + "（" +
               error.message() + "）：" + display_path(path);
    }
    if (fs::is_directory(status)) {
        return subject + "是一个文件夹，不是文件：" + display_path(path);
    }
    if (const auto kind = special_kind_name(status.type())) {
        return subject + "是" + *kind + "，不是普通文件：" + display_path(path);
    }
    return std::nullopt;
}

}  // namespace twk
