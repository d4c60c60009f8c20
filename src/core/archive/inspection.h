#pragma once

#include "core/text/path_rules.h"

#include <filesystem>
#include <string>
#include <vector>

// Checking a plug-in archive before anything is written: the path, the
// entries, and the folder that holds the plug-in.
namespace twk {

struct ZipInspectionResult {
    std::filesystem::path zip_path;  // absolute and canonical
    std::string package_dir_name;
    std::vector<std::string> required_files;
};

// Inspection's result together with the chosen folder's path inside the
// archive ('/'-separated), which the install unpacks from, and every path the
// plug-in folder will hold as unpacked on this platform: the folder's own
// name first, then its files and folders below it ('/'-separated).
struct ArchiveInspection {
    ZipInspectionResult result;
    std::string folder_in_archive;
    std::vector<text::RelativePath> plugin_paths;
};

// Checks, in this order, failing at the first that does not hold: the path
// exists and ends in .zip; the reader opens the archive; a folder below the
// top holds the three required files; the chosen folder's name is a plug-in
// folder name (plugin_name.h; the empty name that names like
// "Tarnwick//init.py" give is let through, since the install stops at the
// backup before it changes anything); no entry name holds a control
// character; every entry's local header names it as the directory does, and
// no two entries share bytes; on Windows, every name in every entry's path is
// one Windows can hold (text::windows_name_fault); every file entry's
// compression method is one the reader unpacks. Only reads.
ArchiveInspection inspect_archive(const std::filesystem::path& zip_path);

// The same check, reporting only the result.
ZipInspectionResult inspect_plugin_zip(const std::filesystem::path& zip_path);

}  // namespace twk
