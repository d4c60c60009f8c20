#pragma once

#include "core/text/path_rules.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Checks the operations make before they change anything, which their dry
// runs make too.
namespace twk {

// Fails with the InstallerError for a path the platform cannot hold: a name
// too long is told the same everywhere; a whole path as `lead`, the path,
// its length against the limit, and `tail`.
[[noreturn]] void throw_path_too_long(const text::PathTooLong& too_long, std::string_view lead,
                                      std::string_view tail);

// Every path of the plug-in must fit below the next backup folder too;
// otherwise an InstallerError naming the first that does not.
void check_backup_paths(const std::filesystem::path& target,
                        const std::vector<text::RelativePath>& paths);

// A line for an uninstall's message when blocks of `name` register another
// path than the folder <target>/<name> that goes with them; empty otherwise.
std::string registered_paths_note(const std::filesystem::path& init_py, const std::string& name);

}  // namespace twk
