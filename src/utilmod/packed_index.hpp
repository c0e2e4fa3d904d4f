#pragma once
// Offset tables of packed triangles, the split of weighted items into ranges per process, the centroid.
#include <cstdint>
#include <vector>

namespace qx {

void setipq(std::int64_t* ipq, std::int64_t n);
void setifo(std::int64_t* ifo, const std::vector<std::int64_t>& dims);
// Range of items (from 1) of process rank among nprocs; first 0 and last -1 when it has none.
void onetsk(std::int64_t& first, std::int64_t& last, std::int64_t rank, std::int64_t nprocs,
            std::int64_t mode, std::int64_t nitems, const std::int64_t* index, const std::int64_t* ca,
            const std::int64_t* cb);
void cofmas(const double* xyz, std::int64_t n, double& x, double& y, double& z);

} // namespace qx
