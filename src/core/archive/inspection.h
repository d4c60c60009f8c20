#pragma once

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
// archive ('/'-separated), which the install unpacks from.
struct ArchiveInspection {
    ZipInspectionResult result;
    std::string folder_in_archive;
};

ArchiveInspection inspect_archive(const std::filesystem::path& zip_path);

// The same check, reporting only the result.
ZipInspectionResult inspect_plugin_zip(const std::filesystem::path& zip_path);

}  // namespace twk
