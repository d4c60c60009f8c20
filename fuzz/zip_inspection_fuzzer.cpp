// Feeds arbitrary bytes, stored as a .zip file, to archive inspection.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer_error.h"
#include "operations.h"

namespace {

const std::filesystem::path& archive_path() {
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("twk_fuzz_zip_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir / "plugin.zip";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(archive_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const twk::ZipInspectionResult result = twk::inspect_plugin_zip(archive_path());
        if (result.package_dir_name.find('/') != std::string::npos) {
            std::abort();
        }
    } catch (const twk::InstallerError&) {
    } catch (const std::exception&) {
        // The archive reader's own errors pass through; they are expected here.
    }
    return 0;
}
