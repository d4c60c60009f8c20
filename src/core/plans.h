#pragma once

#include "core/archive/inspection.h"
#include "core/files/disk_space.h"
#include "core/initpy/init_change.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What an operation would change in a target, found with the checks the
// operation makes, but changing nothing on disk: the dry run. The same
// predictions describe what a real run changed.
namespace twk {

enum class FolderChange { created, replaced, removed, absent, restored, unchanged };

// "created", "block_added", ...: the names the JSON report uses.
std::string_view change_name(FolderChange change);
std::string_view change_name(InitChange change);

// Where an operation's backup goes and what it is to hold.
struct PlannedBackup {
    std::filesystem::path backup_dir;
    std::string id;  // restores the state before the operation
    std::optional<std::string> init_py_copy;
    bool plugin_dir_copied;
    std::uintmax_t size;  // what the copies take
};

// Fails as the backup would: a plug-in folder name that is no folder name, or
// an init.py or plug-in file that cannot be read. init.py has passed
// check_init_file.
PlannedBackup plan_backup(const std::filesystem::path& target, std::string_view package_dir_name);

// Fails as creating the target folder would when something that is no folder
// is in the way.
void check_target_folder(const std::filesystem::path& target);

// Fails with the system's error when init.py exists but may not be written
// (read-only, locked): the operation would fail there.
void check_init_py_writable(const std::filesystem::path& init_py);

// What installing or uninstalling `package_dir_name` does to the plug-in
// folder and to init.py as they are now.
FolderChange install_folder_change(const std::filesystem::path& target,
                                   std::string_view package_dir_name);
InitChange install_init_change(const std::filesystem::path& target,
                               std::string_view package_dir_name);
FolderChange uninstall_folder_change(const std::filesystem::path& target,
                                     std::string_view package_dir_name);
InitChange uninstall_init_change(const std::filesystem::path& target,
                                 std::string_view package_dir_name);

// The name an uninstall without a given name settles on.
// The name an uninstall settles on: the one given (its last path component)
// when not empty, else the one init.py registers first, else Tarnwick.
std::string uninstall_name(const std::filesystem::path& target,
                           const std::optional<std::string>& given = std::nullopt);

struct InstallPlan {
    std::filesystem::path target;
    bool target_created;
    ZipInspectionResult inspection;
    std::string archive_sha256;
    std::filesystem::path plugin_dir;
    FolderChange plugin_change;
    std::filesystem::path init_py;
    InitChange init_change;
    PlannedBackup backup;
    std::vector<SpaceCheck> space;  // the target's volume, the temporary folder's
    std::string message;
};

// Every check of install_from_zip: the archive (every entry read), the target,
// the backup, the name, init.py, the room for the backup, the plug-in and the
// unpacked archive.
InstallPlan plan_install(const std::filesystem::path& zip_path,
                         const std::optional<std::filesystem::path>& nuke_dir = std::nullopt);

struct UninstallPlan {
    std::filesystem::path target;
    bool target_created;
    std::string package_dir_name;
    std::filesystem::path plugin_dir;
    FolderChange plugin_change;
    std::filesystem::path init_py;
    InitChange init_change;
    PlannedBackup backup;
    std::vector<SpaceCheck> space;
    std::string message;
};

// Every check of uninstall_plugin.
UninstallPlan plan_uninstall(const std::optional<std::filesystem::path>& nuke_dir = std::nullopt,
                             const std::optional<std::string>& package_dir_name = std::nullopt);

}  // namespace twk
