#pragma once

#include "scoped_environment.h"
#include "snapshot.h"
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace twk::test {

// A private temporary folder for the engine (TMPDIR), a home folder of its own
// and a scratch folder for archives and targets.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path archive(const std::string& name, const std::vector<ZipItem>& items);
    // What the engine left in its temporary folder.
    std::vector<std::string> leftovers() const;
    // `zip` is refused with `message` by inspection and by an install into
    // `target`, before anything is written: the target as it was, no backup,
    // nothing left in the engine's temporary folder.
    void expect_refused_before_writing(const std::filesystem::path& zip,
                                       const std::filesystem::path& target,
                                       const std::string& message) const;

    TempDir scratch;
    std::filesystem::path tmp;
    std::filesystem::path home;

  private:
    std::vector<std::unique_ptr<ScopedVariable>> variables_;
};

// The text of the failure that `action` ends with; "" when it succeeds.
template <class Error = std::exception>
std::string failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

void write_text(const std::filesystem::path& path, std::string_view text);

// An earlier install in `target`: the user's init.py and an old plug-in.
void write_old_install(const std::filesystem::path& target);

}  // namespace twk::test
