// The time-stamped backup made before every install and uninstall.
#include "core/files/backup.h"

#include "core/files/paths.h"
#include "core/files/tree_copy.h"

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

}  // namespace

fs::path create_backup(const fs::path& nuke_dir, std::string_view package_dir_name) {
    const fs::path backup_dir = nuke_dir / ".twk_installer_backups" / timestamp_string();
    ensure_directory(backup_dir);

    const fs::path init_py = nuke_dir / "init.py";
    if (fs::exists(init_py)) {
        copy_file_with_times(init_py, free_init_backup_name(backup_dir));
    }

    const fs::path plugin_dir = nuke_dir / path_from_utf8(package_dir_name);
    if (fs::exists(plugin_dir)) {
        copy_tree(plugin_dir, backup_dir / path_from_utf8(package_dir_name));
    }
    return backup_dir;
}

}  // namespace twk
