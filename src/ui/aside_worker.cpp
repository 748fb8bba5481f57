#include "ui/aside_worker.h"

#include <chrono>

namespace ui {

AsideWorker::~AsideWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t AsideWorker::post(const std::function<void()>& work) {
    std::uint64_t ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (work_ || stop_) return 0;
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        work_ = &work;
        ticket = ++posted_;
    }
    changed_.notify_all();
    return ticket;
}

bool AsideWorker::waitFor(std::uint64_t ticket, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return finished_.load() >= ticket; });
}

void AsideWorker::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || work_; });
        if (!work_) return;
        const std::function<void()>* work = work_;
        lock.unlock();
        (*work)();
        lock.lock();
        work_ = nullptr;
        finished_ = posted_;
        changed_.notify_all();
    }
}

}  // namespace ui
