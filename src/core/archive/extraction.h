#pragma once

#include "core/files/folder_swap.h"
#include "core/progress.h"

#include <filesystem>
#include <string_view>

// Unpacking the archive into a temporary folder and putting the plug-in
// directory in place.
namespace twk {

struct PlacedPlugin {
    std::filesystem::path plugin_dir;
    FolderSwap swap;  // what became of the folder it replaced
};

// Unpacks the archive and puts the folder named `package_dir_name` at
// <destination_root>/<package_dir_name>, replacing what was there all or
// nothing (folder_swap.h).
PlacedPlugin extract_plugin_directory(const std::filesystem::path& zip_path,
                                      std::string_view package_dir_name,
                                      const std::filesystem::path& destination_root);

// As above, but only the entries that land in `folder_in_archive` (the folder
// inspection chose, '/'-separated) are unpacked, the others left in the
// archive, and the plug-in directory is taken from where it landed; the
// search by name is used only when nothing landed there. `unpacked` hears
// of the bytes and files written so far after every file and every megabyte.
PlacedPlugin extract_plugin_directory(const std::filesystem::path& zip_path,
                                      std::string_view package_dir_name,
                                      const std::filesystem::path& destination_root,
                                      std::string_view folder_in_archive,
                                      const UnpackCallback& unpacked = {});

}  // namespace twk
