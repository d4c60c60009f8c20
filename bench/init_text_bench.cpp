// init.py handling on large files: a file of user lines with 1,000 blocks of
// other plug-in folders, at several sizes. Time per megabyte should stay flat.
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string make_init_text(std::size_t target_bytes, int foreign_blocks) {
    std::string text = "# -*- coding: utf-8 -*-\r\n";
    const std::string filler = "value = compute('some user setting', 42)  # 中文注释\r\n";
    // Only filler counts towards the target: 1 MB over 1,000 blocks is 1,048 bytes each, and the
    // blocks come on top. `foreign_blocks` must not be 0.
    const std::size_t per_block = target_bytes / static_cast<std::size_t>(foreign_blocks);
    for (int i = 0; i < foreign_blocks; ++i) {
        const std::size_t stop = text.size() + per_block;
        while (text.size() < stop) {
            text += filler;
        }
        text += twk::build_init_block("Other_" + std::to_string(i));
    }
    return text;
}

// Returns the fastest run in milliseconds, which keeps out delays from other processes. With no
// runs it returns the starting 1e300.
template <typename F>
double best_of(int runs, F&& body) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "twk_init_bench";
    fs::create_directories(dir);
    const fs::path init_py = dir / "init.py";

    std::printf(
        "| init.py size | install (text) | uninstall (text) | install+uninstall on disk | ms per "
        "MB (disk) |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (const std::size_t megabytes : {1u, 5u, 10u}) {
        const std::string text = make_init_text(megabytes << 20, 1000);
        std::string installed;
        // Each run starts from the unchanged `text`, so the repeats do equal work. The result left
        // in `installed` is the input of the cleanup measurement below.
        const double upsert_ms =
            best_of(5, [&] { installed = twk::upsert_init_text(text, "Tarnwick"); });
        const double cleanup_ms =
            best_of(5, [&] { (void)twk::cleanup_init_text(installed, "Tarnwick"); });
        const double disk_ms = best_of(5, [&] {
            // Rewriting the file inside the timed body gives each run the same start, so the disk
            // figure includes this write. The temporary stream closes at the end of the statement,
            // before the file is read back.
            std::ofstream(init_py, std::ios::binary) << text;
            twk::upsert_init_py(init_py, "Tarnwick");
            twk::remove_init_block(init_py, "Tarnwick");
        });
        // The last column divides by the nominal size, not by the slightly larger real length of
        // `text`.
        std::printf("| %zu MB | %.1f ms | %.1f ms | %.1f ms | %.1f |\n", megabytes, upsert_ms,
                    cleanup_ms, disk_ms, disk_ms / static_cast<double>(megabytes));
    }
    fs::remove_all(dir);
    return 0;
}
