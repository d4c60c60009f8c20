// Installing a large plug-in archive from the command line, side by side with
// two baselines run in the same rounds: `unzip -q` straight into a folder (one
// pass, the floor for a single-threaded tool) and `unzip -q` into a temporary
// folder plus `cp -a` of the plug-in folder (the two steps done by hand).
// Usage: twk_bench_install WORK_DIR [ROUNDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds;
    long peak_kib;
};

// Runs a command (argv form) and reports its wall time and peak resident memory.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // A child would write out what this process still buffers.
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        for (const std::string& e : env) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            ::_exit(126);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
    }
    return {seconds, usage.ru_maxrss};
}

void sync_disk() {
    ::sync();
}

// A plug-in of `files` files and about `megabytes` MB: many small text-like
// files, fewer larger ones, some incompressible; deflated and stored mixed.
void make_archive(const fs::path& path, int files, int megabytes) {
    std::mt19937_64 random(20250314);
    const std::uint64_t total = static_cast<std::uint64_t>(megabytes) << 20;
    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < files; ++i) {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        sizes.push_back(static_cast<std::uint64_t>(std::exp(u * 12.0)));  // 1 B to 160 KiB
    }
    std::uint64_t sum = 0;
    for (const auto s : sizes) {
        sum += s;
    }
    // A few large files carry the rest of the volume.
    const int large = std::max(1, files / 100);
    for (int i = 0; i < large; ++i) {
        sizes[static_cast<std::size_t>(i * 97 % files)] += (total - std::min(total, sum)) / large;
    }

    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    std::deque<std::string> keep;
    const std::string words =
        "import nuke\nnode = nuke.createNode('Blur')\nnode['size'].setValue(4)\n# 中文注释 ";
    for (int i = 0; i < files; ++i) {
        std::string name = "Tarnwick/pkg" + std::to_string(i % 40) + "/file" + std::to_string(i);
        std::string& data = keep.emplace_back();
        data.resize(sizes[static_cast<std::size_t>(i)]);
        const bool noisy = i % 3 == 0;
        for (std::size_t k = 0; k < data.size(); ++k) {
            data[k] = noisy ? static_cast<char>(random()) : words[(k * 7 + i) % words.size()];
        }
        if (i < 3) {
            name = std::string("Tarnwick/") + (i == 0   ? "__init__.py"
                                               : i == 1 ? "init.py"
                                                        : "menu.py");
        }
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        if (index < 0) {
            throw std::runtime_error(zip_strerror(archive));
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 noisy ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error(zip_strerror(archive));
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::uint64_t folder_bytes(const fs::path& root) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

}  // namespace

// The small road: what a script pays for each call. `--status` on a target
// holding one install of the sample plug-in against `unzip -l` of the sample
// archive, and that install against `unzip -q` of it, alternating, medians of
// pairwise ratios.
void print_command_line_start(const std::string& installer, const std::vector<std::string>& env,
                              const fs::path& work, int rounds) {
    const fs::path sample = TWK_SAMPLE_ARCHIVE;
    const fs::path small = work / "start";
    const auto reset = [&] {
        fs::remove_all(small);
        fs::create_directories(small);
    };
    reset();
    run({installer, "--install", "--zip", sample.string(), "--target", (small / "nuke").string()},
        env);
    std::vector<double> status, list, r_status, install, unzip, r_install;
    std::vector<double> install_durable, unzip_durable, r_durable;
    for (int round = 0; round < rounds; ++round) {
        Run a{}, b{};
        const auto status_run = [&] {
            return run({installer, "--status", "--target", (small / "nuke").string()}, env);
        };
        const auto list_run = [&] { return run({"unzip", "-l", sample.string()}); };
        if (round % 2 == 0) {
            a = status_run(), b = list_run();
        } else {
            b = list_run(), a = status_run();
        }
        status.push_back(a.seconds), list.push_back(b.seconds);
        r_status.push_back(a.seconds / b.seconds);
    }
    for (int round = 0; round < rounds; ++round) {
        Run a{}, b{};
        const auto install_run = [&] {
            return run({installer, "--install", "--zip", sample.string(), "--target",
                        (small / ("n" + std::to_string(round))).string()},
                       env);
        };
        const auto unzip_run = [&] {
            return run({"unzip", "-q", sample.string(), "-d",
                        (small / ("u" + std::to_string(round))).string()});
        };
        if (round % 2 == 0) {
            a = install_run(), b = unzip_run();
        } else {
            b = unzip_run(), a = install_run();
        }
        install.push_back(a.seconds), unzip.push_back(b.seconds);
        r_install.push_back(a.seconds / b.seconds);
    }
    // Until on disk, as the large install is weighed: the installer flushes
    // its commit points as it goes, unzip leaves its files to the system.
    for (int round = 0; round < rounds; ++round) {
        const fs::path installed = small / ("dn" + std::to_string(round));
        const fs::path unzipped = small / ("du" + std::to_string(round));
        const auto install_run = [&] {
            const Run done = run(
                {installer, "--install", "--zip", sample.string(), "--target", installed.string()},
                env);
            return done.seconds + run({"sync", "-f", installed.string()}).seconds;
        };
        const auto unzip_run = [&] {
            const Run done = run({"unzip", "-q", sample.string(), "-d", unzipped.string()});
            return done.seconds + run({"sync", "-f", unzipped.string()}).seconds;
        };
        sync_disk();
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = install_run(), b = unzip_run();
        } else {
            b = unzip_run(), a = install_run();
        }
        install_durable.push_back(a), unzip_durable.push_back(b);
        r_durable.push_back(a / b);
    }
    fs::remove_all(small);
    std::printf("Command line start (%s, %d alternating rounds each):\n\n",
                sample.filename().c_str(), rounds);
    std::printf("| | median time | ratio |\n|---|---:|---:|\n");
    std::printf("| twk_installer --status (one install) | %.1f ms | |\n", median(status) * 1e3);
    std::printf("| unzip -l | %.1f ms | %.2fx |\n", median(list) * 1e3, median(r_status));
    std::printf("| twk_installer --install (fresh target) | %.1f ms | |\n", median(install) * 1e3);
    std::printf("| unzip -q | %.1f ms | %.2fx |\n", median(unzip) * 1e3, median(r_install));
    std::printf("| twk_installer --install; sync -f | %.1f ms | |\n",
                median(install_durable) * 1e3);
    std::printf("| unzip -q; sync -f | %.1f ms | %.2fx |\n\n", median(unzip_durable) * 1e3,
                median(r_durable));
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORK_DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // TWK_BENCH_INSTALLER names another build (an older one, say) to measure
    // side by side with the same archives.
    const char* other_installer = std::getenv("TWK_BENCH_INSTALLER");
    const std::string installer = other_installer != nullptr && *other_installer != '\0'
                                      ? other_installer
                                      : TWK_INSTALLER_EXECUTABLE;
    fs::create_directories(work / "tmp");
    // The installer's temporary folder is on the same volume as its target.
    const std::vector<std::string> env = {"TMPDIR=" + (work / "tmp").string()};

    const fs::path big = work / "plugin-5000-files-200MB.zip";
    const fs::path small = work / "plugin-500-files-20MB.zip";
    // Written by a child: a child's peak memory counts what its parent held
    // when it forked, so this process must stay small.
    for (const auto& [path, files, megabytes] :
         {std::tuple{big, 5000, 200}, std::tuple{small, 500, 20}}) {
        if (fs::exists(path)) {
            continue;
        }
        std::fprintf(stderr, "writing %s\n", path.c_str());
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            make_archive(path, files, megabytes);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }

    const fs::path out = work / "out";
    const auto fresh = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
        sync_disk();
    };
    const auto install = [&](const fs::path& zip) {
        return run(
            {installer, "--install", "--zip", zip.string(), "--target", (out / "nuke").string()},
            env);
    };
    const auto unzip = [&] {
        return run({"unzip", "-q", big.string(), "-d", (out / "unzipped").string()});
    };
    // Until on disk: each side followed by `sync -f` of where it wrote, so the
    // installer's own flushes (it makes its backup and the new plug-in
    // durable before init.py vouches for them) are weighed against unzip's
    // data reaching the disk too.
    const auto synced = [&](Run done, const fs::path& folder) {
        const Run flushed = run({"sync", "-f", folder.string()});
        return Run{done.seconds + flushed.seconds, done.peak_kib};
    };
    const auto install_durable = [&] { return synced(install(big), out / "nuke"); };
    const auto unzip_durable = [&] { return synced(unzip(), out / "unzipped"); };
    const auto unzip_cp = [&] {
        const Run a = run({"unzip", "-q", big.string(), "-d", (out / "tmp").string()});
        const Run b = run({"cp", "-a", (out / "tmp/Tarnwick").string(), (out / "nuke").string()});
        return Run{a.seconds + b.seconds, std::max(a.peak_kib, b.peak_kib)};
    };

    std::vector<double> t_install, t_unzip, t_unzip_cp, r_unzip, r_unzip_cp;
    std::vector<double> t_install_durable, t_unzip_durable, r_durable;
    long peak_big = 0;
    long peak_unzip = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that neither side always runs on a warmer cache.
        Run a{}, b{}, c{};
        if (round % 2 == 0) {
            fresh(), a = install(big);
            fresh(), b = unzip();
            fresh(), c = unzip_cp();
        } else {
            fresh(), c = unzip_cp();
            fresh(), b = unzip();
            fresh(), a = install(big);
        }
        Run d{}, e{};
        if (round % 2 == 0) {
            fresh(), d = install_durable();
            fresh(), e = unzip_durable();
        } else {
            fresh(), e = unzip_durable();
            fresh(), d = install_durable();
        }
        t_install_durable.push_back(d.seconds);
        t_unzip_durable.push_back(e.seconds);
        r_durable.push_back(d.seconds / e.seconds);
        t_install.push_back(a.seconds);
        t_unzip.push_back(b.seconds);
        t_unzip_cp.push_back(c.seconds);
        r_unzip.push_back(a.seconds / b.seconds);
        r_unzip_cp.push_back(a.seconds / c.seconds);
        peak_big = std::max(peak_big, a.peak_kib);
        peak_unzip = std::max(peak_unzip, b.peak_kib);
    }
    // Same bytes as the one-pass baseline: checked once, outside the timing.
    fresh();
    install(big);
    unzip();
    const std::uint64_t installed = folder_bytes(out / "nuke/Tarnwick");
    const std::uint64_t unzipped = folder_bytes(out / "unzipped/Tarnwick");

    fresh();
    const long peak_small = install(small).peak_kib;
    fs::remove_all(out);

    std::printf("archive: %s (%.1f MB, 5,000 files), %d alternating rounds\n\n",
                big.filename().c_str(), static_cast<double>(fs::file_size(big)) / 1e6, rounds);
    std::printf("| | median time | install / this (median of pairwise ratios) |\n");
    std::printf("|---|---:|---:|\n");
    std::printf("| twk_installer --install | %.2f s | |\n", median(t_install));
    std::printf("| unzip -q (one pass) | %.2f s | %.2fx |\n", median(t_unzip), median(r_unzip));
    std::printf("| unzip -q + cp -a | %.2f s | %.2fx |\n\n", median(t_unzip_cp),
                median(r_unzip_cp));
    std::printf("Until on disk (each followed by sync -f of its output):\n\n");
    std::printf("| | median time | install / this |\n|---|---|---|\n");
    std::printf("| twk_installer --install; sync -f | %.2f s | |\n", median(t_install_durable));
    std::printf("| unzip -q; sync -f | %.2f s | %.2fx |\n\n", median(t_unzip_durable),
                median(r_durable));
    print_command_line_start(installer, env, work, rounds * 6);
    std::printf("| archive | peak resident memory of the install |\n|---|---:|\n");
    std::printf("| 20 MB, 500 files | %.1f MB |\n", static_cast<double>(peak_small) / 1024);
    std::printf("| 200 MB, 5,000 files | %.1f MB |\n", static_cast<double>(peak_big) / 1024);
    std::printf("| (unzip -q, 200 MB) | %.1f MB |\n\n", static_cast<double>(peak_unzip) / 1024);
    std::printf(
        "installed bytes %llu, unzip bytes %llu%s\n", static_cast<unsigned long long>(installed),
        static_cast<unsigned long long>(unzipped), installed == unzipped ? "" : "  <- DIFFERENT");
    return installed == unzipped ? 0 : 1;
}
