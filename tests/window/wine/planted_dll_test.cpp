// DLL planting: a DLL under the name of every DLL that twk_installer.exe
// imports and that is not a KnownDLL (which Windows always takes from the
// system folder) is put beside a copy of the executable and into the folder
// it is started in. Each writes a marker from DllMain when loaded. The copy
// then installs, uninstalls and opens its window under Wine; no marker may
// appear. The names come from the built executable, so a new import is
// planted too: its ordinary import table, and every DLL name written in it,
// which covers the delay-loaded DLLs (MinGW's linker records their table in
// no data directory that objdump reads) and the DLLs Qt loads by name.
#include "x11_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Windows 10 and 11's KnownDLLs (the registry key KnownDLLs under
// HKLM System CurrentControlSet Control Session Manager, and what the loader
// adds to it): taken from the system folder whatever lies beside the
// executable.
const std::set<std::string> known_dlls = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",     "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll",  "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll",  "psapi.dll",
    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",   "shlwapi.dll",
    "user32.dll",   "wldap32.dll",  "ws2_32.dll",   "ntdll.dll",    "kernelbase.dll"};

void add_name(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), lower(name)) == names.end()) {
        names.push_back(lower(name));
    }
}

// Every "name.dll" written in the file as a plain string.
void add_names_in_binary(std::vector<std::string>& names, const std::string& exe) {
    std::ifstream in(exe, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
    };
    for (std::size_t at = bytes.find(".dll"); at != std::string::npos;
         at = bytes.find(".dll", at + 1)) {
        std::size_t start = at;
        while (start > 0 && name_char(bytes[start - 1])) {
            --start;
        }
        const std::size_t end = at + 4;
        if (start < at && (end == bytes.size() || !name_char(bytes[end]))) {
            add_name(names, bytes.substr(start, end - start));
        }
    }
}

// Every DLL named in the executable's ordinary import table.
std::vector<std::string> imported_dlls(const std::string& objdump, const std::string& exe) {
    const std::string command = "'" + objdump + "' -p '" + exe + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    if (!pipe) {
        return names;
    }
    std::array<char, 4096> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::string text = line.data();
        const auto at = text.find("DLL Name:");
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(at + 9));
        std::string name;
        rest >> name;
        if (!name.empty()) {
            add_name(names, name);
        }
    }
    return names;
}

std::vector<fs::path> markers_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".loaded") {
            found.push_back(entry.path());
        }
    }
    return found;
}

int run_installer(const std::string& wine_run, const fs::path& exe,
                  const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> command = {exe.string()};
    command.insert(command.end(), args.begin(), args.end());
    const pid_t pid = x11::spawn(wine_run, command, {}, cwd.string());
    const std::optional<int> status = x11::wait_for_exit(pid, 120s);
    if (!status) {
        kill(pid, SIGKILL);
        return -1;
    }
    return *status;
}

TEST(PlantedDlls, NoDllBesideTheExecutableOrInTheCurrentFolderIsEverLoaded) {
    const std::string wine_run = variable("TWK_WINE_RUN");
    const std::string installer = variable("TWK_INSTALLER_EXE");
    const std::string planted = variable("TWK_PLANTED_DLL");
    const std::string objdump = variable("TWK_OBJDUMP");
    const std::string sample = variable("TWK_SAMPLE_ARCHIVE");
    ASSERT_FALSE(wine_run.empty() || installer.empty() || planted.empty() || objdump.empty() ||
                 sample.empty())
        << "the test command sets TWK_WINE_RUN, TWK_INSTALLER_EXE, TWK_PLANTED_DLL, "
           "TWK_OBJDUMP and TWK_SAMPLE_ARCHIVE";

    std::vector<std::string> named = imported_dlls(objdump, installer);
    ASSERT_FALSE(named.empty()) << "no import table read from " << installer;
    add_names_in_binary(named, installer);
    std::vector<std::string> plantable;
    for (const std::string& name : named) {
        if (known_dlls.count(name) == 0 && name.rfind("api-ms-win-", 0) != 0) {
            plantable.push_back(name);
        }
    }
    // The window alone needs several of them: dwmapi, uxtheme, d3d11, ...
    for (const char* needed : {"dwmapi.dll", "uxtheme.dll", "d3d11.dll", "version.dll"}) {
        EXPECT_NE(std::find(plantable.begin(), plantable.end(), needed), plantable.end())
            << needed << " is not among the names read from " << installer;
    }

    const fs::path root = fs::temp_directory_path() / ("twk_planted_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path downloads = root / "Downloads";
    const fs::path cwd = root / "cwd";
    fs::create_directories(downloads);
    fs::create_directories(cwd);
    const fs::path exe = downloads / "twk_installer.exe";
    fs::copy_file(installer, exe);
    fs::copy_file(sample, downloads / "Tarnwick-sample.zip");
    std::string names;
    for (const std::string& name : plantable) {
        fs::copy_file(planted, downloads / name);
        fs::copy_file(planted, cwd / name);
        names += " " + name;
    }
    SCOPED_TRACE("planted:" + names);

    const fs::path target = root / "nuke";
    // Wine shows the build machine's files on drive Z.
    const std::string zip_arg = "Z:" + (downloads / "Tarnwick-sample.zip").string();
    const std::string target_arg = "Z:" + target.string();
    EXPECT_EQ(
        run_installer(wine_run, exe, {"--install", "--zip", zip_arg, "--target", target_arg}, cwd),
        0);
    EXPECT_TRUE(fs::exists(target / "Tarnwick" / "__init__.py"));
    EXPECT_EQ(run_installer(wine_run, exe, {"--uninstall", "--target", target_arg}, cwd), 0);
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));

    // The window loads the most: themes, the compositor, Direct3D.
    x11::Session session;
    const pid_t pid = x11::spawn(wine_run, {exe.string()}, {}, cwd.string());
    const auto window = session.wait_for_window("Vellorin v1.0", 60s);
    if (window) {
        // Painted: every DLL the first frame needs has been loaded by now.
        bool painted = false;
        for (int i = 0; i < 3000 && !painted; ++i) {
            painted = session.pixel(window->x + 5, window->y + 5) == 0xF3F6FB;
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(painted);
        session.request_close(window->id);
        EXPECT_EQ(x11::wait_for_exit(pid, 60s), 0);
    } else {
        // A planted DLL that lacks a function the program calls ends it.
        ADD_FAILURE() << "no window";
        kill(pid, SIGKILL);
        x11::wait_for_exit(pid, 10s);
    }

    const std::vector<fs::path> loaded = markers_in(root);
    for (const fs::path& marker : loaded) {
        ADD_FAILURE() << "loaded: " << marker;
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace twk::test
