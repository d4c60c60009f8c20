// The process's first code on Windows, run before the C runtime starts.
//
// Users start the installer from their Downloads folder, where any web page
// can leave a file. Windows looks for a DLL in the executable's own folder
// (and, for older calls, in the current folder) before the system folder,
// unless the DLL is one of the KnownDLLs, which always come from the system.
// So no DLL outside the KnownDLLs is imported the ordinary way: the build
// links every other system DLL through a delay-load import library
// (cmake/DelayLoad.cmake), which loads it at its first call, and this entry
// point limits the search to the system folder before anything else runs, so
// that those first calls, and every LoadLibrary of Qt's, find the system's
// copy only.
//
// Chosen over the loader's DependentLoadFlags: MinGW's linker writes no load
// configuration to carry the flag, and Windows honours it only from Windows 10
// version 1607 on; the search order set here holds on every system that has
// SetDefaultDllDirectories (Windows 8, and 7 with KB2533623).
#include <windows.h>

extern "C" int WinMainCRTStartup();

namespace {

void search_system_folder_only() {
    // kernel32 is a KnownDLL, in every process before its first instruction.
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const auto set_default_directories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (set_default_directories != nullptr) {
        set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // Takes the current folder out of the older search order as well.
    ::SetDllDirectoryW(L"");
}

}  // namespace

// Named as the entry point by the link (-e): the system calls it first; it
// hands over to the C runtime's own start, which calls main.
extern "C" int twk_process_entry() {
    search_system_folder_only();
    return WinMainCRTStartup();
}
