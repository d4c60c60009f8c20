#pragma once

#include <filesystem>
#include <string_view>

namespace twk {

// `<target>/<name>`, the path that backs up and registers the plug-in folder.
// A name holding a NUL character fails with an InstallerError: the file system
// would take the name as ending there and reach another folder.
std::filesystem::path plugin_dir_path(const std::filesystem::path& target,
                                      std::string_view package_dir_name);

// `<target>/<name>` when it is a plug-in directory that may be removed: the name
// is one plain component without NUL, not the installer's backup folder, and
// the path is neither the target folder nor one of its ancestors (links
// resolved). Otherwise an InstallerError.
std::filesystem::path removable_plugin_dir(const std::filesystem::path& target,
                                           std::string_view package_dir_name);

}  // namespace twk
