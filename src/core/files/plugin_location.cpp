/*
 * Builds the path of the plug-in folder below a target and decides whether that folder may be
 * removed. plugin_dir_path rejects only a NUL in the name, while removable_plugin_dir checks in
 * turn for the backup folder's name, the shape of the name and the place the path resolves to.
 * Nothing is deleted here: the caller gets the path with its links unresolved, or an
 * InstallerError.
 */
#include "core/files/plugin_location.h"

#include "core/files/backup.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

bool is_plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
        return false;
    }
#if defined(_WIN32)
    // The colon counts on Windows because a name such as "D:x" carries a drive and can replace the
    // target when joined to it.
    constexpr std::string_view separators = "/\\:";
#else
    constexpr std::string_view separators = "/";
#endif
    return name.find_first_of(separators) == std::string_view::npos;
}

// Whether `ancestor` is `path` itself or lies above it, component by component.
bool contains_or_equals(const fs::path& ancestor, const fs::path& path) {
    // Whole components are compared: /a/b contains /a/b/c but not /a/bc, which a plain string
    // prefix test would accept.
    const auto [ancestor_end, path_at] =
        std::mismatch(ancestor.begin(), ancestor.end(), path.begin(), path.end());
    return ancestor_end == ancestor.end();
}

}  // namespace

fs::path plugin_dir_path(const fs::path& target, std::string_view package_dir_name) {
    if (package_dir_name.find('\0') != std::string_view::npos) {
        throw InstallerError("插件目录名含有 NUL 字符，不是有效的文件夹名：“" +
                             display_name(package_dir_name) + "”");
    }
    return target / path_from_utf8(package_dir_name);
}

fs::path removable_plugin_dir(const fs::path& target, std::string_view package_dir_name) {
    if (package_dir_name == BACKUP_FOLDER_NAME) {
        throw InstallerError("插件目录名无效：“" + std::string(package_dir_name) +
                             "”是安装器的备份文件夹，安装器不会删除它：" + display_path(target));
    }
    const fs::path plugin_dir = target / path_from_utf8(package_dir_name);
    const bool plain = is_plain_component(package_dir_name);
    bool allowed = plain;
    if (plain) {
        std::error_code error;
        // The empty path stands for the current folder.
        const fs::path folder = target.empty() ? fs::path(".") : target;
        const fs::path resolved_target = fs::weakly_canonical(fs::absolute(folder), error);
        const fs::path resolved_plugin =
            error ? fs::path()
                  : fs::weakly_canonical(fs::absolute(folder / path_from_utf8(package_dir_name)),
                                         error);
        // A path that cannot be resolved is refused too. With target /home/u/.nuke and a link in
        // it leading to /home/u, the resolved plug-in path lies above the target, so this turns
        // false although the name is plain.
        allowed = !error && !contains_or_equals(resolved_plugin, resolved_target);
    }
    if (plain && !allowed && platform::is_link(plugin_dir)) {
        throw InstallerError("插件目录是指向目标文件夹或其上级文件夹的链接，安装器不会删除它：" +
                             display_path(plugin_dir));
    }
    if (!allowed) {
        throw InstallerError("插件目录名无效：“" + display_name(package_dir_name) +
                             "”。安装器不会删除目标文件夹或其上级文件夹：" + display_path(target));
    }
    return plugin_dir;
}

}  // namespace twk
