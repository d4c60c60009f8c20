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
// name first, then each entry below it ('/'-separated, its folders counting
// as paths too).
struct ArchiveInspection {
    ZipInspectionResult result;
    std::string folder_in_archive;
    std::vector<text::RelativePath> plugin_paths;
};

// Checks, in this order, failing at the first that does not hold: the path
// exists and ends in .zip; the archive's one central directory is read
// (zip_layout.h) and the reader opens the archive, its names not marked UTF-8
// read in one encoding and not of mixed encodings (name_encoding.h); a folder
// below the top holds the three required files, and where the names read
// both as UTF-8 and as GB18030 both readings choose that folder; every check
// that follows is of the decoded names; the chosen folder's name is a plug-in
// folder name (plugin_name.h); no entry name holds a control character;
// every entry's local header names it as the directory does, and no two
// entries share bytes; on Windows, every name in every entry's path is one
// Windows can hold (text::windows_name_fault); every file entry that lands in
// the plug-in folder is not encrypted and its compression method is one the
// reader unpacks; no path of the plug-in is too long for the platform below
// any folder (a name too long, or a path longer than a whole path may be);
// no two entries of the plug-in folder land on one path as a file and a
// folder.
// Only reads; every refusal that the archive alone decides is
// made here, before an install writes anything.
ArchiveInspection inspect_archive(const std::filesystem::path& zip_path);

// The same check, reporting only the result.
ZipInspectionResult inspect_plugin_zip(const std::filesystem::path& zip_path);

}  // namespace twk
