// Feeds arbitrary argument lists (separated by NUL bytes) to the parser.
#include "core/cli/cli.h"
#include "core/installer_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> argv;
    std::size_t from = 0;
    // With <= an empty input still gives one empty argument, and a trailing NUL gives a last empty
    // one. For "a\0b" (size 3) from goes 0, 2, 4 and the list is "a", "b".
    while (from <= input.size()) {
        const std::size_t nul = std::min(input.find('\0', from), input.size());
        argv.emplace_back(input.substr(from, nul - from));
        from = nul + 1;
    }
    try {
        const twk::CliArgs parsed = twk::parse_cli_args(argv);
        // An accepted list must resolve to one of these six actions.
        if (parsed.action != "install" && parsed.action != "uninstall" &&
            parsed.action != "restore" && parsed.action != "status" && parsed.action != "verify" &&
            parsed.action != "gui") {
            std::abort();
        }
    } catch (const twk::InstallerError& error) {
        const std::string_view text = error.what();
        // Rejection may carry only these four texts, compared byte for byte; exceptions of other
        // types are not caught and end the run.
        if (text != "参数 --zip 后面缺少文件路径。" && text != "参数 --target 后面缺少目录路径。" &&
            text != "参数 --backup 后面缺少备份名称。" &&
            text != "参数 --plugin 后面缺少插件目录名。") {
            std::abort();
        }
    }
    return 0;
}
