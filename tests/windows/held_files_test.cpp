// A plug-in file held open by another process (Nuke with the plug-in loaded, a
// virus scanner) during a reinstall, an uninstall and a restore. Windows
// refuses to remove or rename such a file or the folders above it; every
// operation must then fail with nothing changed, wait for a holder that lets
// go soon, and keep an old folder it could move but not delete for a later
// run. Run under Wine, which keeps Windows' sharing modes but renames a
// folder with an open file inside (as Linux does); the check made before
// anything changes finds the file there too. Wine answers no Restart Manager
// query, so the program holding the file is not named here.
#include "core/files/backup_manifest.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/restore.h"
#include "engine_fixture.h"
#include "undo_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// twk_file_holder, started beside the test and ended when dropped.
class Holder {
  public:
    Holder(const fs::path& file, const std::string& mode, int milliseconds, const fs::path& ready)
        : process_(request(file, mode, milliseconds, ready)) {
        // The holder has the file open once it made its ready file.
        for (int i = 0; i < 3000 && !fs::exists(ready); ++i) {
            if (process_.wait_for(0us)) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        ready_ = fs::exists(ready);
    }
    bool ready() const { return ready_; }
    int wait() { return process_.wait(); }

  private:
    static ProcessRequest request(const fs::path& file, const std::string& mode, int milliseconds,
                                  const fs::path& ready) {
        ProcessRequest request;
        request.arguments = {TWK_FILE_HOLDER_EXECUTABLE, file.string(), mode,
                             std::to_string(milliseconds), ready.string()};
        return request;
    }

    ChildProcess process_;
    bool ready_ = false;
};

enum class Operation { reinstall, uninstall, restore };

const char* operation_name(Operation operation) {
    switch (operation) {
        case Operation::reinstall:
            return "reinstall";
        case Operation::uninstall:
            return "uninstall";
        case Operation::restore:
            return "restore";
    }
    return "";
}

class HeldFiles : public EngineTest, public ::testing::WithParamInterface<Operation> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        target = scratch / "nuke";
        v1 = version("v1.zip", "v1");
        v2 = version("v2.zip", "v2");
        install_from_zip(v1, target);
        if (GetParam() == Operation::restore) {
            // The restore puts v1 back over v2: the folder it replaces is v2's.
            install_from_zip(v2, target);
        }
        held = target / "Tarnwick" / "gizmos" / "g1.gizmo";
    }

    fs::path version(const std::string& name, const std::string& marker) {
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file("Tarnwick/gizmos/g0.gizmo", "g0 " + marker));
        items.push_back(zip_file("Tarnwick/gizmos/g1.gizmo", "g1 " + marker));
        return archive(name, items);
    }

    std::string run() {
        switch (GetParam()) {
            case Operation::reinstall:
                return install_from_zip(v2, target).message;
            case Operation::uninstall:
                return uninstall_plugin(target, std::string("Tarnwick")).message;
            case Operation::restore:
                return restore_backup(target, std::nullopt).message;
        }
        return "";
    }

    std::size_t backups() const { return list_backup_entries(target).size(); }

    fs::path target;
    fs::path v1;
    fs::path v2;
    fs::path held;
};

TEST_P(HeldFiles, AHeldFileFailsTheOperationWithNothingChanged) {
    const Tree plugin_before = snapshot(target / "Tarnwick");
    const std::string init_before = read_bytes(target / "init.py");
    const std::size_t backups_before = backups();

    Holder holder(held, "read", 0, scratch / "ready");
    ASSERT_TRUE(holder.ready());
    const std::string text = failure_text<InstallerError>([&] { run(); });

    EXPECT_EQ(text, "插件目录中的文件正被其他程序占用：" + shown(held) +
                        "\n请先关闭正在使用它的程序（例如 Nuke）后重试。"
                        "\n插件目录和 init.py 都没有改动。");
    EXPECT_EQ(snapshot(target / "Tarnwick"), plugin_before);
    EXPECT_EQ(read_bytes(target / "init.py"), init_before);
    EXPECT_EQ(backups(), backups_before) << "the check comes before the backup";
    EXPECT_FALSE(fs::exists(target / ".twk_installer_work"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_P(HeldFiles, AHolderThatLetsGoSoonIsWaitedFor) {
    Holder holder(held, "read", 500, scratch / "ready");
    ASSERT_TRUE(holder.ready());
    const std::string message = run();

    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(message.find("未能删除"), std::string::npos) << message;
    if (GetParam() == Operation::uninstall) {
        EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    } else {
        const std::string wanted = GetParam() == Operation::reinstall ? "g1 v2" : "g1 v1";
        EXPECT_EQ(read_bytes(target / "Tarnwick/gizmos/g1.gizmo"), wanted);
    }
    EXPECT_FALSE(fs::exists(target / ".twk_installer_work"));
}

// A scanner shares deleting: the old folder moves aside, but a file in it
// stays until the scanner lets go, so the folder is kept for a later run.
TEST_P(HeldFiles, AnOldFolderThatCannotBeDeletedIsKeptAndClearedByTheNextRun) {
    std::unique_ptr<Holder> holder =
        std::make_unique<Holder>(held, "read-delete", 0, scratch / "ready");
    ASSERT_TRUE(holder->ready());
    const std::string message = run();
    const fs::path work = target / ".twk_installer_work";
    if (fs::exists(target / "Tarnwick")) {
        EXPECT_NE(read_bytes(target / "Tarnwick/gizmos/g1.gizmo"), "");
    }
    ASSERT_TRUE(fs::is_directory(work)) << message;
    fs::path kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
        kept = entry.path();
    }
    EXPECT_NE(message.find("\n旧插件目录中仍有文件被其他程序占用，未能删除，已移到：" +
                           shown(kept) + "（下次运行安装器时会再删除）"),
              std::string::npos)
        << message;

    holder.reset();  // the scanner lets go
    install_from_zip(v1, target);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(read_bytes(target / "Tarnwick/gizmos/g1.gizmo"), "g1 v1");
}

INSTANTIATE_TEST_SUITE_P(Operations, HeldFiles,
                         ::testing::Values(Operation::reinstall, Operation::uninstall,
                                           Operation::restore),
                         [](const auto& info) { return operation_name(info.param); });

}  // namespace
}  // namespace twk::test
