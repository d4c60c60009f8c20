#pragma once

#include "core/text/path_rules.h"

#include <optional>
#include <string>
#include <string_view>

// The one rule for a plug-in folder's name. Install writes the name into the
// registration block and uninstall reads it back from there to know which
// folder to remove, so a name is accepted only when it reads back as itself
// and names a folder of its own in the target.
namespace twk {

// The message that refuses `name` as a plug-in folder name on a platform of
// `style` ("插件目录名无效：“…”。" and the reason on a second line); nothing
// when the name is fine. Refused: text that is not UTF-8, "." and "..", control
// characters and line breaks, white space at either end (uninstall trims it),
// slashes and backslashes, the block's marker texts, the installer's own
// entries in the target letter case aside (Windows and macOS ignore it), and
// anything else that does not read back from a block as itself. In the
// Windows style also what Windows file names cannot hold: < > : " | ? *, a
// dot at the end, and device names such as NUL or com1.txt.
std::optional<std::string> plugin_dir_name_problem(std::string_view name, text::PathStyle style);

// The rule on this platform, failing with InstallerError and that message.
// Inspection, the manifest writer, a restore and (through the manifest
// reader) the status all hold names to it, so that no operation writes a
// name that another refuses to read back.
void check_plugin_dir_name(std::string_view name);

// Whether `name` is, letter case aside, one of the installer's own entries in
// a target folder.
bool is_installer_entry_name(std::string_view name);

}  // namespace twk
