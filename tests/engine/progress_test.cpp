// What an install and an uninstall tell of their progress while they work,
// and what a listener that fails leaves behind.
#include "core/archive/whole_entry.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/restore.h"
#include "engine_fixture.h"
#include "undo_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

class Progress : public EngineTest {
  protected:
    fs::path target() const { return scratch / "target"; }

    ProgressCallback recorder() {
        return [this](const OperationProgress& progress) { heard.push_back(progress); };
    }

    std::vector<OperationPhase> phases() const {
        std::vector<OperationPhase> order;
        for (const OperationProgress& progress : heard) {
            if (order.empty() || order.back() != progress.phase) {
                order.push_back(progress.phase);
            }
        }
        return order;
    }

    void expect_percent_rises_to_100() const {
        ASSERT_FALSE(heard.empty());
        for (std::size_t i = 1; i < heard.size(); ++i) {
            EXPECT_LE(heard[i - 1].percent, heard[i].percent) << "report " << i;
        }
        EXPECT_EQ(heard.back().percent, 100);
        EXPECT_EQ(heard.back().phase, OperationPhase::finished);
        EXPECT_LT(heard.front().percent, 100);
    }

    std::vector<OperationProgress> heard;
};

// Bytes that deflate cannot shrink much, so the unpacking has work to do.
std::string noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

TEST_F(Progress, InstallTellsEveryPhaseInOrderAndTheBytesAndFilesUnpacked) {
    // Too large to be read whole: streamed, and told while it is written.
    const std::string big = noise(WHOLE_ENTRY_LIMIT + 3 * 1024 * 1024 + 17, 1);
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    items.push_back(zip_file("Tarnwick/data/big.bin", big));
    items.push_back(zip_folder("Tarnwick/empty/"));
    items.push_back(zip_file("README.txt", "outside the plug-in, never unpacked"));
    const fs::path zip = archive("p.zip", items);
    write_old_install(target());

    const InstallResult result = install_from_zip(zip, target(), recorder());

    EXPECT_EQ(phases(), (std::vector<OperationPhase>{
                            OperationPhase::checking_archive, OperationPhase::backup,
                            OperationPhase::unpacking, OperationPhase::writing_init_py,
                            OperationPhase::finished}));
    expect_percent_rises_to_100();
    // The plug-in folder's four files; the folder entry and README.txt count for nothing.
    const std::uint64_t bytes = big.size() + std::string("# package\n").size() +
                                std::string("print('init')\n").size() +
                                std::string("print('menu')\n").size();
    std::vector<UnpackedAmount> unpacking;
    for (const OperationProgress& progress : heard) {
        if (progress.phase == OperationPhase::unpacking) {
            unpacking.push_back(progress.unpacked);
        } else {
            EXPECT_EQ(progress.unpacked.bytes_total, 0u);
        }
    }
    // The start, and within the big file (written by the thread that reports;
    // files the other thread writes are told with the next report).
    ASSERT_GE(unpacking.size(), 1u + 2u);
    for (const UnpackedAmount& amount : unpacking) {
        EXPECT_EQ(amount.bytes_total, bytes);
        EXPECT_EQ(amount.files_total, 4u);
        EXPECT_LE(amount.bytes_done, amount.bytes_total);
    }
    EXPECT_EQ(unpacking.front().bytes_done, 0u);
    EXPECT_EQ(unpacking.front().files_done, 0u);
    EXPECT_EQ(unpacking.back().bytes_done, bytes);
    EXPECT_EQ(unpacking.back().files_done, 4u);
    // The big file tells its progress while it is written, not only at its end.
    bool within_a_file = false;
    for (std::size_t i = 1; i < unpacking.size(); ++i) {
        within_a_file |= unpacking[i].files_done == unpacking[i - 1].files_done &&
                         unpacking[i].bytes_done > unpacking[i - 1].bytes_done;
    }
    EXPECT_TRUE(within_a_file);
    EXPECT_EQ(read_bytes(target() / "Tarnwick/data/big.bin"), big);

    // The id the result carries restores the state before the install, right away.
    const RestoreResult restored = restore_backup(target(), result.backup_id);
    EXPECT_EQ(restored.restored.id, result.backup_id);
    EXPECT_FALSE(fs::exists(target() / "Tarnwick/data"));
    EXPECT_TRUE(fs::exists(target() / "Tarnwick/old.txt"));
}

TEST_F(Progress, UninstallTellsBackupRemovalAndInitPy) {
    install_from_zip(archive("p.zip", plugin_files("Tarnwick")), target());
    const UninstallResult result = uninstall_plugin(target(), std::nullopt, recorder());
    EXPECT_EQ(phases(), (std::vector<OperationPhase>{
                            OperationPhase::backup, OperationPhase::removing_plugin,
                            OperationPhase::writing_init_py, OperationPhase::finished}));
    expect_percent_rises_to_100();
    EXPECT_FALSE(fs::exists(target() / "Tarnwick"));
    restore_backup(target(), result.backup_id);
    EXPECT_TRUE(fs::exists(target() / "Tarnwick/menu.py"));
}

TEST_F(Progress, ARefusedArchiveTellsOnlyItsCheck) {
    std::vector<ZipItem> items{zip_file("Tarnwick/__init__.py", "# no menu.py\n")};
    const fs::path zip = archive("p.zip", items);
    EXPECT_THROW(install_from_zip(zip, target(), recorder()), InstallerError);
    EXPECT_EQ(phases(), std::vector<OperationPhase>{OperationPhase::checking_archive});
    EXPECT_FALSE(fs::exists(target()));
}

// A listener that fails (a window closing, say) ends the operation where it
// stands, with its own failure, like any other: here after the backup, before
// anything is replaced.
TEST_F(Progress, AListenerThatThrowsEndsTheOperationWithItsFailure) {
    write_old_install(target());
    const Tree before = snapshot(target());
    const fs::path zip = archive("p.zip", plugin_files("Tarnwick"));
    const std::string failure = failure_text<std::runtime_error>([&] {
        install_from_zip(zip, target(), [](const OperationProgress& progress) {
            if (progress.phase == OperationPhase::unpacking) {
                throw std::runtime_error("stopped by the listener");
            }
        });
    });
    EXPECT_EQ(failure, "stopped by the listener");
    Tree after = snapshot(target());
    // Only the backup is new.
    std::erase_if(
        after, [](const auto& entry) { return entry.first.starts_with(".twk_installer_backups"); });
    EXPECT_EQ(after, before);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace twk::test
