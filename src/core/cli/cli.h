#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line: parsing, running an install or uninstall, and the entry
// that decides between the command line and the window.
namespace twk {

struct CliArgs {
    std::string action;  // "install", "uninstall" or "gui"
    std::optional<std::string> zip_path;
    std::optional<std::string> nuke_dir;
};

inline constexpr std::string_view CLI_ERROR_PREFIX = "[TWK Installer] 错误：";

// Fails with InstallerError when an option lacks its value.
CliArgs parse_cli_args(const std::vector<std::string>& argv);

// 0 after a finished install or uninstall, 1 when no action was named. Every
// failure leaves as an exception.
int run_cli(const std::vector<std::string>& argv);

// The process's command line (argv as main receives it): an exit code when the
// command line decided, nothing when the window is to open (no arguments, or
// none that names an action). A failure is written to standard error (standard
// output when there is none) after the error prefix, and gives 1.
std::optional<int> run_command_line_entry(int argc, char** argv);

}  // namespace twk
