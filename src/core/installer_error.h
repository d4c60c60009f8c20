#pragma once

#include <stdexcept>
#include <string>

namespace twk {

// The engine's own failure: one message text (Chinese, possibly several lines)
// that front ends show unchanged.
class InstallerError : public std::runtime_error {
  public:
    explicit InstallerError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace twk
