#pragma once

#include "core/files/backup_manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The installed plug-in folders compared with what the install put there, as
// package managers verify installed files: missing, changed and added files.
namespace twk {

enum class InstallState {
    matches,    // every file the install wrote, as it wrote it, and nothing more
    modified,   // something missing, changed or added since
    no_record,  // installed before installs were recorded, or not by this program
};

// "matches", "modified", "no_record": the names the JSON report uses.
std::string_view state_name(InstallState state);

struct PluginVerification {
    std::string package_dir_name;
    std::filesystem::path plugin_dir;
    InstallState state = InstallState::no_record;
    std::optional<std::string> record_id;  // the backup whose install record applies
    std::vector<std::string> missing;      // '/'-separated paths in the plug-in folder
    std::vector<std::string> changed;
    std::vector<std::string> added;
};

// A target's backups with their manifests, read once for every plug-in.
struct RecordedOperation {
    BackupEntry entry;
    std::optional<BackupManifest> manifest;  // nothing when missing or damaged
};
std::vector<RecordedOperation> recorded_operations(const std::filesystem::path& target);

// The plug-in folder <target>/<name> against the record of the install that
// the state now comes from: the newest install of the name that recorded its
// files, going back past failed installs and past each restore of the name to
// the state it put back. A manifest of an earlier version, or an install
// without a record, ends the search: nothing is recorded for that state.
PluginVerification verify_plugin(const std::filesystem::path& target,
                                 const std::string& package_dir_name,
                                 const std::vector<RecordedOperation>& operations);

struct TargetVerification {
    std::filesystem::path target;
    std::filesystem::path init_py;
    std::vector<PluginVerification> plugins;  // the ones init.py registers
    bool all_match = true;                    // none modified
    std::string message;
};

// Every plug-in that init.py registers (DEFAULT_PLUGIN_NAME when it registers
// none and that folder exists). Changes nothing.
TargetVerification verify_target(
    const std::optional<std::filesystem::path>& nuke_dir = std::nullopt);

}  // namespace twk
