#pragma once

#include <filesystem>
#include <string_view>

namespace twk {

// `<target>/<name>` when it is a plug-in directory that may be removed: the name
// is one plain component, and the path is neither the target folder nor one of
// its ancestors (links resolved). Otherwise an InstallerError.
std::filesystem::path removable_plugin_dir(const std::filesystem::path& target,
                                           std::string_view package_dir_name);

}  // namespace twk
