#pragma once

#include "snapshot.h"

#include <filesystem>

namespace twk::test {

// As snapshot(), each entry's record followed by its modification time (in
// nanoseconds) and permission bits: a restore must bring both back, a dry
// run must not touch either. Access times are left out, as reading moves them.
Tree snapshot_with_times(const std::filesystem::path& root);

// Waits until the backups' time stamp (one second) has just changed, so that
// the next few operations fall into one second, or, when called between two
// of them, that they fall into different seconds.
void wait_for_fresh_second();

}  // namespace twk::test
