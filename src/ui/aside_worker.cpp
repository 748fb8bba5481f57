#include "ui/aside_worker.h"

#include <chrono>

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// An animal's labels follow one another within a fraction of a millisecond, and a
// thread put to sleep takes tens of microseconds to wake: the worker looks for the next
// write, and the screen for the end of its write, this long before either sleeps. Each
// look gives the processor away first, and the looking is kept short: on a machine that
// runs many stations, longer looks took their processor time.
constexpr auto kOlhaAntesDeDormir = std::chrono::microseconds(60);

template <class Pronto>
bool olhaUmMomento(Pronto pronto) {
    const auto ate = Clock::now() + kOlhaAntesDeDormir;
    while (!pronto()) {
        if (Clock::now() >= ate) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

AsideWorker::~AsideWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        pending_ = true;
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
        pending_ = true;
    }
    changed_.notify_all();
    return ticket;
}

bool AsideWorker::waitFor(std::uint64_t ticket, int ms) {
    if (olhaUmMomento([&] { return ended(ticket); })) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return finished_.load() >= ticket; });
}

void AsideWorker::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!work_ && !stop_) {
            lock.unlock();
            olhaUmMomento([&] { return pending_.load(); });
            lock.lock();
        }
        changed_.wait(lock, [&] { return stop_ || work_; });
        if (!work_) return;
        const std::function<void()>* work = work_;
        lock.unlock();
        (*work)();
        lock.lock();
        work_ = nullptr;
        pending_ = false;
        finished_ = posted_;
        changed_.notify_all();
    }
}

}  // namespace ui
