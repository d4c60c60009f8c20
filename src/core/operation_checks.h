#pragma once

#include "core/text/path_rules.h"

#include <filesystem>
#include <string>
#include <vector>

// Checks the operations make before they change anything, which their dry
// runs make too.
namespace twk {

// Every path of the plug-in must fit below this second's backup folder too;
// otherwise an InstallerError naming the first that does not.
void check_backup_paths(const std::filesystem::path& target,
                        const std::vector<text::RelativePath>& paths);

// An uninstall of `name` stops with an InstallerError when init.py has blocks
// of that name but none registers the folder <target>/<name> itself.
void check_registrations(const std::filesystem::path& init_py, const std::string& name);

}  // namespace twk
