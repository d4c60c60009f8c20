/*
 * Turns the phases of an operation into one percentage and into the line a person reads. The
 * reporter adds up the shares listed before a phase to find where it starts, and unpacking also
 * moves within its own share. Each report passes through tell, which holds the last percentage and
 * calls the callback.
 */
#include "core/progress.h"

#include <algorithm>
#include <cstdio>

namespace twk {

namespace {

// "1.2/3.4 MB", or in kilobytes while the total is under a megabyte.
std::string amount_text(std::uint64_t done, std::uint64_t total) {
    // The total alone picks the unit, so both numbers share it: 512 KB done of 2 MB reads "0.5/2.0
    // MB".
    const bool large = total >= 1024 * 1024;
    const double unit = large ? 1024.0 * 1024.0 : 1024.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f/%.1f %s", static_cast<double>(done) / unit,
                  static_cast<double>(total) / unit, large ? "MB" : "KB");
    return text;
}

}  // namespace

std::string_view phase_text(OperationPhase phase) {
    switch (phase) {
        case OperationPhase::checking_archive:
            return "检查压缩包";
        case OperationPhase::backup:
            return "备份";
        case OperationPhase::unpacking:
            return "解压";
        case OperationPhase::removing_plugin:
            return "移除插件目录";
        case OperationPhase::writing_init_py:
            return "写入 init.py";
        case OperationPhase::finished:
            return "完成";
    }
    return {};
}

std::string progress_text(const OperationProgress& progress) {
    std::string text(phase_text(progress.phase));
    text += " " + std::to_string(progress.percent) + "%";
    if (progress.phase == OperationPhase::unpacking) {
        const UnpackedAmount& amount = progress.unpacked;
        text += "（" + std::to_string(amount.files_done) + "/" +
                std::to_string(amount.files_total) + " 个文件，" +
                amount_text(amount.bytes_done, amount.bytes_total) + "）";
    }
    return text;
}

// With shares of 10, 20 and 70, the third phase starts at 30. A phase without a share starts at
// the sum of them all.
int ProgressReporter::start_of(OperationPhase phase) const {
    int start = 0;
    for (const Share& share : shares_) {
        if (share.phase == phase) {
            return start;
        }
        start += share.percent;
    }
    return start;
}

int ProgressReporter::share_of(OperationPhase phase) const {
    for (const Share& share : shares_) {
        if (share.phase == phase) {
            return share.percent;
        }
    }
    return 0;
}

void ProgressReporter::tell(OperationPhase phase, const UnpackedAmount& amount, int percent) {
    if (!callback_) {
        return;
    }
    // A phase entered late or out of order can't pull the percentage back; 40 after 55 is told as
    // 55.
    last_percent_ = std::clamp(percent, last_percent_, 100);
    callback_({phase, amount, last_percent_});
}

void ProgressReporter::enter(OperationPhase phase) {
    tell(phase, {}, start_of(phase));
}

void ProgressReporter::unpacked(const UnpackedAmount& amount) {
    // By bytes; an archive of empty files goes by files.
    const std::uint64_t done = amount.bytes_total != 0 ? amount.bytes_done : amount.files_done;
    const std::uint64_t total = amount.bytes_total != 0 ? amount.bytes_total : amount.files_total;
    const int share = share_of(OperationPhase::unpacking);
    // With a start of 20 and a share of 50, 30 of 40 bytes gives 37 after truncation, told as 57.
    // Nothing to unpack counts as the whole share, which also avoids dividing by zero.
    const int within =
        total == 0 ? share
                   : static_cast<int>(static_cast<double>(share) * static_cast<double>(done) /
                                      static_cast<double>(total));
    tell(OperationPhase::unpacking, amount, start_of(OperationPhase::unpacking) + within);
}

void ProgressReporter::finish() {
    tell(OperationPhase::finished, {}, 100);
}

UnpackCallback ProgressReporter::unpack_callback() {
    if (!callback_) {
        return {};
    }
    // The callback keeps a bare pointer to this reporter, so the reporter must stay alive and in
    // place while the extraction can call it.
    return [this](const UnpackedAmount& amount) { unpacked(amount); };
}

}  // namespace twk
