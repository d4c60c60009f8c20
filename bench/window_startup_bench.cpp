// Time from process start to the first painted frame of the installer window,
// against a minimal Qt window, under the X server named by DISPLAY. Runs the
// two programs alternately and prints the medians and their ratio.
#include "x11_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Program {
    const char* name;
    std::string path;
    std::string title;
    // Points inside the window (from its top-left corner) and the colours
    // they show once the first frame is on the screen.
    std::vector<std::pair<std::pair<int, int>, std::uint32_t>> painted;
};

double run_once(twk::x11::Session& session, const Program& program, const std::string& home) {
    const auto start = Clock::now();
    const pid_t pid = twk::x11::spawn(program.path, {}, {"HOME=" + home}, home);
    const auto window = session.wait_for_window(program.title, 60s);
    if (!window) {
        std::fprintf(stderr, "%s: no window\n", program.name);
        std::exit(1);
    }
    for (;;) {
        bool done = true;
        for (const auto& [point, color] : program.painted) {
            done =
                done && session.pixel(window->x + point.first, window->y + point.second) == color;
        }
        if (done) {
            break;
        }
        if (Clock::now() - start > 60s) {
            std::fprintf(stderr, "%s: never painted\n", program.name);
            std::exit(1);
        }
        std::this_thread::sleep_for(500us);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    session.request_close(window->id);
    twk::x11::wait_for_exit(pid, 60s);
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("twk_bench_home_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);

    // The installer's background, and white inside the header card.
    const Program installer{"twk_installer",
                            TWK_INSTALLER_EXECUTABLE,
                            "Vellorin v1.0",
                            {{{5, 5}, 0xF3F6FB}, {{22, 22}, 0xFFFFFF}}};
    const Program minimal{"minimal Qt window",
                          TWK_MINIMAL_WINDOW_EXECUTABLE,
                          "Minimal window",
                          {{{5, 5}, 0xF3F6FB}, {{22, 22}, 0xF3F6FB}}};

    twk::x11::Session session;
    // One unmeasured run each warms the file cache.
    run_once(session, installer, home.string());
    run_once(session, minimal, home.string());

    std::vector<double> installer_ms;
    std::vector<double> minimal_ms;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        installer_ms.push_back(run_once(session, installer, home.string()));
        minimal_ms.push_back(run_once(session, minimal, home.string()));
        ratios.push_back(installer_ms.back() / minimal_ms.back());
    }
    std::filesystem::remove_all(home);

    std::printf("start to first painted frame, median of %d alternating runs\n", runs);
    std::printf("  %-20s %8.1f ms\n", installer.name, median(installer_ms));
    std::printf("  %-20s %8.1f ms\n", minimal.name, median(minimal_ms));
    std::printf("  ratio (median of pairwise ratios) %.2f\n", median(ratios));
    return 0;
}
