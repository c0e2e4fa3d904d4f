#pragma once
// A pool unit that goes back to the pool when its scope ends, also when a fatal stop unwinds through it,
// so a stopped reader leaves no file connected behind.
#include "utilib/file_utils.hpp"

#include <cstdint>

namespace qx {

class held_unit {
  public:
    explicit held_unit(std::int64_t unit) : unit_(unit) {}
    ~held_unit() {
        if (unit_ > 0) file_utils::releaseunit(unit_, "keep");
    }
    held_unit(const held_unit&) = delete;
    held_unit& operator=(const held_unit&) = delete;
    std::int64_t get() const { return unit_; }

  private:
    std::int64_t unit_;
};

} // namespace qx
