#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

// Sending a large tree to disk while it is still being written. Where the
// tree will be made durable by flushing its whole volume (Linux, beyond a few
// hundred files), a thread of its own flushes that volume after every few
// tens of MiB written: the disk works beside the writing threads, and the
// flush that makes the tree durable at the end finds little left to do.
namespace twk {

class BackgroundWriteback {
  public:
    // A pass follows every this many bytes written.
    static constexpr std::uint64_t PASS_EVERY_BYTES = 32u << 20;

    // `written` counts the bytes written into `folder` so far, from any
    // thread (the first look at it is at once); `entries` is how many files
    // and folders the tree will hold at least. No thread is started where a
    // tree of that size is flushed one file at a time.
    BackgroundWriteback(std::filesystem::path folder, std::size_t entries,
                        const std::atomic<std::uint64_t>& written);
    BackgroundWriteback(const BackgroundWriteback&) = delete;
    BackgroundWriteback& operator=(const BackgroundWriteback&) = delete;
    // Stops, waiting for a pass under way; its failure is dropped.
    ~BackgroundWriteback();

    // Stops, waiting for a pass under way, and throws the system's error of
    // the first pass that failed: what a pass found wrong (a write the disk
    // refused) is not reported again to a later flush.
    void finish();

  private:
    void run();
    void stop();

    std::filesystem::path folder_;
    const std::atomic<std::uint64_t>& written_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace twk
