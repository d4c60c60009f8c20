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

// Every path of the plug-in must fit below this second's backup folder too;
// otherwise an InstallerError naming the first that does not.
void check_backup_paths(const std::filesystem::path& target,
                        const std::vector<text::RelativePath>& paths);

// An uninstall of `name` stops with an InstallerError when init.py has blocks
// of that name but none registers the folder <target>/<name> itself.
void check_registrations(const std::filesystem::path& init_py, const std::string& name);

}  // namespace twk
