// Where things are: the program's folder, the default target folder, the
// display form of paths, time stamps.
#include "core/files/paths.h"

#include "core/platform/platform.h"
#include "core/text/path_rules.h"

#include <ctime>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

std::string display_path(const fs::path& path) {
    return display_name(text::display_form(path_to_utf8(path), text::NATIVE_PATH_STYLE));
}

std::string display_name(std::string_view name) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out.push_back(DIGITS[byte >> 4]);
            out.push_back(DIGITS[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

fs::path get_app_base_dir() {
    return fs::canonical(platform::executable_path()).parent_path();
}

fs::path get_default_nuke_dir() {
    // HOME first, as the host application itself looks there before USERPROFILE.
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        const std::optional<std::string> value = platform::environment_variable(variable);
        if (value && !value->empty()) {
            return path_from_utf8(*value) / ".nuke";
        }
    }
    return platform::platform_home_folder() / ".nuke";
}

void ensure_directory(const fs::path& path) {
    if (path.empty()) {
        return;  // the current folder
    }
    std::error_code error;
    fs::create_directories(path, error);
    // create_directories accepts nothing but a folder at the path itself.
    if (error) {
        throw fs::filesystem_error("cannot create folder", path, error);
    }
}

std::string timestamp_string() {
    const std::tm now = platform::local_time_now();
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &now);
    return std::string(buffer, length);
}

}  // namespace twk
