// Passes that send a large tree to disk while it is still being written.
// Where they run, the failure of a pass is reported when the writing ends:
// the flush after it would no longer hear of what the pass found wrong.
#include "core/files/background_writeback.h"

#include "core/platform/platform.h"
#include "engine_fixture.h"

#include <atomic>
#include <string>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1u << 20;

TEST(BackgroundWriteback, PassesRunForLargeTreesAfterEnoughBytesAndTheirFailureIsReported) {
    struct Case {
        const char* what;
        std::size_t entries;
        std::uint64_t written;
        bool folder_exists;
        bool fails;  // where the volume is flushed as a whole
    };
    const Case cases[] = {
        {"a pass over the volume", 5000, 64 * MiB, true, false},
        {"a pass that cannot open the folder", 5000, 64 * MiB, false, true},
        {"too few bytes for a pass", 5000, 16 * MiB, false, false},
        {"a tree flushed file by file", 10, 64 * MiB, false, false},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / (c.folder_exists ? "here" : "missing");
        if (c.folder_exists) {
            fs::create_directories(folder);
        }
        const std::atomic<std::uint64_t> written{c.written};
        BackgroundWriteback writeback(folder, c.entries, written);
        const std::string failure = failure_text<fs::filesystem_error>([&] { writeback.finish(); });
        if (c.fails && platform::flushes_whole_volume(c.entries)) {
            EXPECT_EQ(failure, "filesystem error: cannot open folder: No such file or directory [" +
                                   folder.string() + "]");
        } else {
            EXPECT_EQ(failure, "");
        }
        EXPECT_EQ(fs::exists(folder), c.folder_exists);
    }
}

}  // namespace
}  // namespace twk::test
