#pragma once
// Independent rows of the COSMO matrices and potentials over the run's threads. Each index writes its own
// outputs only and computes them exactly as one thread would, so the result does not depend on the
// thread count at all.
#include "pdummylib/thread_team.hpp"

#include <algorithm>
#include <cstdint>

namespace qx::cosmo {

// body(i) for i = first .. last - 1, dealt out in turn (i - first mod the team size) so that rows of
// falling length share the work evenly.
template <class Body> void rows_over_threads(std::int64_t first, std::int64_t last, const Body& body) {
    const std::int64_t n = last - first;
    if (n <= 0) return;
    const std::int64_t team = std::min(run_threads(), n);
    run_shares(team, [&](std::int64_t s) {
        for (std::int64_t i = first + s; i < last; i += team)
            body(i);
    });
}

} // namespace qx::cosmo
