#pragma once

#include <filesystem>

// Removing folder trees without ever following a link out of them.
namespace twk {

// Removes a file or folder tree; links inside are removed as links. Nothing
// there is not an error; a link at `path` itself is refused.
void remove_tree(const std::filesystem::path& path);

}  // namespace twk
