#pragma once
// The workstation's clock, behind an interface so tests can set the time.

#include "platform/db/value.h"

namespace sys {

class Clock {
public:
    virtual ~Clock() = default;
    virtual db::DateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    db::DateTime now() const override { return db::DateTime::now(); }
};

// A clock that stands still until told otherwise.
class FixedClock final : public Clock {
public:
    explicit FixedClock(db::DateTime at) : at_(at) {}
    db::DateTime now() const override { return at_; }
    void set(db::DateTime at) { at_ = at; }

private:
    db::DateTime at_;
};

}  // namespace sys
