#pragma once

#include "core/operations.h"

#include <filesystem>
#include <string>

namespace twk {

// Inspection's result together with the chosen folder's path inside the
// archive ('/'-separated), which the install unpacks from.
struct ArchiveInspection {
    ZipInspectionResult result;
    std::string folder_in_archive;
};

ArchiveInspection _inspect_archive(const std::filesystem::path& zip_path);

}  // namespace twk
