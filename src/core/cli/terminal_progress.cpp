/*
 * Shows an operation's progress as one rewritten line on standard error. The callback hands each
 * report to show(), which skips repeats, overwrites the earlier text and remembers what it wrote.
 * A finished phase or the destructor ends the line.
 */
#include "core/cli/terminal_progress.h"

#include "core/platform/platform.h"

namespace twk {

namespace {

// Characters as a terminal counts columns, near enough: every code point one.
std::size_t code_points(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts a three-byte
        // character once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::string progress_line(const OperationProgress& progress) {
    return "[TWK Installer] " + progress_text(progress);
}

TerminalProgress::TerminalProgress()
    : terminal_(platform::standard_stream_is_terminal(platform::StandardStream::error)) {}

TerminalProgress::~TerminalProgress() {
    end_line();
}

ProgressCallback TerminalProgress::callback() {
    if (!terminal_) {
        return {};
    }
    // The callback captures this object, so it must not be called after the object is destroyed.
    return [this](const OperationProgress& progress) { show(progress); };
}

void TerminalProgress::show(const OperationProgress& progress) {
    const std::string line = progress_line(progress);
    if (line == shown_) {
        return;
    }
    // Over the line shown before; spaces wipe what was longer.
    const std::size_t width = code_points(line);
    // Doubled because a wide character fills two columns: going from 30 code points to 24 writes
    // 12 spaces.
    const std::size_t wipe = shown_width_ > width ? 2 * (shown_width_ - width) : 0;
    platform::write_standard_stream(platform::StandardStream::error,
                                    "\r" + line + std::string(wipe, ' '));
    shown_ = line;
    shown_width_ = width;
    if (progress.phase == OperationPhase::finished) {
        end_line();
    }
}

void TerminalProgress::end_line() {
    // Clearing the text makes a second call do nothing.
    if (!shown_.empty()) {
        platform::write_standard_stream(platform::StandardStream::error, "\n");
        shown_.clear();
        shown_width_ = 0;
    }
}

}  // namespace twk
