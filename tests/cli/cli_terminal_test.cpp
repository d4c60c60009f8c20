// Progress on standard error: shown on a terminal (a pseudo-terminal made by
// Python's pty module), never on a pipe or in a file, never with --json.
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
};

// Starts the installer through a Python helper that connects its standard error to either a
// terminal or a pipe and reports the result as JSON.
class OnTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(scratch / "home");
        fs::create_directories(scratch / "tmp");
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        // These five files and the three from plugin_files make eight, the total that the progress
        // test looks for as "8/8".
        for (int i = 0; i < 5; ++i) {
            items.push_back(zip_file("Tarnwick/data/" + std::to_string(i) + ".txt", "data"));
        }
        write_zip(zip, items);
    }

    // `stream` is "terminal" or "pipe": where standard error goes.
    Outcome run(const char* stream, const std::vector<std::string>& args) {
        ProcessRequest request =
            installer_request(TWK_INSTALLER_EXECUTABLE, args, scratch / "home", scratch / "tmp");
        // installer_request puts the executable first. It is taken out and the helper put before
        // it, giving: Python, helper script, stream, installer, then the installer's arguments.
        // The rest of the request, with its home and temporary folders, is kept.
        request.arguments.erase(request.arguments.begin());
        request.arguments.insert(request.arguments.begin(), {TWK_PYTHON_EXECUTABLE, TWK_ON_TERMINAL,
                                                             stream, TWK_INSTALLER_EXECUTABLE});
        const CommandResult result = run_process(request);
        // This is the helper's exit code, which must be 0 even when the installer fails; the
        // installer's own code comes from "exit" in the report.
        EXPECT_EQ(result.exit_code, 0) << result.output;
        const nlohmann::json report = nlohmann::json::parse(result.output);
        return {report["exit"].get<int>(), report["out"].get<std::string>(),
                report["err"].get<std::string>()};
    }

    // Must stay the first member: members are initialised in the order of declaration, and the two
    // paths below are built from it.
    TempDir scratch;
    fs::path zip = scratch / "p.zip";
    fs::path target = scratch / "target";
};

// The terminal's lines are written over in place ("\r"); the last ends the line.
std::vector<std::string> shown_lines(const std::string& err) {
    // For "abc 5%\rde 9%  \r\n" the result is "abc 5%" and "de 9%". The "\n" after the last "\r"
    // meets an empty line and adds nothing.
    std::vector<std::string> lines;
    std::string line;
    for (const char c : err) {
        if (c == '\r' || c == '\n') {
            // Spaces wipe a longer line shown before.
            const auto end = line.find_last_not_of(' ');
            if (!line.empty() && end != std::string::npos) {
                lines.push_back(line.substr(0, end + 1));
            }
            line.clear();
        } else {
            line += c;
        }
    }
    // Text left over here had neither "\r" nor "\n" after it.
    EXPECT_EQ(line, "") << "the last line was not ended";
    return lines;
}

TEST_F(OnTerminal, InstallAndUninstallShowTheirProgressOnATerminal) {
    const Outcome installed =
        run("terminal", {"--install", "--zip", zip.string(), "--target", target.string()});
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_EQ(installed.out.rfind("安装完成。", 0), 0u) << installed.out;
    const std::vector<std::string> lines = shown_lines(installed.err);
    ASSERT_GE(lines.size(), 5u) << installed.err;
    // The first and last lines are fixed. Those between are searched for as fragments of the raw
    // text, so neither their number nor the figures that follow the file count matter.
    EXPECT_EQ(lines.front(), "[TWK Installer] 检查压缩包 0%");
    EXPECT_EQ(lines.back(), "[TWK Installer] 完成 100%");
    const std::string all = installed.err;
    EXPECT_NE(all.find("[TWK Installer] 备份 5%"), std::string::npos) << all;
    EXPECT_NE(all.find("个文件，"), std::string::npos) << all;
    EXPECT_NE(all.find("（8/8 个文件，"), std::string::npos) << all;
    EXPECT_NE(all.find("[TWK Installer] 写入 init.py 95%"), std::string::npos) << all;

    const Outcome removed = run("terminal", {"--uninstall", "--target", target.string()});
    EXPECT_EQ(removed.exit_code, 0);
    // An uninstall has a fixed set of steps, so the whole list is compared, and an added or
    // repeated line fails the test.
    EXPECT_EQ(shown_lines(removed.err),
              (std::vector<std::string>{
                  "[TWK Installer] 备份 0%", "[TWK Installer] 移除插件目录 45%",
                  "[TWK Installer] 写入 init.py 90%", "[TWK Installer] 完成 100%"}));
}

// Nothing but the error on a pipe, and nothing with --json even on a terminal.
TEST_F(OnTerminal, NoProgressOnAPipeOrWithJson) {
    const Outcome piped =
        run("pipe", {"--install", "--zip", zip.string(), "--target", target.string()});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "");
    // Uses another target so that this is a first install like the piped one, not an update of it.
    const Outcome json = run("terminal", {"--install", "--zip", zip.string(), "--target",
                                          (scratch / "other").string(), "--json"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out.front(), '{');
    const Outcome piped_failure =
        run("pipe", {"--install", "--zip", (scratch / "none.zip").string()});
    EXPECT_EQ(piped_failure.exit_code, 1);
    EXPECT_EQ(piped_failure.err,
              "[TWK Installer] 错误：找不到插件压缩包：" + (scratch / "none.zip").string() + "\n");
}

// A failure after progress was shown starts on a line of its own.
TEST_F(OnTerminal, AFailureStartsOnALineOfItsOwn) {
    // A regular file as target passes the argument and archive checks, so the failure comes after
    // progress has been shown.
    write_bytes(scratch / "a-file", "x");
    const Outcome failed = run("terminal", {"--install", "--zip", zip.string(), "--target",
                                            (scratch / "a-file").string()});
    EXPECT_EQ(failed.exit_code, 1);
    const std::size_t error = failed.err.find("[TWK Installer] 错误：");
    ASSERT_NE(error, std::string::npos) << failed.err;
    // Something must come before the error, both to prove that progress was shown and because the
    // next check reads the character at error - 1.
    ASSERT_GT(error, 0u);
    // The terminal turns "\n" into "\r\n".
    EXPECT_EQ(failed.err[error - 1], '\n') << failed.err;
    EXPECT_NE(failed.err.find("检查压缩包"), std::string::npos);
}

}  // namespace
}  // namespace twk::test
