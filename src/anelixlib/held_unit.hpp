#pragma once
// A pool unit handed back however the reads on it end, a refusal in the middle of a read included, so that
// the next reader in the same process finds the file free to open again.
#include <cstdint>

#include "utilib/file_utils.hpp"

namespace qx {

struct held_unit {
    std::int64_t unit;
    ~held_unit() { file_utils::releaseunit(unit); }
};

} // namespace qx
