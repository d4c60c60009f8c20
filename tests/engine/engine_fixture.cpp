/*
 * Gives each engine test its own temp and home folders under scratch by pointing the environment
 * at them, and puts the old values back afterwards. SetUp has to run before a test uses tmp, home
 * or archive(), since it makes those folders. The free helpers write files and turn a folder tree
 * into a map, so that two states can be compared.
 */
#include "engine_fixture.h"

#include <cstdlib>
#include <fstream>

namespace twk::test {

namespace fs = std::filesystem;

void EngineTest::SetUp() {
    for (const char* name : {"TMPDIR", "HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        // A variable that was unset is kept as nullopt, apart from one set to an empty string, so
        // TearDown can unset it again.
        saved_environment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    tmp = scratch / "tmp";
    home = scratch / "home";
    fs::create_directories(tmp);
    fs::create_directories(home);
    fs::create_directories(scratch / "archives");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("USERPROFILE");
}

void EngineTest::TearDown() {
    for (const auto& [name, value] : saved_environment_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

fs::path EngineTest::archive(const std::string& name, const std::vector<ZipItem>& items) {
    const fs::path path = scratch / "archives" / name;
    write_zip(path, items);
    return path;
}

std::vector<std::string> EngineTest::leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // A missing root gives the same empty map as an empty folder.
    if (!fs::exists(root)) {
        return out;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        out[relative] = entry.is_directory() ? "<dir>" : read_bytes(entry.path());
    }
    return out;
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    write_bytes(path, text);
}

}  // namespace twk::test
