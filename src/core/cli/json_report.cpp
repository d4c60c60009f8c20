/*
 * Builds one ordered JSON document per kind of report and turns it into text through dump, without
 * a final newline, which the caller adds. The action, status and verify reports start with their
 * full set of keys, holding null or an empty array where a value may be absent, and then fill in
 * what was found, so a script meets the same keys whatever the outcome. A failure report has four
 * keys only. The status report takes its array elements from plugin_json and backup_json.
 */
#include "core/cli/json_report.h"

#include "core/files/paths.h"

#include <nlohmann/json.hpp>

namespace twk {

namespace fs = std::filesystem;
// Keys in the order given: the report reads like the text it replaces.
using json = nlohmann::ordered_json;

namespace {

// Only a missing text becomes null; an empty one stays "", so a script can tell the two apart.
json text_or_null(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// One line: a script reads the object from the whole of standard output. Text
// that is no valid UTF-8 (a file name on POSIX) shows U+FFFD, never fails.
std::string dump(const json& document) {
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

json plugin_json(const RegisteredPlugin& plugin) {
    // A block without a folder name still gives an object with the same four keys, so the array
    // keeps one element per block.
    if (plugin.package_dir_name.empty()) {
        return {{"plugin_name", nullptr},
                {"plugin_dir", nullptr},
                {"plugin_dir_exists", false},
                {"since_install", nullptr}};
    }
    // since_install is null when there is no state to tell, which is not the same as an unmodified
    // plug-in. Both branches are made json because the conditional needs one common type.
    return {{"plugin_name", plugin.package_dir_name},
            {"plugin_dir", display_path(plugin.plugin_dir)},
            {"plugin_dir_exists", plugin.plugin_dir_exists},
            {"since_install", plugin.since_install
                                  ? json(std::string(state_name(*plugin.since_install)))
                                  : json(nullptr)}};
}

json backup_json(const BackupSummary& backup) {
    // Every key is entered now, in its final place: ordered_json appends new keys at the end,
    // while the assignments below to existing keys keep their position. Without a manifest the
    // details simply stay null, and "manifest" tells whether it was damaged or missing.
    json entry = {{"id", backup.entry.id},
                  {"path", display_path(backup.entry.folder)},
                  {"manifest", backup.manifest           ? "ok"
                               : backup.manifest_damaged ? "damaged"
                                                         : "missing"},
                  {"size", backup.size},
                  {"operation", nullptr},
                  {"plugin_name", nullptr},
                  {"time", nullptr},
                  {"init_py_existed", nullptr},
                  {"plugin_dir_existed", nullptr},
                  {"archive", nullptr},
                  {"restored_from", nullptr},
                  {"program_version", nullptr}};
    if (const auto& manifest = backup.manifest) {
        entry["operation"] = manifest->operation;
        entry["plugin_name"] = manifest->package_dir_name;
        entry["time"] = manifest->time;
        entry["init_py_existed"] = manifest->init_py_existed;
        entry["plugin_dir_existed"] = manifest->plugin_dir_existed;
        // The archive is an object only when its path was recorded; a path without a hash gives
        // {"path": ..., "sha256": null}.
        if (manifest->archive_path) {
            entry["archive"] = {{"path", *manifest->archive_path},
                                {"sha256", text_or_null(manifest->archive_sha256)}};
        }
        entry["restored_from"] = text_or_null(manifest->restored_from);
        entry["program_version"] = manifest->program_version;
    }
    return entry;
}

}  // namespace

// "ok" is fixed to true because a report is built only after the plan or the operation has
// returned; one that throws ends in failure_report_json instead. "changes" is an object with its
// three keys present even when their values are null.
std::string action_report_json(const ActionReport& report) {
    json document = {
        {"action", report.action},
        {"ok", true},
        {"dry_run", report.dry_run},
        {"target", display_path(report.target)},
        {"plugin_name", report.plugin_name},
        {"plugin_dir", display_path(report.plugin_dir)},
        {"init_py", display_path(report.init_py)},
        {"archive", nullptr},
        {"backup", nullptr},
        {"restored_backup", nullptr},
        {"changes",
         {{"target", text_or_null(report.target_change)},
          {"plugin_dir", text_or_null(report.plugin_dir_change)},
          {"init_py", text_or_null(report.init_py_change)}}},
        {"space", json::array()},
        {"message", report.message},
        {"error", nullptr},
    };
    if (report.archive) {
        document["archive"] = {{"path", display_path(*report.archive)},
                               {"sha256", text_or_null(report.archive_sha256)}};
    }
    if (const auto& backup = report.backup) {
        document["backup"] = {{"path", display_path(backup->path)},
                              {"id", backup->id},
                              {"init_py_copy", text_or_null(backup->init_py_copy)},
                              {"plugin_dir_copied", backup->plugin_dir_copied}};
    }
    // "manifest" is derived from the operation: a backup without a readable one gives "operation":
    // null and "manifest": false.
    if (const auto& restored = report.restored) {
        document["restored_backup"] = {{"path", display_path(restored->path)},
                                       {"id", restored->id},
                                       {"operation", text_or_null(restored->operation)},
                                       {"manifest", restored->operation.has_value()}};
    }
    // The array was created empty beforehand, so a report without checks, as after a real run,
    // shows [] and not null.
    for (const SpaceCheck& check : report.space) {
        document["space"].push_back({{"path", display_path(check.path)},
                                     {"required", check.required},
                                     {"available", check.available}});
    }
    return dump(document);
}

// "ok" says that the status could be read, not that anything is installed: a target folder that
// does not exist still gives true, with "target_exists" false.
std::string status_report_json(const TargetStatus& status) {
    json document = {
        {"action", "status"},
        {"ok", true},
        {"dry_run", false},
        {"target", display_path(status.target)},
        {"target_exists", status.target_exists},
        {"init_py", display_path(status.init_py)},
        {"init_py_exists", status.init_py_exists},
        {"blocks", json::array()},
        {"legacy_blocks", json::array()},
        {"backups", json::array()},
        {"message", status.message},
        {"error", nullptr},
    };
    for (const RegisteredPlugin& block : status.blocks) {
        document["blocks"].push_back(plugin_json(block));
    }
    for (const RegisteredPlugin& block : status.legacy_blocks) {
        document["legacy_blocks"].push_back(plugin_json(block));
    }
    for (const BackupSummary& backup : status.backups) {
        document["backups"].push_back(backup_json(backup));
    }
    return dump(document);
}

// "ok" and the exit code both follow all_match. A modified plug-in therefore gives "ok": false
// with "error": null, while a run that failed has a text in "error"; a script needs both keys to
// tell them apart.
std::string verify_report_json(const TargetVerification& verification) {
    json document = {
        {"action", "verify"},
        {"ok", verification.all_match},
        {"dry_run", false},
        {"target", display_path(verification.target)},
        {"init_py", display_path(verification.init_py)},
        {"plugins", json::array()},
        {"message", verification.message},
        {"error", nullptr},
    };
    for (const PluginVerification& plugin : verification.plugins) {
        // "record" is null when the plug-in has no record id.
        document["plugins"].push_back({{"plugin_name", plugin.package_dir_name},
                                       {"plugin_dir", display_path(plugin.plugin_dir)},
                                       {"state", state_name(plugin.state)},
                                       {"record", text_or_null(plugin.record_id)},
                                       {"missing", plugin.missing},
                                       {"changed", plugin.changed},
                                       {"added", plugin.added}});
    }
    return dump(document);
}

// The keys of the other reports are absent here, so a script has to look at "ok" or "error" before
// it reads them. For `--json --zip` the action is null, "dry_run" is false and "error" holds the
// parser's text.
std::string failure_report_json(const std::optional<std::string>& action, bool dry_run,
                                std::string_view error) {
    const json document = {
        {"action", text_or_null(action)},
        {"ok", false},
        {"dry_run", dry_run},
        {"error", std::string(error)},
    };
    return dump(document);
}

}  // namespace twk
