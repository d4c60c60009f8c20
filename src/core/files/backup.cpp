// The time-stamped backup made before every install and uninstall.
#include "core/files/backup.h"

#include "core/files/file_error.h"
#include "core/files/file_kind.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/files/tree_copy.h"
#include "core/platform/platform.h"
#include "core/text/utf8_path.h"

#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

// init.py.bak, or when an operation earlier in the same second saved one
// there, the first free name of init.py.1.bak, init.py.2.bak, ...: the first
// copy of the second is the state before both operations and must not be lost.
fs::path free_init_backup_name(const fs::path& backup_dir) {
    fs::path candidate = backup_dir / "init.py.bak";
    for (int n = 1; fs::exists(fs::symlink_status(candidate)); ++n) {
        candidate = backup_dir / ("init.py." + std::to_string(n) + ".bak");
    }
    return candidate;
}

bool is_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

// The plug-in folder's copy, refusing in the engine's words what the system
// would only call "File exists" or "Not a directory".
std::vector<fs::path> back_up_plugin(const fs::path& plugin_dir, const fs::path& copy,
                                     std::string_view name) {
    if (!is_folder_name(name)) {
        // "", "." or "..": the target folder or its parent, which hold the
        // backup folder itself; their copy would already exist there.
        throw ExplainedFileError(
            "插件目录名“" + display_name(name) +
                "”不是文件夹名，安装器不会备份或删除目标文件夹或其上级文件夹（" +
                std::make_error_code(std::errc::file_exists).message() + "）：" +
                display_path(plugin_dir),
            plugin_dir, std::make_error_code(std::errc::file_exists));
    }
    if (fs::exists(fs::symlink_status(copy))) {
        throw ExplainedFileError("本秒的备份文件夹里已有插件目录“" + display_name(name) +
                                     "”的副本：同一秒内刚有过一次安装或卸载，请过一秒再试（" +
                                     std::make_error_code(std::errc::file_exists).message() +
                                     "）：" + display_path(copy),
                                 copy, std::make_error_code(std::errc::file_exists));
    }
    const fs::file_status status = fs::symlink_status(plugin_dir);
    if (!fs::is_directory(status) && !platform::is_link(plugin_dir)) {
        const std::string kind = special_kind_name(status.type()).value_or("文件");
        throw ExplainedFileError("插件目录的位置上是一个" + kind +
                                     "，不是文件夹，安装器不会动它：" + display_path(plugin_dir),
                                 plugin_dir, std::make_error_code(std::errc::not_a_directory));
    }
    return copy_tree_keeping_links(plugin_dir, copy);
}

}  // namespace

Backup make_backup(const fs::path& nuke_dir, std::string_view package_dir_name) {
    const fs::path plugin_dir = plugin_dir_path(nuke_dir, package_dir_name);
    const fs::path backup_dir = nuke_dir / path_from_utf8(BACKUP_FOLDER_NAME) / timestamp_string();
    ensure_directory(backup_dir);

    const fs::path init_py = nuke_dir / "init.py";
    if (fs::exists(init_py)) {
        copy_file_with_times(init_py, free_init_backup_name(backup_dir));
    }

    Backup backup{backup_dir, {}};
    // A link counts even when it leads nowhere: it is copied as the link it is.
    if (fs::exists(fs::symlink_status(plugin_dir))) {
        backup.skipped = back_up_plugin(plugin_dir, backup_dir / path_from_utf8(package_dir_name),
                                        package_dir_name);
    }
    return backup;
}

fs::path create_backup(const fs::path& nuke_dir, std::string_view package_dir_name) {
    return make_backup(nuke_dir, package_dir_name).folder;
}

std::string backup_note(const Backup& backup) {
    if (backup.skipped.empty()) {
        return {};
    }
    return "注意：备份略过了 " + std::to_string(backup.skipped.size()) +
           " 个无法备份的特殊文件（命名管道、设备或套接字），例如：" +
           display_path(backup.skipped.front());
}

}  // namespace twk
