/*
 * Changes environment variables and the current folder for a test and puts them back through
 * destructors. The scoped classes save the old state before changing anything, and a variable that
 * was not set is saved as nullopt, so restoring unsets it again. Objects for the same variable
 * must be destroyed in reverse order of creation.
 */
#include "scoped_environment.h"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace twk::test {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

// Going through u8string makes the path convert from UTF-8, whatever the system's code page is.
std::wstring widen(const std::string& text) {
    const fs::path path(std::u8string(text.begin(), text.end()));
    return path.wstring();
}

}  // namespace

void set_variable(const std::string& name, const std::optional<std::string>& value) {
    // _wputenv_s keeps the C runtime's copy, which getenv reads, in step
    // with the process environment, which child processes inherit.
    _wputenv_s(widen(name).c_str(), value ? widen(*value).c_str() : L"");
    if (value && value->empty()) {
        // The C runtime cannot hold an empty value: it removes the variable.
        SetEnvironmentVariableW(widen(name).c_str(), L"");
    }
}

std::optional<std::string> get_variable(const std::string& name) {
    const wchar_t* value = _wgetenv(widen(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::u8string text = fs::path(value).u8string();
    return std::string(text.begin(), text.end());
}

#else

void set_variable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::optional<std::string> get_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Unset gives nullopt, while a variable set to nothing gives an empty string.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

#endif

// saved_ reads name_, not the moved-from parameter, and relies on name_ being declared first.
ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(get_variable(name_)) {
    set_variable(name_, value);
}

ScopedVariable::~ScopedVariable() {
    set_variable(name_, saved_);
}

ScopedCurrentFolder::ScopedCurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    std::error_code ignored;
    // The error_code form keeps a folder that has since gone from throwing out of the destructor.
    fs::current_path(previous_, ignored);
}

}  // namespace twk::test
