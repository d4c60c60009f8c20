// The dry run's room check on real small volumes: where the real run would
// fill the disk, the dry run says so first and changes nothing; where it
// fits, both pass.
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/plans.h"
#include "engine_fixture.h"
#include "hostile_support.h"
#include "undo_support.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Plans an install and then really runs it in the same state, with either the temporary folder or
// the target on a small mounted volume, and compares both outcomes with the patterns given for
// that case.
class DryRunSpace : public EngineTest {
  protected:
    fs::path plugin_with(const std::string& name, std::size_t size) {
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file("Tarnwick/big.bin", std::string(size, 'z')));
        return archive(name, items);
    }
};

// The volume has 16 MiB: the 24 MiB payload cannot fit on it, the 2 MiB one can. Where no such
// volume can be mounted, the test is skipped with the reason.
TEST_F(DryRunSpace, TooLittleRoomIsFoundBeforeAnythingWhereTheRealRunFillsTheDisk) {
    std::string why_not;
    const auto volume = SmallVolume::mount(scratch / "small", 16u << 20, why_not);
    if (!volume) {
        GTEST_SKIP() << why_not;
    }
    const fs::path large = plugin_with("large.zip", 24u << 20);
    const fs::path small = plugin_with("small.zip", 2u << 20);
    const fs::path elsewhere = scratch / "target";
    const fs::path on_volume = volume->path() / "target";
    // The amounts are left as patterns, since free space depends on what the file system itself
    // takes up.
    const auto room_text = [](const fs::path& where) {
        return "磁盘空间不足：" + where.string() +
               "\n需要约 [0-9.]+ MB，可用 [0-9.]+ (MB|KB|字节)。";
    };
    const struct {
        const char* title;
        // True points TMPDIR at the volume, false at the fixture's own temporary folder.
        bool temporary_on_volume;
        fs::path target;
        fs::path zip;
        std::string dry_failure;  // a regular expression; "" when both runs pass
        std::string real_failure;
    } cases[] = {
        {"unpacking more than the temporary folder's volume holds", true, elsewhere, large,
         room_text(volume->path()),
         "filesystem error: cannot write file: No space left on device.*"},
        {"installing more than the target's volume holds", false, on_volume, large,
         room_text(on_volume), "[\\s\\S]*No space left on device[\\s\\S]*"},
        {"what fits passes both", true, elsewhere, small, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(c.target);
        write_text(c.target / "init.py", "import os\n");
        ::setenv("TMPDIR", (c.temporary_on_volume ? volume->path() : tmp).c_str(), 1);
        // Taken after init.py is written, and with times, so that even a rewrite with the same
        // bytes would show.
        const Tree target_before = snapshot_with_times(c.target);
        const Tree volume_before = snapshot_with_times(volume->path());

        const std::string dry = failure_text([&] { plan_install(c.zip, c.target); });

        EXPECT_EQ(snapshot_with_times(c.target), target_before);
        EXPECT_EQ(snapshot_with_times(volume->path()), volume_before);
        // Runs only after the snapshots are compared, because it does change the target.
        const std::string real = failure_text([&] { install_from_zip(c.zip, c.target); });
        // regex_match must cover the whole text, so an empty pattern accepts only an empty failure
        // text.
        EXPECT_TRUE(std::regex_match(dry, std::regex(c.dry_failure))) << dry;
        EXPECT_TRUE(std::regex_match(real, std::regex(c.real_failure))) << real;
        // Gives back the room a target on the volume took; the last case unpacks there.
        fs::remove_all(c.target);
    }
}

}  // namespace
}  // namespace twk::test
