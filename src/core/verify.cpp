/*
 * Compares plug-in folders on disk with the file lists saved in the target's backups, and puts the
 * differences into words. verify_target takes the plug-in names from init.py, loads the backup
 * history once, and hands both to verify_plugin. That asks record_in_effect which install's record
 * describes the present state, then sorts the paths that differ into missing, changed or added.
 * The last element of the history counts as the newest, so its order decides which record is
 * picked. The message is composed last, from the finished results.
 */
#include "core/verify.h"

#include "core/constants.h"
#include "core/files/install_record.h"
#include "core/files/paths.h"
#include "core/initpy/init_file.h"
#include "core/installer_error.h"
#include "core/status.h"

#include <algorithm>
#include <map>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Filled once `file` has been seen to be a regular file; `id` names the backup that holds it.
struct FoundRecord {
    std::string id;
    fs::path file;
};

// Walks the operations from the newest back, as described in verify.h.
std::optional<FoundRecord> record_in_effect(const std::vector<RecordedOperation>& operations,
                                            const std::string& name) {
    // One past the next operation to examine. It drops by at least one on every pass, restores
    // included, so the walk ends.
    std::size_t end = operations.size();
    while (end > 0) {
        const RecordedOperation& operation = operations[end - 1];
        --end;
        if (!operation.manifest) {
            // A backup of an earlier version: what it was made for is unknown.
            return std::nullopt;
        }
        const BackupManifest& manifest = *operation.manifest;
        if (manifest.package_dir_name != name) {
            continue;
        }
        if (manifest.operation == "install") {
            if (!manifest.install_record) {
                return std::nullopt;  // installed by an earlier version
            }
            const fs::path file = operation.entry.folder / path_from_utf8(*manifest.install_record);
            // symlink_status does not follow links, so a link in the record's place does not count
            // as one and the search goes on to older operations.
            if (fs::is_regular_file(fs::symlink_status(file))) {
                return FoundRecord{operation.entry.id, file};
            }
            continue;  // the install stopped before it placed the folder
        }
        // With install A, install B and a restore of B's backup at 0, 1 and 2, the walk meets the
        // restore, finds B at 1 and sets `end` to 1. B is thereby passed over and A is examined
        // next.
        if (manifest.operation == "restore" && manifest.restored_from) {
            // The state now is the one before the restored backup's operation.
            const auto restored =
                std::find_if(operations.begin(), operations.begin() + static_cast<long>(end),
                             [&](const RecordedOperation& earlier) {
                                 return earlier.entry.id == *manifest.restored_from;
                             });
            // The search covers the operations before `end`, so "not found" is that iterator and
            // not operations.end(). Without the restored backup in the list, the state cannot be
            // traced further.
            if (restored == operations.begin() + static_cast<long>(end)) {
                return std::nullopt;
            }
            end = static_cast<std::size_t>(restored - operations.begin());
        }
        // An uninstall that is followed by a plug-in folder did not remove it,
        // or the folder came back by hand: the install before it still tells.
    }
    return std::nullopt;
}

std::string plugin_line(const PluginVerification& plugin) {
    const std::string where = "：" + display_path(plugin.plugin_dir);
    switch (plugin.state) {
        case InstallState::matches:
            return "插件 " + plugin.package_dir_name + " 与安装时一致" + where;
        case InstallState::modified:
            return "插件 " + plugin.package_dir_name + " 安装后有改动" + where;
        case InstallState::no_record:
            break;
    }
    return "插件 " + plugin.package_dir_name +
           " 没有安装记录（由早期版本安装，或不是由安装器安装）" + where;
}

std::string verification_message(const TargetVerification& verification) {
    std::string message;
    for (const PluginVerification& plugin : verification.plugins) {
        message += (message.empty() ? "" : "\n") + plugin_line(plugin);
        // Pointers keep the three lists from being copied. Without a record all three are empty,
        // so such a plug-in gets just its own line.
        for (const auto& [label, paths] :
             {std::pair{"缺少：", &plugin.missing}, std::pair{"改动：", &plugin.changed},
              std::pair{"新增：", &plugin.added}}) {
            for (const std::string& path : *paths) {
                message += std::string("\n  ") + label + path;
            }
        }
    }
    if (verification.plugins.empty()) {
        message = "没有已安装的插件：" + display_path(verification.init_py);
    }
    return message;
}

}  // namespace

std::string_view state_name(InstallState state) {
    switch (state) {
        case InstallState::matches:
            return "matches";
        case InstallState::modified:
            return "modified";
        case InstallState::no_record:
            break;
    }
    return "no_record";
}

std::vector<RecordedOperation> recorded_operations(const fs::path& target) {
    std::vector<RecordedOperation> operations;
    for (BackupEntry& entry : list_backup_entries(target)) {
        std::optional<BackupManifest> manifest;
        // The entry is kept even when its manifest is absent or unreadable: the empty optional
        // makes record_in_effect stop there, whereas dropping the entry could let an older record
        // pass for the current one.
        if (entry.manifest) {
            try {
                manifest = read_manifest(*entry.manifest);
            } catch (const InstallerError&) {
                // A damaged manifest tells nothing, as one of an earlier version.
            }
        }
        operations.push_back({std::move(entry), std::move(manifest)});
    }
    return operations;
}

PluginVerification verify_plugin(const fs::path& target, const std::string& package_dir_name,
                                 const std::vector<RecordedOperation>& operations) {
    PluginVerification result;
    result.package_dir_name = package_dir_name;
    result.plugin_dir = target / path_from_utf8(package_dir_name);
    const std::optional<FoundRecord> found = record_in_effect(operations, package_dir_name);
    // `state` keeps its default, no_record, and `record_id` stays empty.
    if (!found) {
        return result;
    }
    result.record_id = found->id;
    const InstallRecord recorded = read_install_record(found->file);
    InstallRecord now;
    // With the folder gone `now` stays empty, and each recorded file ends up as missing.
    if (fs::is_directory(result.plugin_dir)) {
        now = record_folder(result.plugin_dir, package_dir_name);
    }

    // Points into now.files, which must stay unchanged while the map is in use. Recorded paths are
    // erased as they are met, so what is left was added. Recorded a, b, c against a present a, a
    // different b and a new d gives changed b, missing c, added d.
    std::map<std::string, const RecordedFile*> present;
    for (const RecordedFile& file : now.files) {
        present.emplace(file.path, &file);
    }
    for (const RecordedFile& file : recorded.files) {
        const auto at = present.find(file.path);
        if (at == present.end()) {
            // binary_search needs other_entries sorted. A recorded path found there still exists
            // but no longer among the files, so it is changed, not missing.
            const bool other =
                std::binary_search(now.other_entries.begin(), now.other_entries.end(), file.path);
            (other ? result.changed : result.missing).push_back(file.path);
            continue;
        }
        if (!(*at->second == file)) {
            result.changed.push_back(file.path);
        }
        present.erase(at);
    }
    for (const auto& [path, file] : present) {
        result.added.push_back(path);
    }
    for (const std::string& path : now.other_entries) {
        // Leaves out paths the first loop already reported as changed, so that none is listed
        // under both headings.
        const bool was_file =
            std::any_of(recorded.files.begin(), recorded.files.end(),
                        [&](const RecordedFile& file) { return file.path == path; });
        if (!was_file) {
            result.added.push_back(path);
        }
    }
    // The list was filled from two sources in turn, so it needs sorting as a whole.
    std::sort(result.added.begin(), result.added.end());
    const bool same = result.missing.empty() && result.changed.empty() && result.added.empty();
    result.state = same ? InstallState::matches : InstallState::modified;
    return result;
}

TargetVerification verify_target(const std::optional<fs::path>& nuke_dir) {
    TargetVerification verification;
    verification.target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    verification.init_py = verification.target / "init.py";
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload, a status that cannot be determined gives false here instead of
    // throwing, and is treated like an absent init.py.
    if (fs::exists(fs::status(verification.init_py, error))) {
        names = registered_plugin_names(read_init_file(verification.init_py).text);
    }
    if (names.empty() &&
        fs::is_directory(verification.target / path_from_utf8(DEFAULT_PLUGIN_NAME))) {
        names.emplace_back(DEFAULT_PLUGIN_NAME);
    }
    const std::vector<RecordedOperation> operations = recorded_operations(verification.target);
    for (const std::string& name : names) {
        verification.plugins.push_back(verify_plugin(verification.target, name, operations));
        // A plug-in without a record leaves all_match as it was.
        verification.all_match =
            verification.all_match && verification.plugins.back().state != InstallState::modified;
    }
    verification.message = verification_message(verification);
    return verification;
}

}  // namespace twk
