#pragma once

#include "core/text/utf8_path.h"

#include <filesystem>
#include <string>

// Where things are: the program's folder, the default target folder, the
// display form of paths, time stamps.
namespace twk {

// The folder that holds the running executable.
std::filesystem::path get_app_base_dir();

// <home>/.nuke, the home taken from HOME, else USERPROFILE, else the
// platform's own record.
std::filesystem::path get_default_nuke_dir();

// Creates the folder and its parents; fails unless a folder is there after.
void ensure_directory(const std::filesystem::path& path);

// The local time as YYYYMMDD_HHMMSS.
std::string timestamp_string();

// The display form of a path: the platform's separators, no repeated
// separators or "." components, no trailing separator; "." for the empty path.
// Control characters are shown as display_name shows them.
std::string display_path(const std::filesystem::path& path);

// A name as messages show it: control characters (NUL, line breaks, DEL, ...)
// written as \xNN, so that a message stays one line and is never cut short.
std::string display_name(std::string_view name);

}  // namespace twk
