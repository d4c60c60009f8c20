#pragma once

#include "snapshot.h"

#include <filesystem>

namespace twk::test {

// As snapshot(), each entry's record followed by its modification time (in
// nanoseconds) and permission bits: a restore must bring both back, a dry
// run must not touch either. Access times are left out, as reading moves them.
Tree snapshot_with_times(const std::filesystem::path& root);

}  // namespace twk::test
