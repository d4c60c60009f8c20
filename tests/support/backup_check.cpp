/*
 * Turns a backup's manifest into one line of text that a test can compare whole; a failed read, a
 * parse error or a missing key comes back as text too, not as an exception.
 */
#include "backup_check.h"

#include "test_support.h"

#include <nlohmann/json.hpp>

namespace twk::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A value that is neither null nor a string throws here, and manifest_summary's catch reports it.
std::string copy_text(const json& copy) {
    return copy.is_null() ? "none" : copy.get<std::string>();
}

}  // namespace

std::string manifest_summary(const fs::path& manifest_file) {
    try {
        const json manifest = json::parse(read_bytes(manifest_file));
        if (manifest.at("format") != 1 || manifest.at("program").at("version") != "1.0") {
            return "unknown format or version";
        }
        return manifest.at("operation").get<std::string>() + " " +
               manifest.at("plugin_name").get<std::string>() +
               "; init.py: " + copy_text(manifest.at("init_py").at("copy")) +
               "; plug-in folder: " + copy_text(manifest.at("plugin_dir").at("copy"));
    } catch (const std::exception& error) {
        return std::string("no manifest: ") + error.what();
    }
}

}  // namespace twk::test
