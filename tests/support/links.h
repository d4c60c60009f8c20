#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Links made by the system's own calls, for the tests of the platform's link
// handling: where the standard library makes none (GCC 12's MinGW library),
// CreateSymbolicLinkW, and junctions through FSCTL_SET_REPARSE_POINT.
namespace twk::test {

// Makes `link` a symbolic link to `target`, a folder link when `folder`.
// Gives the reason instead when none can be made here, or the call reported
// success and made nothing (Wine 8).
std::optional<std::string> make_symbolic_link(const std::filesystem::path& target,
                                              const std::filesystem::path& link, bool folder);

// Makes `link` a junction to the folder `target` (Windows' own kind of folder
// link). Gives the reason instead where none can be made: every other system,
// and Wine 8, which refuses the reparse point.
std::optional<std::string> make_junction(const std::filesystem::path& target,
                                         const std::filesystem::path& link);

}  // namespace twk::test
