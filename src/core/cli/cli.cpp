/*
 * Turns the argument list into CliArgs, runs the one action it names and prints a text for it.
 * Control goes from run_command_line_entry through the parser to run_parsed, which picks between
 * verify, the recorded actions and a plain install or uninstall with progress. An empty result
 * means that no action was named: the entry passes it on, while run_cli turns it into 1.
 * Exceptions pass through all of these except the entry, which reports them and gives 1.
 */
#include "core/cli/cli.h"

#include "core/archive/candidates.h"
#include "core/cli/json_report.h"
#include "core/cli/reported_actions.h"
#include "core/cli/terminal_progress.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/platform/platform.h"
#include "core/verify.h"

#include <exception>
#include <new>

namespace twk {

namespace fs = std::filesystem;

// Later options win: `--install --uninstall` ends as an uninstall. An argument that matches no
// option is skipped without an error.
void parse_cli_args_into(CliArgs& args, const std::vector<std::string>& argv) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--install" || arg == "/install") {
            args.action = "install";
        } else if (arg == "--uninstall" || arg == "/uninstall") {
            args.action = "uninstall";
        } else if (arg == "--zip" || arg == "/zip") {
            // Tested before the index moves, since argv[i + 1] would lie past the end. With
            // `--json --zip`, i is 1 and the size 2, so this throws with args.json already set.
            if (i + 1 == argv.size()) {
                throw InstallerError("参数 --zip 后面缺少文件路径。");
            }
            // The value is taken as it stands, even when it looks like an option, and the index
            // steps over it: in `--zip a.zip --install` i goes from 0 to 1 here and the loop goes
            // on at 2.
            args.zip_path = argv[++i];
        } else if (arg == "--target" || arg == "--nuke-dir" || arg == "/target") {
            if (i + 1 == argv.size()) {
                throw InstallerError("参数 --target 后面缺少目录路径。");
            }
            args.nuke_dir = argv[++i];
        } else if (arg == "--restore" || arg == "/restore") {
            args.action = "restore";
        } else if (arg == "--status" || arg == "/status") {
            args.action = "status";
        } else if (arg == "--verify" || arg == "/verify") {
            args.action = "verify";
        } else if (arg == "--backup" || arg == "/backup") {
            if (i + 1 == argv.size()) {
                throw InstallerError("参数 --backup 后面缺少备份名称。");
            }
            args.backup = argv[++i];
        } else if (arg == "--plugin" || arg == "/plugin") {
            if (i + 1 == argv.size()) {
                throw InstallerError("参数 --plugin 后面缺少插件目录名。");
            }
            args.plugin = argv[++i];
        } else if (arg == "--dry-run" || arg == "/dry-run") {
            args.dry_run = true;
        } else if (arg == "--json" || arg == "/json") {
            args.json = true;
        }
    }
}

CliArgs parse_cli_args(const std::vector<std::string>& argv) {
    CliArgs args;
    parse_cli_args_into(args, argv);
    return args;
}

std::optional<fs::path> cli_target(const CliArgs& args) {
    if (args.nuke_dir && !args.nuke_dir->empty()) {
        return path_from_utf8(*args.nuke_dir);
    }
    return std::nullopt;
}

// The program's folder is searched only when no archive, or an empty name, was given.
fs::path cli_archive(const CliArgs& args) {
    if (args.zip_path && !args.zip_path->empty()) {
        return path_from_utf8(*args.zip_path);
    }
    const std::vector<fs::path> candidates = find_candidate_zip_files(get_app_base_dir());
    if (candidates.empty()) {
        throw InstallerError("未指定 --zip，且程序目录下没有找到可用 zip。");
    }
    return candidates.front();
}

namespace {

// The exit code, or nothing when no action was named: the window's turn.
std::optional<int> run_parsed(const CliArgs& args) {
    // "gui" is the default that no option sets, so a lone `--json` ends here too.
    if (args.action == "gui") {
        return std::nullopt;
    }
    const auto print = [](const std::string& text) {
        platform::write_standard_stream(platform::StandardStream::output, text + "\n");
    };
    // Verify must be taken out before the next test: run_reported_action has no branch for it and
    // would run a restore. `--dry-run` changes nothing here.
    if (args.action == "verify") {
        // A difference is the answer, not a failure: 1, with the report.
        const TargetVerification verification = verify_target(cli_target(args));
        print(args.json ? verify_report_json(verification) : verification.message);
        return verification.all_match ? 0 : 1;
    }
    // Restore, status, dry runs and JSON reports build a record of the outcome.
    if (args.json || args.dry_run || args.action == "restore" || args.action == "status") {
        print(run_reported_action(args));
        return 0;
    }
    // Only install and uninstall are left by now, which is why the else below needs no test of its
    // own.
    const std::optional<fs::path> target = cli_target(args);
    std::string message;
    {
        // On a terminal only; its line ends before any error or result shows.
        TerminalProgress progress;
        if (args.action == "install") {
            message = install_from_zip(cli_archive(args), target, progress.callback()).message;
        } else {
            message = uninstall_plugin(target, args.plugin, progress.callback()).message;
        }
    }
    print(message);
    return 0;
}

}  // namespace

int run_cli(const std::vector<std::string>& argv) {
    return run_parsed(parse_cli_args(argv)).value_or(1);
}

std::optional<int> run_command_line_entry(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
    if (arguments.empty()) {
        return std::nullopt;
    }
    // `twk_installer --install ... | head` must end with the install's exit
    // code, not be killed by the pipe's reader leaving early.
    platform::ignore_broken_pipe();
    // Declared outside the try so that the handler can see what was parsed before a failure.
    CliArgs args;
    try {
        parse_cli_args_into(args, arguments);
        if (args.action != "gui") {
            platform::read_time_zone_once();
        }
        return run_parsed(args);
    } catch (const std::exception& failure) {
        // what() of a bad_alloc is the library's own wording, so this case gets a text for the
        // user.
        const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
        const std::string reason = out_of_memory ? "内存不足，操作没有完成。" : failure.what();
        if (args.json) {
            // `--json --zip` fails with the action still "gui", reported as null; `--json
            // --install --zip` reports "install".
            const std::optional<std::string> action =
                args.action == "gui" ? std::nullopt : std::optional<std::string>(args.action);
            platform::write_standard_stream(
                platform::StandardStream::output,
                failure_report_json(action, args.dry_run, reason) + "\n");
            return 1;
        }
        const std::string text = std::string(CLI_ERROR_PREFIX) + reason + "\n";
        if (!platform::write_standard_stream(platform::StandardStream::error, text)) {
            platform::write_standard_stream(platform::StandardStream::output, text);
        }
        return 1;
    }
}

}  // namespace twk
