// Feeds arbitrary bytes, stored as a .zip file, to archive inspection, and
// unpacks what inspection accepts: nothing may land outside the target and
// the temporary folder, and the temporary folder must be gone afterwards.
#include "core/archive/extraction.h"
#include "core/archive/inspection.h"
#include "core/installer_error.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// <base>/plugin.zip, <base>/sandbox/target and <base>/sandbox/tmp (TMPDIR).
struct Sandbox {
    fs::path base;
    fs::path archive;
    fs::path sandbox;
    fs::path target;
    fs::path tmp;
};

const Sandbox& sandbox() {
    static const Sandbox paths = [] {
        Sandbox s;
        s.base = fs::temp_directory_path() / ("twk_fuzz_zip_" + std::to_string(::getpid()));
        s.archive = s.base / "plugin.zip";
        s.sandbox = s.base / "sandbox";
        s.target = s.sandbox / "target";
        s.tmp = s.sandbox / "tmp";
        fs::create_directories(s.tmp);
        ::setenv("TMPDIR", s.tmp.c_str(), 1);
        return s;
    }();
    return paths;
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Sandbox& s = sandbox();
    {
        std::ofstream out(s.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const twk::ArchiveInspection inspection = twk::inspect_archive(s.archive);
        if (inspection.result.package_dir_name.find('/') != std::string::npos) {
            std::abort();
        }
        try {
            twk::extract_plugin_directory(s.archive, inspection.result.package_dir_name, s.target,
                                          inspection.folder_in_archive);
        } catch (const twk::InstallerError&) {
        } catch (const std::exception&) {
            // Damaged entries, odd names: the reader's and system's own errors.
        }
        // Only the target may have gained anything, and the temporary folder is gone.
        if (entries_in(s.base) != 2 || entries_in(s.tmp) != 0 || entries_in(s.sandbox) > 2) {
            std::abort();
        }
        fs::remove_all(s.target);
    } catch (const twk::InstallerError&) {
    } catch (const std::exception&) {
        // The archive reader's own errors pass through; they are expected here.
    }
    return 0;
}
