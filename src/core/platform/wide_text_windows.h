/*
 * Both directions call the converter twice: once without a buffer to learn the length, then again
 * to fill a string of that size.
 */
#pragma once

// UTF-8 and the UTF-16 of Windows' wide calls, for the Windows platform units.
#include <windows.h>

#include <string>
#include <string_view>

namespace twk::platform {

inline std::wstring widen(std::string_view utf8) {
    // An empty view returns early because Windows treats a source length of zero as an error.
    if (utf8.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // The source length is passed explicitly, so the view needs no terminator and the count
    // includes none.
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                          length);
    return out;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                          length, nullptr, nullptr);
    return out;
}

}  // namespace twk::platform
