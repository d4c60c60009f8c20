#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The command line: parsing, running an install or uninstall, and the entry
// that decides between the command line and the window.
namespace twk {

struct CliArgs {
    // "install", "uninstall", "restore", "status", "verify" or "gui"
    std::string action = "gui";
    std::optional<std::string> zip_path;
    std::optional<std::string> nuke_dir;
    std::optional<std::string> backup;  // the backup a restore puts back
    std::optional<std::string> plugin;  // the plug-in folder an uninstall removes
    bool dry_run = false;
    bool json = false;
};

inline constexpr std::string_view CLI_ERROR_PREFIX = "[TWK Installer] 错误：";

// Fails with InstallerError when an option lacks its value.
CliArgs parse_cli_args(const std::vector<std::string>& argv);

// The same, filling `args` as far as it gets: a failure's report needs to
// know whether --json came before it.
void parse_cli_args_into(CliArgs& args, const std::vector<std::string>& argv);

// The target folder the arguments name; nothing (the default) when none or
// an empty one.
std::optional<std::filesystem::path> cli_target(const CliArgs& args);

// The archive to install: the one named, else the first beside the executable.
std::filesystem::path cli_archive(const CliArgs& args);

// 0 after a finished action, 1 when no action was named or --verify found a
// plug-in modified since its install. Every failure leaves as an exception.
int run_cli(const std::vector<std::string>& argv);

// The process's command line (argv as main receives it): an exit code when the
// command line decided (1 also for --verify's differences), nothing when the window is to open (no
// arguments, or none that names an action). A failure is written to standard error (standard output
// when there is none) after the error prefix, and gives 1.
std::optional<int> run_command_line_entry(int argc, char** argv);

}  // namespace twk
