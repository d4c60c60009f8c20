/*
 * Gives each engine test its own folders and environment, with helpers that build archives, plant
 * an earlier install and check a refusal. SetUp points the temporary-folder variables at tmp,
 * which is what lets leftovers see files the engine failed to clear away. The variables stay
 * changed until TearDown destroys the objects holding their old values.
 */
#include "engine_fixture.h"

#include "core/archive/inspection.h"
#include "core/installer_error.h"
#include "core/operations.h"

#include <fstream>

namespace twk::test {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

void EngineTest::SetUp() {
    tmp = scratch / "tmp";
    home = scratch / "home";
    fs::create_directories(tmp);
    fs::create_directories(home);
    fs::create_directories(scratch / "archives");
    // The engine's temporary folder: TMPDIR here, TMP and TEMP on Windows.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        variables_.push_back(std::make_unique<ScopedVariable>(name, utf8(tmp)));
    }
    variables_.push_back(std::make_unique<ScopedVariable>("HOME", utf8(home)));
    // Unset rather than redirected, so that HOME is the one of the two that names a home folder.
    variables_.push_back(std::make_unique<ScopedVariable>("USERPROFILE", std::nullopt));
}

void EngineTest::TearDown() {
    // Put back in reverse order, so that the earliest saved value wins.
    while (!variables_.empty()) {
        variables_.pop_back();
    }
}

fs::path EngineTest::archive(const std::string& name, const std::vector<ZipItem>& items) {
    const fs::path path = scratch / "archives" / name;
    write_zip(path, items);
    return path;
}

std::vector<std::string> EngineTest::leftovers() const {
    std::vector<std::string> names;
    // Looks at direct children alone, in no particular order; a folder counts as one name.
    for (const auto& entry : fs::directory_iterator(tmp)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

void EngineTest::expect_refused_before_writing(const fs::path& zip, const fs::path& target,
                                               const std::string& message) const {
    // Taken before both calls, so one comparison at the end covers the inspection and the install.
    const Tree before = snapshot(target);
    // A call that succeeds gives "", which fails against any non-empty message; an exception of an
    // unrelated type passes through failure_text.
    EXPECT_EQ(failure_text<InstallerError>([&] { inspect_plugin_zip(zip); }), message);
    EXPECT_EQ(failure_text<InstallerError>([&] { install_from_zip(zip, target); }), message);
    EXPECT_EQ(snapshot(target), before);
    EXPECT_TRUE(leftovers().empty());
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    write_bytes(path, text);
}

void write_old_install(const fs::path& target) {
    write_text(target / "init.py", "user init\n");
    write_text(target / "Tarnwick/old.txt", "the old plug-in\n");
}

}  // namespace twk::test
