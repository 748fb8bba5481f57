#pragma once
// The workstation's clock, behind an interface so tests can set the time.

#include <chrono>
#include <cstdint>

#include "platform/db/value.h"

namespace sys {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual db::DateTime now() const = 0;
    // Milliseconds of a steady count, for timers: only differences mean anything.
    virtual std::int64_t milliseconds() const = 0;
};

class SystemClock final : public Clock {
  public:
    db::DateTime now() const override { return db::DateTime::now(); }
    std::int64_t milliseconds() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// A clock that stands still until told otherwise.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(db::DateTime at) : at_(at) {}
    db::DateTime now() const override { return at_; }
    std::int64_t milliseconds() const override { return at_.seconds() * 1000 + extraMs_; }
    void set(db::DateTime at) {
        at_ = at;
        extraMs_ = 0;
    }
    // Moves the clock on by a number of milliseconds.
    void advance(std::int64_t ms) {
        const std::int64_t total = extraMs_ + ms;
        at_ = db::DateTime::fromSeconds(at_.seconds() + total / 1000);
        extraMs_ = total % 1000;
    }

  private:
    db::DateTime at_;
    std::int64_t extraMs_ = 0;
};

}  // namespace sys
