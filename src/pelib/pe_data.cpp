/*
 * Selects the sites at which the response is evaluated from the per-site marks of the record.
 */
#include "pelib/pe_data.hpp"

namespace qx::pe_data {

std::vector<std::int64_t> evaluation_sites(const pe_record& r) {
    std::vector<std::int64_t> s;
    for (std::int64_t i = 0; i < r.nmul; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool close = k < r.too_close.size() && r.too_close[k];
        const bool far = k < r.too_far.size() && r.too_far[k];
        // A mark vector shorter than nmul reads as false, so an unfilled record gives no sites.
        if (k < r.polarizable.size() && r.polarizable[k] && !close && !far) s.push_back(i);
    }
    return s;
}

void mpi_bcast_peinfo(pe_record&) {}

} // namespace qx::pe_data
