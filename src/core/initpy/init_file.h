#pragma once

#include "core/constants.h"
#include "core/initpy/init_codec.h"

#include <filesystem>
#include <string>
#include <string_view>

// init.py on disk: reading, writing, and the three operations the install and
// uninstall steps call.
namespace twk {

// The file's text and the encoding it was read in.
DecodedText read_init_file(const std::filesystem::path& path);

std::string read_text_best_effort(const std::filesystem::path& path);

void write_text_utf8(const std::filesystem::path& path, std::string_view text);

void upsert_init_py(const std::filesystem::path& init_py, std::string_view package_dir_name);

bool remove_init_block(const std::filesystem::path& init_py,
                       std::string_view package_dir_name = DEFAULT_PLUGIN_NAME);

std::string infer_installed_plugin_name(const std::filesystem::path& nuke_dir,
                                        std::string_view fallback = DEFAULT_PLUGIN_NAME);

}  // namespace twk
