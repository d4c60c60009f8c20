#pragma once

#include <thread>

namespace twk::app {

// Reads the system's font configuration on a thread of its own while the
// toolkit starts, so that the window's first font does not wait for it. Where
// the toolkit keeps no such configuration (Windows, macOS) it does nothing.
class FontWarmup {
  public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // Returns once the configuration is read: before the first font is made.
    void wait();

  private:
    std::thread thread_;
};

}  // namespace twk::app
