#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace twk::test {

// Sets (or, given nothing, unsets) an environment variable for the lifetime
// of the object, then puts back what was there.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable();

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Sets or unsets a variable for the rest of the process (UTF-8 on Windows).
void set_variable(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> get_variable(const std::string& name);

// Makes `folder` the current folder for the lifetime of the object.
class ScopedCurrentFolder {
  public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder);
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder();

  private:
    std::filesystem::path previous_;
};

}  // namespace twk::test
