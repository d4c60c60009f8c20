#include "core/cli/cli.h"

#include "core/archive/candidates.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/platform/platform.h"

#include <exception>
#include <new>

namespace twk {

namespace fs = std::filesystem;

CliArgs parse_cli_args(const std::vector<std::string>& argv) {
    CliArgs args{"gui", std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--install" || arg == "/install") {
            args.action = "install";
        } else if (arg == "--uninstall" || arg == "/uninstall") {
            args.action = "uninstall";
        } else if (arg == "--zip" || arg == "/zip") {
            if (i + 1 == argv.size()) {
                throw InstallerError("参数 --zip 后面缺少文件路径。");
            }
            args.zip_path = argv[++i];
        } else if (arg == "--target" || arg == "--nuke-dir" || arg == "/target") {
            if (i + 1 == argv.size()) {
                throw InstallerError("参数 --target 后面缺少目录路径。");
            }
            args.nuke_dir = argv[++i];
        }
    }
    return args;
}

int run_cli(const std::vector<std::string>& argv) {
    const CliArgs args = parse_cli_args(argv);
    std::optional<fs::path> target;
    if (args.nuke_dir && !args.nuke_dir->empty()) {
        target = path_from_utf8(*args.nuke_dir);
    }

    std::string message;
    if (args.action == "install") {
        fs::path zip_path;
        if (args.zip_path && !args.zip_path->empty()) {
            zip_path = path_from_utf8(*args.zip_path);
        } else {
            const std::vector<fs::path> candidates = find_candidate_zip_files(get_app_base_dir());
            if (candidates.empty()) {
                throw InstallerError("未指定 --zip，且程序目录下没有找到可用 zip。");
            }
            zip_path = candidates.front();
        }
        message = install_from_zip(zip_path, target).message;
    } else if (args.action == "uninstall") {
        message = uninstall_plugin(target).message;
    } else {
        return 1;
    }
    platform::write_standard_stream(platform::StandardStream::output, message + "\n");
    return 0;
}

std::optional<int> run_command_line_entry(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
    if (arguments.empty()) {
        return std::nullopt;
    }
    // `twk_installer --install ... | head` must end with the install's exit
    // code, not be killed by the pipe's reader leaving early.
    platform::ignore_broken_pipe();
    try {
        if (run_cli(arguments) == 0) {
            return 0;
        }
        return std::nullopt;
    } catch (const std::exception& failure) {
        const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
        const std::string text = std::string(CLI_ERROR_PREFIX) +
                                 (out_of_memory ? "内存不足，操作没有完成。" : failure.what()) +
                                 "\n";
        if (!platform::write_standard_stream(platform::StandardStream::error, text)) {
            platform::write_standard_stream(platform::StandardStream::output, text);
        }
        return 1;
    }
}

}  // namespace twk
