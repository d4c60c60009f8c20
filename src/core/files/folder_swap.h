#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Replacing or removing the plug-in folder all or nothing. The old folder is
// moved aside in one rename before anything else: a program that holds one of
// its files open (Nuke with the plug-in loaded, a virus scanner) makes Windows
// refuse that rename, and then nothing has changed yet. The new folder, staged
// beside it on the same volume, is renamed in next; the old one is deleted
// last.
namespace twk {

// The installer's own work folder in a target: new plug-in folders staged
// before they go in, old ones on their way out.
inline constexpr std::string_view WORK_FOLDER_NAME = ".twk_installer_work";

// Waits a few seconds at most until nothing in the folder `plugin_dir` is held
// open by another program, and fails with an InstallerError that names the
// file and, where the system can tell, the program, when something still is.
// Nothing on disk changes. A folder that does not exist passes.
void wait_until_released(const std::filesystem::path& plugin_dir);

// A fresh path in the target's work folder (created when missing) for a
// plug-in folder to be staged at; the path itself is not created.
std::filesystem::path staging_path(const std::filesystem::path& target);

// A new plug-in folder staged in the target's work folder: `fill` makes it at
// the path it is given (a copy, a rename). When `fill` fails, what it left
// and the work folder, if that is then empty, are removed, and its failure
// passes on unchanged.
std::filesystem::path stage(const std::filesystem::path& target,
                            const std::function<void(const std::filesystem::path&)>& fill);

struct FolderSwap {
    // The old folder, moved aside, when it could not be deleted (a file in it
    // still open): kept in the work folder until a later run removes it.
    std::optional<std::filesystem::path> leftover;
};

// Puts `staged` (a folder in the target's work folder) in place of
// `plugin_dir`, or with no `staged` removes `plugin_dir`. Either the old
// folder stays as it was, with `staged` removed, and the failure is thrown, or
// the new state is in place. A sharing violation is retried for a few
// seconds first. A `plugin_dir` that is a link is refused as remove_tree
// refuses it. `check_staged`, when given, looks at `staged` once it is on
// disk, before the old folder moves; what it throws fails the swap as any
// other failure does.
FolderSwap swap_folder(const std::filesystem::path& target, const std::filesystem::path& plugin_dir,
                       const std::optional<std::filesystem::path>& staged,
                       const std::function<void(const std::filesystem::path&)>& check_staged = {});

// A line for the operation's message about an old folder kept in the work
// folder; empty when there is none.
std::string leftover_note(const FolderSwap& swap);

// Removes what earlier runs left in the target's work folder, as far as it
// can; what is still held stays for the next run. Call it only under the
// target's lock.
void clear_work_folder(const std::filesystem::path& target);

}  // namespace twk
