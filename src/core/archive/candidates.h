#pragma once

#include <filesystem>
#include <vector>

// Plug-in archives beside the executable.
namespace twk {

// The archives in `base_dir` named like "Tarnwick*.zip", else every "*.zip",
// matched case-blind and sorted by their lower-case names; resolved paths.
std::vector<std::filesystem::path> find_candidate_zip_files(const std::filesystem::path& base_dir);

}  // namespace twk
