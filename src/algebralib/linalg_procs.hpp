#pragma once
// The process record as the linear-algebra routines take it: the run's own qx::mpiparam. They read
// debug, master, nprocs, mklthreads and same_host of it. A default-constructed record is the record's
// initial state (master, one process, no threads set, no host list), which leaves the math-library
// thread settings alone.
#include <cstdint>

#include "pdummylib/mpiparam.hpp"

namespace qx {

// Processes of the run on this host: the true entries of same_host, 0 while it is not allocated.
inline std::int64_t same_host_count(const mpiparam& rec) {
    std::int64_t k = 0;
    for (const bool on : rec.same_host)
        if (on) ++k;
    return k;
}

} // namespace qx
