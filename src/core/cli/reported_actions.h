#pragma once

#include "core/cli/cli.h"

#include <string>

// The command-line actions whose outcome is a record: restore, status, dry
// runs, and every action with --json.
namespace twk {

// Runs the action the arguments name and gives what goes to standard output:
// the message, or with --json one JSON object (both without a line end).
// Failures leave as exceptions, as in run_cli.
std::string run_reported_action(const CliArgs& args);

}  // namespace twk
