#pragma once
// One thread that runs the screen's work aside (a label write, an EcoTrace exchange),
// started at the first use and kept for the screen's life: a station writes labels at
// every animal, and a thread started for each write cost more than the write.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace ui {

class AsideWorker {
  public:
    AsideWorker() = default;
    ~AsideWorker();
    AsideWorker(const AsideWorker&) = delete;
    AsideWorker& operator=(const AsideWorker&) = delete;

    // Hands `work` to the thread and returns its ticket, or 0 when the thread is still
    // running earlier work (the caller then runs it otherwise). `work` must outlive the
    // ticket's end and must not raise.
    std::uint64_t post(const std::function<void()>& work);
    bool ended(std::uint64_t ticket) const { return finished_.load() >= ticket; }
    // Waits at most `ms` for the ticket; true when its work has ended.
    bool waitFor(std::uint64_t ticket, int ms);

  private:
    void loop();
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    std::uint64_t posted_ = 0;
    std::atomic<std::uint64_t> finished_{0};
    std::atomic<bool> pending_{false};  // work posted and not yet ended, seen without the lock
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace ui
