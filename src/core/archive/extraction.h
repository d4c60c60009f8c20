#pragma once

#include "core/files/folder_swap.h"
#include "core/files/install_record.h"
#include "core/progress.h"

#include <filesystem>
#include <functional>
#include <string_view>

// Unpacking the archive into a temporary folder and putting the plug-in
// directory in place.
namespace twk {

struct PlacedPlugin {
    std::filesystem::path plugin_dir;
    FolderSwap swap;  // what became of the folder it replaced
    // Every file placed, with the size and SHA-256 of the bytes written.
    InstallRecord record;
};

// Unpacks the archive and puts the folder named `package_dir_name` at
// <destination_root>/<package_dir_name>, replacing what was there all or
// nothing (folder_swap.h).
PlacedPlugin extract_plugin_directory(const std::filesystem::path& zip_path,
                                      std::string_view package_dir_name,
                                      const std::filesystem::path& destination_root);

// As above, but only the entries that land in `folder_in_archive` (the folder
// inspection chose, '/'-separated) are unpacked, the others left in the
// archive, and the plug-in directory is taken from where it landed (the search
// by name only for the archive's top). What was unpacked and is then gone or
// changed before it is in place (another program at the temporary folder)
// fails the extraction with an InstallerError that says so.
PlacedPlugin extract_plugin_directory(const std::filesystem::path& zip_path,
                                      std::string_view package_dir_name,
                                      const std::filesystem::path& destination_root,
                                      std::string_view folder_in_archive,
                                      const UnpackCallback& unpacked = {},
                                      const std::function<void()>& before_placing = {});

// `unpacked` hears the bytes and files written, on the calling thread, after
// every file it writes and every MiB; `before_placing` is called once the
// archive is unpacked, before anything in `destination_root` changes (an
// install writes its backup's manifest there).

}  // namespace twk
