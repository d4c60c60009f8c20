/*
 * Reads a target folder's state and words it as a report. The text of init.py yields names from
 * marked blocks and from unmarked legacy ones, and each name is matched to its folder and checked
 * against the recorded operations. Those same operations, read once, also give the backup
 * summaries. The message is built last, from the finished status. The list of registered names
 * draws on the same two block readers but needs only the text.
 */
#include "core/status.h"

#include "core/files/disk_space.h"
#include "core/files/paths.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"

#include <algorithm>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ADD_PATH_CALL = "nuke.pluginAddPath(";

// Gives one entry per marked block, in order and with repeats. A block whose folder can't be read
// yields an empty name rather than being dropped, so that the status can still show it.
std::vector<std::string> marked_block_names(std::string_view text) {
    std::vector<std::string> names;
    for (const ManagedBlock& block : find_managed_blocks(text)) {
        const auto value = PLUGIN_DIR_FROM_BLOCK_PATTERN.search(block.text);
        names.push_back(value ? normalize_plugin_dir_name(*value) : std::string());
    }
    return names;
}

// Names whose unmarked block, as early installers wrote it, stands outside
// the marked blocks.
std::vector<std::string> legacy_block_names(std::string_view text) {
    // The blocks are looked up again in the normalized text, because their offsets must fit the
    // string being cut. It also lets the comparison with a built legacy block ignore the file's
    // line endings.
    const std::string normalized = normalize_newlines(text);
    std::string outside;
    std::size_t from = 0;
    // Copies what lies between the marked blocks: with a block from 30 to 60 in 100 characters, 0
    // to 29 and 60 to 99 remain. This relies on blocks that come in ascending order without
    // overlap. The added newline keeps the text on either side of a block from running together.
    for (const ManagedBlock& block : find_managed_blocks(normalized)) {
        outside.append(normalized, from, block.start - from);
        outside.push_back('\n');
        from = block.end;
    }
    outside.append(normalized, from);

    std::vector<std::string> names;
    for (std::size_t call = outside.find(ADD_PATH_CALL); call != std::string::npos;
         call = outside.find(ADD_PATH_CALL, call + 1)) {
        const auto value =
            PLUGIN_DIR_FROM_BLOCK_PATTERN.search(std::string_view(outside).substr(call));
        if (!value) {
            continue;
        }
        const std::string name = normalize_plugin_dir_name(*value);
        // A call to pluginAddPath is not enough, as users may write their own: the complete legacy
        // block for that name must be present in the text outside the marked blocks. A name found
        // by several calls is kept once.
        if (!name.empty() && outside.find(build_legacy_block(name)) != std::string::npos &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

RegisteredPlugin registered(const fs::path& target, const std::string& name,
                            const std::vector<RecordedOperation>& operations) {
    // Without a name there is no folder to look for; joining an empty name to the target would
    // point at the target itself.
    if (name.empty()) {
        return {name, {}, false, std::nullopt};
    }
    const fs::path plugin_dir = target / path_from_utf8(name);
    RegisteredPlugin plugin{name, plugin_dir, fs::is_directory(plugin_dir), std::nullopt};
    // The comparison with the install runs only for a folder that exists, so since_install stays
    // empty otherwise.
    if (plugin.plugin_dir_exists) {
        plugin.since_install = verify_plugin(target, name, operations).state;
    }
    return plugin;
}

BackupSummary summarize(const RecordedOperation& operation) {
    const BackupEntry& entry = operation.entry;
    BackupSummary summary{entry, operation.manifest, false, 0};
    // Without a manifest nothing tells which files belong to the backup, so the whole folder is
    // counted.
    if (!entry.manifest) {
        summary.size = content_size(entry.folder);
        return summary;
    }
    summary.size = content_size(*entry.manifest);
    // The manifest file is there but gave no parsed content. Its own size is all that can be
    // counted, since the names of the other files are unknown.
    if (!summary.manifest) {
        summary.manifest_damaged = true;
        return summary;
    }
    // From here the size grows by just the items the manifest names. A manifest of 2 KB, an
    // init.py copy of 3 KB and a plug-in folder of 95 KB make 100 KB.
    if (summary.manifest->install_record) {
        summary.size +=
            content_size(entry.folder / path_from_utf8(*summary.manifest->install_record));
    }
    if (summary.manifest->init_py_copy) {
        summary.size +=
            content_size(entry.folder / path_from_utf8(*summary.manifest->init_py_copy));
    }
    if (summary.manifest->plugin_dir_existed) {
        summary.size +=
            content_size(entry.folder / path_from_utf8(summary.manifest->package_dir_name));
    }
    return summary;
}

std::string block_line(const char* label, const RegisteredPlugin& plugin, const fs::path& init_py) {
    if (plugin.package_dir_name.empty()) {
        return std::string("\n") + label + "（未能读出插件目录）：" + display_path(init_py);
    }
    // An empty since_install compares unequal to modified, so a missing folder never gets the note
    // about changes.
    const bool modified = plugin.since_install == InstallState::modified;
    return std::string("\n") + label + "（" + plugin.package_dir_name +
           (plugin.plugin_dir_exists ? "，插件目录存在" : "，插件目录不存在") +
           (modified ? "，安装后有改动）：" : "）：") + display_path(plugin.plugin_dir);
}

std::string backup_line(const BackupSummary& backup) {
    std::string line = "\n备份 " + backup.entry.id + "（";
    if (backup.manifest) {
        line += operation_text(backup.manifest->operation) + " " +
                backup.manifest->package_dir_name + "，" + backup.manifest->time;
    } else if (backup.manifest_damaged) {
        line += "清单已损坏";
    } else {
        line += "早期版本的备份，没有清单";
    }
    return line + "，" + size_text(backup.size) + "）：" + display_path(backup.entry.folder);
}

std::string status_message(const TargetStatus& status) {
    std::string message = (status.target_exists ? "目标文件夹：" : "目标文件夹不存在：") +
                          display_path(status.target);
    message += (status.init_py_exists ? "\ninit.py：" : "\ninit.py 不存在：") +
               display_path(status.init_py);
    for (const RegisteredPlugin& block : status.blocks) {
        message += block_line("注册块", block, status.init_py);
    }
    for (const RegisteredPlugin& block : status.legacy_blocks) {
        message += block_line("旧式注册块", block, status.init_py);
    }
    // This line appears only when both lists are empty; a block with an unreadable folder still
    // counts as a block.
    if (status.blocks.empty() && status.legacy_blocks.empty()) {
        message += "\n没有注册块：" + display_path(status.init_py);
    }
    for (const BackupSummary& backup : status.backups) {
        message += backup_line(backup);
    }
    if (status.backups.empty()) {
        message += "\n没有备份：" + display_path(backups_folder(status.target));
    }
    return message;
}

}  // namespace

// Unlike the status lists, this drops empty names and repeats. The restore compares a backup
// without a manifest against the result, and an empty result lets it go ahead.
std::vector<std::string> registered_plugin_names(std::string_view init_text) {
    std::vector<std::string> names;
    for (std::string& name : marked_block_names(init_text)) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    for (std::string& name : legacy_block_names(init_text)) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

TargetStatus read_status(const std::optional<fs::path>& nuke_dir) {
    TargetStatus status;
    status.target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    // An empty target stands for the current folder. It is tested as "." because an empty path is
    // not a directory, while joining "init.py" to it already gives a relative path that works.
    status.target_exists = fs::is_directory(status.target.empty() ? fs::path(".") : status.target);
    status.init_py = status.target / "init.py";
    // With the error code, a failed lookup is not thrown, and a missing init.py simply leaves both
    // block lists empty.
    std::error_code error;
    status.init_py_exists = fs::exists(fs::status(status.init_py, error));
    const std::vector<RecordedOperation> operations = recorded_operations(status.target);
    if (status.init_py_exists) {
        const std::string text = read_init_file(status.init_py).text;
        for (const std::string& name : marked_block_names(text)) {
            status.blocks.push_back(registered(status.target, name, operations));
        }
        for (const std::string& name : legacy_block_names(text)) {
            status.legacy_blocks.push_back(registered(status.target, name, operations));
        }
    }
    // Backups are listed even when init.py is gone, in the order the recorded operations come.
    for (const RecordedOperation& operation : operations) {
        status.backups.push_back(summarize(operation));
    }
    status.message = status_message(status);
    return status;
}

}  // namespace twk
