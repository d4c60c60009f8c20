#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The few things the engine needs from the operating system. One implementation
// per platform family: platform_posix.cpp, platform_windows.cpp.
namespace twk::platform {

// The running executable's own file, absolute.
std::filesystem::path executable_path();

// An environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The user's home folder as the platform records it (not from the environment);
// fails with a system error when there is none.
std::filesystem::path platform_home_folder();

std::tm local_time_now();

// Replaces the file's whole content atomically: the bytes are written to a new
// file beside it, flushed, and swapped in with the system's replace call, so a
// failure leaves the old file complete. An existing file that may not be
// written (read-only, locked) fails with the system's error before anything is
// written.
void replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

// Standard output and standard error of a program that may have been started
// without them. Text is UTF-8; a console gets it in its own form. Returns false
// when the stream is absent.
enum class StandardStream { output, error };
bool write_standard_stream(StandardStream stream, std::string_view utf8_text);

}  // namespace twk::platform
