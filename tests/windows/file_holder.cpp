// Holds a file open the way another program would (Nuke with the plug-in
// loaded, a virus scanner), for the tests of held files under Windows.
// Usage: twk_file_holder FILE read|read-delete MILLISECONDS READY_FILE
//   read         shares reading only: the file can be neither renamed nor removed
//   read-delete  shares reading and deleting, as scanners do
//   MILLISECONDS how long to hold it; 0 holds it until the process is ended
// READY_FILE is created once the file is open.
#include <windows.h>

#include <cwchar>
#include <shellapi.h>
#include <string>

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr || count != 5) {
        return 2;
    }
    const std::wstring mode = args[2];
    const DWORD share =
        mode == L"read-delete" ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
    const HANDLE file = ::CreateFileW(args[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    const HANDLE ready = ::CreateFileW(args[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        return 4;
    }
    ::CloseHandle(ready);
    const unsigned long milliseconds = std::wcstoul(args[3], nullptr, 10);
    ::Sleep(milliseconds == 0 ? INFINITE : static_cast<DWORD>(milliseconds));
    ::CloseHandle(file);
    return 0;
}
