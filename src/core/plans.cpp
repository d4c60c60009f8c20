// What an operation would change, found without changing anything.
#include "core/plans.h"

#include "core/archive/archive_check.h"
#include "core/archive/plugin_name.h"
#include "core/constants.h"
#include "core/files/backup.h"
#include "core/files/backup_manifest.h"
#include "core/files/file_hash.h"
#include "core/files/file_kind.h"
#include "core/files/folder_swap.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/operation_checks.h"
#include "core/platform/platform.h"

#include <cerrno>
#include <fstream>
#include <future>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Whether init.py is there as the init.py functions see it: links followed, a
// parent that is a file counting as absence.
bool init_py_exists(const fs::path& init_py) {
    // The overload with an error code does not throw: a link that leads nowhere or a failed lookup
    // gives a status that does not count as existing, so the answer is false.
    std::error_code error;
    return fs::exists(fs::status(init_py, error));
}

// Streams are not bound to set errno. When it is still 0 the fallback stands in, because an error
// code of 0 would read as success: with errno 0, check_readable reports EACCES.
[[noreturn]] void throw_errno(const char* what, const fs::path& path, int fallback) {
    const int error = errno != 0 ? errno : fallback;
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Opened and closed again, as the copy would open it.
void check_readable(const fs::path& file) {
    // A successful call leaves errno as it was, so without this reset a failure here could be
    // reported with the code of some earlier one.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw_errno("cannot open file", file, EACCES);
    }
}

std::string space_line(const char* label, const SpaceCheck& check) {
    return std::string("\n") + label + "约 " + size_text(check.required) + "，可用 " +
           size_text(check.available) + "：" + display_path(check.path);
}

// The line starts with its own line break, so callers just append it. The default is meant for
// absent; the two functions that predict folder changes give only created, replaced, removed or
// absent.
std::string folder_line(FolderChange change, const fs::path& plugin_dir) {
    switch (change) {
        case FolderChange::created:
            return "\n将创建插件目录：" + display_path(plugin_dir);
        case FolderChange::replaced:
            return "\n将替换插件目录：" + display_path(plugin_dir);
        case FolderChange::removed:
            return "\n将移除插件目录：" + display_path(plugin_dir);
        default:
            return "\n插件目录不存在，无需移除：" + display_path(plugin_dir);
    }
}

// Unchanged falls to the default. Restored and removed would get that text too, but neither
// install_init_change nor uninstall_init_change returns them.
std::string init_line(InitChange change, const fs::path& init_py) {
    switch (change) {
        case InitChange::created:
            return "\n将创建 init.py 并写入注册块：" + display_path(init_py);
        case InitChange::block_added:
            return "\n将在 init.py 中添加注册块：" + display_path(init_py);
        case InitChange::block_replaced:
            return "\n将替换 init.py 中的注册块：" + display_path(init_py);
        case InitChange::block_removed:
            return "\n将从 init.py 中移除注册块：" + display_path(init_py);
        case InitChange::legacy_block_removed:
            return "\n将从 init.py 中移除旧式注册块：" + display_path(init_py);
        case InitChange::absent:
            return "\ninit.py 不存在，无需清理：" + display_path(init_py);
        default:
            return "\ninit.py 中没有需要清理的注册块：" + display_path(init_py);
    }
}

// Reads the finished plan, so it must be called last. space has to hold the target's check at 0
// and the temporary folder's at 1; at() throws when one is missing.
std::string install_message(const InstallPlan& plan) {
    std::string message = "安装演练通过，未做任何更改。";
    if (plan.target_created) {
        message += "\n将创建目标文件夹：" + display_path(plan.target);
    }
    message += "\n压缩包：" + display_path(plan.inspection.zip_path);
    message += folder_line(plan.plugin_change, plan.plugin_dir);
    message += init_line(plan.init_change, plan.init_py);
    message += "\n将先备份到：" + display_path(plan.backup.backup_dir);
    message += space_line("所需空间", plan.space.at(0));
    message += space_line("临时文件夹所需空间", plan.space.at(1));
    return message;
}

std::string uninstall_message(const UninstallPlan& plan) {
    std::string message = "卸载演练通过，未做任何更改。";
    if (plan.target_created) {
        message += "\n将创建目标文件夹：" + display_path(plan.target);
    }
    message += folder_line(plan.plugin_change, plan.plugin_dir);
    message += init_line(plan.init_change, plan.init_py);
    message += "\n将先备份到：" + display_path(plan.backup.backup_dir);
    message += space_line("所需空间", plan.space.at(0));
    // The note is worked out again from init.py rather than kept in the plan, and it is empty
    // unless a block of this name registers another path.
    if (const std::string note = registered_paths_note(plan.init_py, plan.package_dir_name);
        !note.empty()) {
        message += "\n" + note;
    }
    return message;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new enumerator gets no name here. The
// return after it serves only a value outside the enumeration.
std::string_view change_name(FolderChange change) {
    switch (change) {
        case FolderChange::created:
            return "created";
        case FolderChange::replaced:
            return "replaced";
        case FolderChange::removed:
            return "removed";
        case FolderChange::absent:
            return "absent";
        case FolderChange::restored:
            return "restored";
        case FolderChange::unchanged:
            return "unchanged";
    }
    return "unchanged";
}

std::string_view change_name(InitChange change) {
    switch (change) {
        case InitChange::created:
            return "created";
        case InitChange::block_added:
            return "block_added";
        case InitChange::block_replaced:
            return "block_replaced";
        case InitChange::block_removed:
            return "block_removed";
        case InitChange::legacy_block_removed:
            return "legacy_block_removed";
        case InitChange::unchanged:
            return "unchanged";
        case InitChange::absent:
            return "absent";
        case InitChange::restored:
            return "restored";
        case InitChange::removed:
            return "removed";
    }
    return "unchanged";
}

// The name is checked first because it becomes part of both the source and the backup path below.
// The size starts at 0 and grows with each thing to be copied; a failing check throws, so no
// partial plan is returned.
PlannedBackup plan_backup(const fs::path& target, std::string_view package_dir_name) {
    check_plugin_dir_name(package_dir_name);
    PlannedBackup plan{next_backup_folder(target), {}, std::nullopt, false, 0};
    plan.id = path_to_utf8(plan.backup_dir.filename());

    // init.py is copied with links followed, as a file; what is no file was
    // refused by check_init_file before the backup was named.
    const fs::path init_py = target / "init.py";
    if (fs::exists(init_py)) {
        plan.init_py_copy = std::string(INIT_PY_COPY_NAME);
        check_readable(init_py);
        plan.size += allocated_size(fs::file_size(init_py));
    }

    // A link counts even when it leads nowhere: it is copied as the link it is.
    const fs::path plugin_dir = plugin_dir_path(target, package_dir_name);
    if (fs::exists(fs::symlink_status(plugin_dir))) {
        check_plugin_backup(plugin_dir, plan.backup_dir / path_from_utf8(package_dir_name),
                            package_dir_name);
        plan.plugin_dir_copied = true;
        plan.size += copy_size(plugin_dir);
    }
    // Counted even when there is nothing to copy: a target with neither init.py nor plug-in folder
    // gives a size of exactly one unit. plan_install adds the plug-in and one more unit, so a
    // first install there asks for plugin_size plus two units.
    plan.size += ALLOCATION_UNIT;  // the manifest
    return plan;
}

// An empty target means the current folder and passes without a look. With /a/b a file, the target
// /a/b/c is not found, the walk goes up to /a/b, and that fails; the error names the target, not
// the file in the way.
void check_target_folder(const fs::path& target) {
    // The first thing that exists on the way up must be a folder.
    for (fs::path probe = target; !probe.empty(); probe = probe.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::status(probe, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) {
                throw fs::filesystem_error("cannot create folder", target,
                                           std::make_error_code(std::errc::not_a_directory));
            }
            return;
        }
        // The parent of a root is the root itself, so without this stop an absolute path with
        // nothing existing on it would loop forever. A relative path ends by itself when its
        // parent becomes empty.
        if (!probe.has_relative_path() || probe.parent_path() == probe) {
            return;
        }
    }
}

// An absent init.py passes, so plan_install can call this whatever change it predicts. A folder of
// that name passes too, since refusing what is no file is the work of check_init_file.
void check_init_py_writable(const fs::path& init_py) {
    if (!init_py_exists(init_py) || fs::is_directory(init_py)) {
        return;
    }
    platform::check_file_writable(init_py);
}

// Ask before the folder is swapped in: afterwards a first install would be told as replaced. The
// real install calls this under the target's lock for the same answer.
FolderChange install_folder_change(const fs::path& target, std::string_view package_dir_name) {
    return something_at(plugin_dir_path(target, package_dir_name)) ? FolderChange::replaced
                                                                   : FolderChange::created;
}

// An init.py that is a link leading nowhere counts as absent and gives created. One that exists
// gives block_replaced or block_added, depending on whether a block of this name is in its text.
InitChange install_init_change(const fs::path& target, std::string_view package_dir_name) {
    const fs::path init_py = target / "init.py";
    if (!init_py_exists(init_py)) {
        return InitChange::created;
    }
    return has_block_of(read_init_file(init_py).text, package_dir_name) ? InitChange::block_replaced
                                                                        : InitChange::block_added;
}

// The real uninstall also decides by this answer whether there is a folder to swap out, so it has
// to be asked before the removal.
FolderChange uninstall_folder_change(const fs::path& target, std::string_view package_dir_name) {
    return something_at(plugin_dir_path(target, package_dir_name)) ? FolderChange::removed
                                                                   : FolderChange::absent;
}

InitChange uninstall_init_change(const fs::path& target, std::string_view package_dir_name) {
    const fs::path init_py = target / "init.py";
    if (!init_py_exists(init_py)) {
        return InitChange::absent;
    }
    // The cleanup runs on the text in memory and only its two flags are used. Whether anything
    // changed comes first; marked then only tells which kind of block went.
    const TextEdit cleaned = cleanup_init_text(read_init_file(init_py).text, package_dir_name);
    if (!cleaned.changed) {
        return InitChange::unchanged;
    }
    return cleaned.marked ? InitChange::block_removed : InitChange::legacy_block_removed;
}

// init.py is consulted only when no name, or an empty one, is given. A name that normalizes to
// nothing ends as the default. The real uninstall has these same steps written out, so change both
// together or the dry run may name another folder.
std::string uninstall_name(const fs::path& target, const std::optional<std::string>& given) {
    std::string name = normalize_plugin_dir_name(
        given && !given->empty() ? *given
                                 : infer_installed_plugin_name(target, DEFAULT_PLUGIN_NAME));
    return name.empty() ? std::string(DEFAULT_PLUGIN_NAME) : name;
}

// Follows the order of the real install, but takes no lock and clears no work folder, so the plan
// holds only for the target as it is now.
InstallPlan plan_install(const fs::path& zip_path, const std::optional<fs::path>& nuke_dir) {
    const ArchiveInspection inspection = inspect_archive(zip_path);
    const std::string& name = inspection.result.package_dir_name;
    const fs::path target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    check_backup_paths(target, inspection.plugin_paths);
    check_target_folder(target);
    check_init_file(target / "init.py");
    wait_until_released(plugin_dir_path(target, name));

    // Hashed while every entry is read, as the install does while it unpacks.
    std::future<std::string> digest = file_sha256_beside(inspection.result.zip_path);
    // The two changes set to created here are placeholders, overwritten below. plan_backup runs
    // inside this initializer, so its failures end the plan before the entries are read.
    InstallPlan plan{target,
                     !fs::exists(target.empty() ? fs::path(".") : target),
                     inspection.result,
                     {},
                     plugin_dir_path(target, name),
                     FolderChange::created,
                     target / "init.py",
                     InitChange::created,
                     plan_backup(target, name),
                     {},
                     {}};
    // Throws when the system has no usable temporary folder, so that comes out before the long
    // read of every entry.
    const fs::path temporary = fs::temp_directory_path();
    const ArchiveContents contents =
        read_all_entries(inspection.result.zip_path, inspection.folder_in_archive);
    // Waits for the hash and passes its failure on, whereas the real install notes a hash it could
    // not get and carries on.
    plan.archive_sha256 = digest.get();
    // Called for its failure alone; the path it returns is not needed here.
    removable_plugin_dir(target, name);
    plan.plugin_change = install_folder_change(target, name);
    plan.init_change = install_init_change(target, name);
    check_init_py_writable(plan.init_py);

    // The target's volume takes the backup, the new plug-in folder and
    // init.py's new text; the temporary folder the whole archive unpacked.
    plan.space.push_back(
        check_free_space(target, plan.backup.size + contents.plugin_size + ALLOCATION_UNIT));
    plan.space.push_back(check_free_space(temporary, contents.unpacked_size));
    plan.message = install_message(plan);
    return plan;
}

UninstallPlan plan_uninstall(const std::optional<fs::path>& nuke_dir,
                             const std::optional<std::string>& package_dir_name) {
    const fs::path target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    check_target_folder(target);
    // An empty path never exists for the file system, so without the "." the current folder would
    // be told as one to be created.
    const bool target_created = !fs::exists(target.empty() ? fs::path(".") : target);
    const std::string name = uninstall_name(target, package_dir_name);
    check_init_file(target / "init.py");
    check_plugin_dir_name(name);
    wait_until_released(plugin_dir_path(target, name));

    UninstallPlan plan{target,
                       target_created,
                       name,
                       plugin_dir_path(target, name),
                       FolderChange::absent,
                       target / "init.py",
                       InitChange::absent,
                       plan_backup(target, name),
                       {},
                       {}};
    plan.plugin_change = uninstall_folder_change(target, name);
    // The real uninstall asks for the removable folder only in this case too; an absent folder is
    // no failure.
    if (plan.plugin_change == FolderChange::removed) {
        removable_plugin_dir(target, name);
    }
    // init.py has to be writable only when a block would go; a read-only one without such a block
    // does not fail the dry run.
    plan.init_change = uninstall_init_change(target, name);
    if (plan.init_change == InitChange::block_removed ||
        plan.init_change == InitChange::legacy_block_removed) {
        check_init_py_writable(plan.init_py);
    }
    // Removing needs no room for a new plug-in folder: the backup and one unit for init.py's text
    // are all that is asked, and no temporary folder is checked. The message therefore reads only
    // the first entry.
    plan.space.push_back(check_free_space(target, plan.backup.size + ALLOCATION_UNIT));
    plan.message = uninstall_message(plan);
    return plan;
}

}  // namespace twk
