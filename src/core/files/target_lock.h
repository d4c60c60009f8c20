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

// A test hook, for the tests of the lock alone: when the environment variable
// TWK_INSTALLER_TEST_GATE names a file, makes that file and waits while it
// exists (a minute at most). Called inside the locked window, between reading
// init.py and writing it back, so that a test can hold one run there while it
// starts another: without the lock the second would write in between, and one
// of the two would lose its change every time. Does nothing without the variable.
void hold_locked_window_for_tests();

}  // namespace twk
