#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How far an install or uninstall has got, told to whoever watches it (the
// window's progress bar, the command line on a terminal) while it works.
namespace twk {

enum class OperationPhase {
    checking_archive,  // the archive read and checked
    backup,            // init.py and the plug-in folder copied aside
    unpacking,         // the plug-in folder unpacked and put in place
    removing_plugin,   // the plug-in folder taken away (uninstall)
    writing_init_py,   // the registration block written or removed
    finished,
};

// The phase as a person reads it: "检查压缩包", "备份", "解压", "移除插件目录",
// "写入 init.py", "完成".
std::string_view phase_text(OperationPhase phase);

// Bytes and files unpacked of those the archive's plug-in folder holds, as its
// directory declares them.
struct UnpackedAmount {
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
};

struct OperationProgress {
    OperationPhase phase = OperationPhase::checking_archive;
    UnpackedAmount unpacked;  // zero outside the unpacking phase
    int percent = 0;          // of the whole operation; never falls, 100 when finished
};

// "解压 45%（12/30 个文件，1.2/3.4 MB）": the phase and the percentage, and
// while unpacking the files and bytes done of the total (in kilobytes while
// the total is under a megabyte).
std::string progress_text(const OperationProgress& progress);

// Called on the thread that runs the operation. A callback that throws ends
// the operation with its exception, as any failure would.
using ProgressCallback = std::function<void(const OperationProgress&)>;
using UnpackCallback = std::function<void(const UnpackedAmount&)>;

// Tells one operation's progress: each phase has its share of the whole, in
// the order the operation goes through them. Silent without a callback.
class ProgressReporter {
  public:
    struct Share {
        OperationPhase phase;
        int percent;  // of the whole
    };
    ProgressReporter(ProgressCallback callback, std::initializer_list<Share> shares)
        : callback_(std::move(callback)), shares_(shares) {}

    void enter(OperationPhase phase);
    void unpacked(const UnpackedAmount& amount);
    void finish();

    // unpacked() as a callback for the extraction, empty when nobody listens.
    UnpackCallback unpack_callback();

  private:
    void tell(OperationPhase phase, const UnpackedAmount& amount, int percent);
    int start_of(OperationPhase phase) const;
    int share_of(OperationPhase phase) const;

    ProgressCallback callback_;
    std::vector<Share> shares_;
    int last_percent_ = 0;
};

}  // namespace twk
