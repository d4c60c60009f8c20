#pragma once

#include <filesystem>
#include <string>

namespace twk::test {

// What a backup's manifest records, read with the JSON library alone rather
// than the engine's reader: "<operation> <plug-in>; init.py: <copy or none>;
// plug-in folder: <copy or none>". Text that is no manifest of this format
// gives a line saying what is wrong.
std::string manifest_summary(const std::filesystem::path& manifest_file);

}  // namespace twk::test
