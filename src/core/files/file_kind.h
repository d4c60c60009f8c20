#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What stands where the installer expects a plain file, in the words of its
// messages.
namespace twk {

// Whether anything is at `path`, a dangling link included (links are not
// followed).
bool something_at(const std::filesystem::path& path);

// "命名管道", "设备文件", "套接字" or "特殊文件" for what is neither a regular
// file, a folder, a link nor nothing; nothing otherwise.
std::optional<std::string> special_kind_name(std::filesystem::file_type type);

// Why the file the installer is to read as `role` ("插件压缩包", "init.py")
// cannot be read as a plain file, as one line naming the path: a folder, a
// pipe, a device, a socket, a link loop, or a path that cannot be reached.
// Nothing when it is a regular file or a link to one, or when nothing is there.
std::optional<std::string> plain_file_problem(const std::filesystem::path& path,
                                              std::string_view role);

}  // namespace twk
