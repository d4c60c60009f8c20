#pragma once

#include "core/constants.h"
#include "core/initpy/init_change.h"
#include "core/initpy/init_codec.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// init.py on disk: reading, writing, and the three operations the install and
// uninstall steps call.
namespace twk {

// The most of init.py the installer reads; a larger file is refused unread.
inline constexpr std::uintmax_t MAX_INIT_FILE_BYTES = 64u << 20;

// The file's text and the encoding it was read in. Only a regular file (or a
// link to one) of at most MAX_INIT_FILE_BYTES is read: anything else fails
// with an InstallerError naming the path, a folder with the system's error.
DecodedText read_init_file(const std::filesystem::path& path);

// Fails with that same error, before anything changes, when the init.py at
// the path could not be read (a folder with the system's own error, as its
// read fails); nothing there passes.
void check_init_file(const std::filesystem::path& path);

std::string read_text_best_effort(const std::filesystem::path& path);

void write_text_utf8(const std::filesystem::path& path, std::string_view text);

// Writes the registration block. A file kept in a declared encoding other than
// UTF-8 gets the name in Python's ascii() form when the name's characters would
// not read back as themselves under that declaration. Returns what it did:
// created the file, added the block or replaced it.
InitChange upsert_init_py(const std::filesystem::path& init_py, std::string_view package_dir_name);

// Removes the plug-in's marked blocks or, when it has none, what early
// installers wrote unmarked. Returns what it did: removed a marked block or an
// unmarked one; found nothing of the plug-in (unchanged) or no init.py (absent).
InitChange remove_init_block(const std::filesystem::path& init_py,
                             std::string_view package_dir_name = DEFAULT_PLUGIN_NAME);

std::string infer_installed_plugin_name(const std::filesystem::path& nuke_dir,
                                        std::string_view fallback = DEFAULT_PLUGIN_NAME);

}  // namespace twk
