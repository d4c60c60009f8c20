/*
 * Flushes a volume from a helper thread while other threads write to it. The constructor starts
 * the thread if the entry count calls for it; run() polls the shared byte counter until stop()
 * wakes it. A failed pass is kept for finish() to rethrow after the join.
 */
#include "core/files/background_writeback.h"

#include "core/platform/platform.h"

#include <chrono>

namespace twk {

namespace {

// How often the thread looks at the bytes written.
constexpr auto POLL = std::chrono::milliseconds(10);

}  // namespace

BackgroundWriteback::BackgroundWriteback(std::filesystem::path folder, std::size_t entries,
                                         const std::atomic<std::uint64_t>& written)
    : folder_(std::move(folder)), written_(written) {
    if (platform::flushes_whole_volume(entries)) {
        thread_ = std::thread([this] { run(); });
    }
}

BackgroundWriteback::~BackgroundWriteback() {
    stop();
}

void BackgroundWriteback::run() {
    std::uint64_t passed = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    do {
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        // With 40 MiB written the first pass runs and sets passed to 40 MiB; the next waits for 72
        // MiB.
        if (written - passed >= PASS_EVERY_BYTES) {
            passed = written;
            // Unlocked during the flush, so stop() can set its flag meanwhile.
            lock.unlock();
            try {
                platform::write_back_volume(folder_);
            } catch (...) {
                lock.lock();
                failure_ = std::current_exception();
                return;
            }
            lock.lock();
        }
    } while (!wake_.wait_for(lock, POLL, [this] { return stopping_; }));
}

void BackgroundWriteback::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundWriteback::finish() {
    stop();
    // Read without the mutex: the thread has been joined.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

}  // namespace twk
