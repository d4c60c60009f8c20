// The unpacked plug-in is renamed into place when the temporary folder is on
// the target's volume and copied when it is not: either way the same files,
// bytes, modes (the read-only flag on Windows) and times of unpacking.
#include "core/operations.h"
#include "engine_fixture.h"
#include "hostile_support.h"

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// What one install left below the plug-in folder, keyed by path relative to it, so that installs
// into different targets compare with ==.
struct Installed {
    std::map<std::string, std::string> tree;
    std::map<std::string, std::string> modes;
    bool times_are_of_unpacking = true;
};

class Placement : public EngineTest {
  protected:
    Installed install_with_temporary_folder_in(const fs::path& temporary, const fs::path& target) {
        // Which of these variables names the temporary folder depends on the platform, so the
        // three are set alike before the install starts.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            set_variable(name, temporary.string());
        }
        ZipItem tool = zip_file("Tarnwick/bin/tool.sh", "#!/bin/sh\n");
        ZipItem old = zip_file("Tarnwick/docs/old.txt", "from 2000");
        // 2000-01-01 00:00:00 UTC. Were the archive's time carried over to the file, it would lie
        // far before `before` and clear times_are_of_unpacking.
        old.mtime = 946'684'800;
        ZipItem stored = zip_file("Tarnwick/data.bin", std::string(100'000, 'd'));
        stored.deflate = false;
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.insert(items.end(), {tool, old, stored, zip_folder("Tarnwick/empty/")});
        const fs::path zip = archive("p.zip", items);

        const auto before = fs::file_time_type::clock::now();
        install_from_zip(zip, target);
        const auto after = fs::file_time_type::clock::now();

        Installed result;
        result.tree = snapshot(target / "Tarnwick");
        // The walk starts below the plug-in folder, so that folder's own mode and time are not
        // recorded.
        for (const auto& entry : fs::recursive_directory_iterator(target / "Tarnwick")) {
            const std::string relative =
                fs::relative(entry.path(), target / "Tarnwick").generic_string();
            result.modes[relative] =
                std::to_string(static_cast<int>(fs::status(entry.path()).permissions()));
            // A file system with coarse times may round down to a moment before `before`, which
            // the two seconds below allow for. Rounding down cannot carry a time past `after`, so
            // that side has no slack.
            const auto time = fs::last_write_time(entry.path());
            // Folders get their times when their last file is unpacked.
            if (time < before - std::chrono::seconds(2) || time > after) {
                result.times_are_of_unpacking = false;
            }
        }
        // Rename or copy, nothing of the unpacking may stay behind in the temporary folder.
        EXPECT_TRUE(fs::is_empty(temporary));
        return result;
    }
};

TEST_F(Placement, RenamedOnOneVolumeCopiedAcrossVolumesWithTheSameResult) {
    const Installed same_volume = install_with_temporary_folder_in(tmp, scratch / "one");
    EXPECT_TRUE(same_volume.times_are_of_unpacking);
    EXPECT_EQ(same_volume.tree.at("docs/old.txt"), "from 2000");

    std::string why_not;
    // Mounted after the checks on one volume, so those have run even where no second volume can be
    // had and the rest is skipped.
    const auto volume = SmallVolume::mount(scratch / "other", 8u << 20, why_not);
    if (!volume) {
        GTEST_SKIP() << why_not;
    }
    const Installed across = install_with_temporary_folder_in(volume->path(), scratch / "two");
    EXPECT_EQ(across.tree, same_volume.tree);
    EXPECT_EQ(across.modes, same_volume.modes);
    EXPECT_TRUE(across.times_are_of_unpacking);
}

}  // namespace
}  // namespace twk::test
