#pragma once

#include "core/progress.h"

#include <cstddef>
#include <string>

// An install's or uninstall's progress on a terminal: one line on standard
// error, written over in place, ended when the operation ends.
namespace twk {

// "[TWK Installer] " followed by progress_text.
std::string progress_line(const OperationProgress& progress);

class TerminalProgress {
  public:
    // Shows progress only when standard error is a terminal: never in a pipe
    // or a file, where the lines would only be noise.
    TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    // Ends the line, so that what follows (an error, say) starts on its own.
    ~TerminalProgress();

    // Empty when standard error is no terminal.
    ProgressCallback callback();

  private:
    void show(const OperationProgress& progress);
    void end_line();

    bool terminal_;
    std::string shown_;
    std::size_t shown_width_ = 0;
};

}  // namespace twk
