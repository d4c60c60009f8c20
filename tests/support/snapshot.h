#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace twk::test {

// What a snapshot records for a folder; a file records its bytes and a link
// "link to <its target>".
inline constexpr std::string_view FOLDER_MARK = "<folder>";

// Every file, folder and link below `root` by its '/'-separated relative
// path, for before/after comparisons. Links are recorded, never followed.
// Nothing when `root` does not exist.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::filesystem::path& root);

}  // namespace twk::test
