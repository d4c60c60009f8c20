// Keeping two installer processes from working on one target at once.
#include "core/files/target_lock.h"

#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/text/utf8_path.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace twk {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds DEFAULT_WAIT = 10s;
constexpr std::chrono::milliseconds POLL = 20ms;
constexpr std::chrono::milliseconds LONGEST_TEST_HOLD = 60s;

// Whole seconds print without a fraction, 10000 ms as "10". Adding 1000 to the remainder and
// cutting the first digit keeps leading zeros: 1050 ms gives "1." plus "050", trimmed to "1.05".
std::string seconds_text(std::chrono::milliseconds wait) {
    const long long ms = wait.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000);
    }
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1);
    // Stops before the point, since the remainder is not zero here and so leaves a digit other
    // than 0.
    while (text.back() == '0') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::chrono::milliseconds target_lock_wait() {
    const std::optional<std::string> value =
        platform::environment_variable("TWK_INSTALLER_LOCK_WAIT");
    if (value && !value->empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(value->c_str(), &end);
        // The whole value has to be a number, so "5s" falls back to the default, as do negative,
        // infinite and NaN values. The upper bound of one day also keeps the rounding below in
        // range.
        if (end != value->c_str() && *end == '\0' && std::isfinite(seconds) && seconds >= 0 &&
            seconds < 86400) {
            return std::chrono::milliseconds(std::llround(seconds * 1000));
        }
    }
    return DEFAULT_WAIT;
}

platform::FolderLock lock_target(const fs::path& target) {
    const std::chrono::milliseconds wait = target_lock_wait();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // The attempt comes before the deadline check, so a wait of 0 still tries once.
        if (std::optional<platform::FolderLock> lock = platform::try_lock_folder(target)) {
            return std::move(*lock);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw InstallerError("另一个安装或卸载正在使用目标文件夹，等了 " + seconds_text(wait) +
                                 " 秒仍未结束，请等它结束后再试：" + display_path(target));
        }
        std::this_thread::sleep_for(POLL);
    }
}

void hold_locked_window_for_tests() {
    const std::optional<std::string> gate_name =
        platform::environment_variable("TWK_INSTALLER_TEST_GATE");
    if (!gate_name || gate_name->empty()) {
        return;
    }
    const fs::path gate = path_from_utf8(*gate_name);
    // The temporary stream creates the file and closes it again within this condition; if it
    // cannot be created, there is no hold.
    if (!std::ofstream(gate)) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_TEST_HOLD;
    std::error_code ignored;
    // With the error code overload a failed check counts as "not there" and ends the hold instead
    // of throwing.
    while (fs::exists(gate, ignored) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(POLL);
    }
}

}  // namespace twk
