#pragma once

#include "core/platform/platform.h"

#include <chrono>
#include <filesystem>

// Keeping two installer processes from working on one target at once.
namespace twk {

// How long a second process waits for the first one: 10 s, or the seconds in
// the environment variable TWK_INSTALLER_LOCK_WAIT (tests set it shorter).
std::chrono::milliseconds target_lock_wait();

// Locks the target folder for one install or uninstall, waiting up to
// target_lock_wait() for another process that holds it; then fails with an
// InstallerError naming the target. The system releases the lock when the
// process ends, however it ends.
platform::FolderLock lock_target(const std::filesystem::path& target);

}  // namespace twk
