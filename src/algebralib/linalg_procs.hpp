#pragma once
// What the linear-algebra routines read of the process record: debug flag, master flag, process count,
// the math-library threads per process and the count of processes on this host. Any record with the
// fields debug, master, nprocs, mklthreads and same_host converts through procs_of(); a default
// object is the record's initial state (master, one process, no threads set, no host list).
#include <cstdint>

namespace qx {

struct linalg_procs {
    bool debug = false;
    bool master = true;
    std::int64_t nprocs = 1;
    std::int64_t mklthreads = 0;
    std::int64_t same_host_count = 0; // true entries of same_host; 0 when it is not allocated
    bool same_host_allocated = false;
};

template <class R> linalg_procs procs_of(const R& rec) {
    linalg_procs p;
    p.debug = static_cast<bool>(rec.debug);
    p.master = static_cast<bool>(rec.master);
    p.nprocs = static_cast<std::int64_t>(rec.nprocs);
    p.mklthreads = static_cast<std::int64_t>(rec.mklthreads);
    p.same_host_allocated = !rec.same_host.empty();
    for (const auto& x : rec.same_host)
        if (static_cast<bool>(x)) ++p.same_host_count;
    return p;
}

} // namespace qx
