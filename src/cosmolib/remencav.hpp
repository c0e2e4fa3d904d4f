#pragma once
// Contiguous pieces of a cavity (segments chained closer than 1.9 bohr) and the removal of all but the
// largest.
#include <cstdint>
#include <vector>

namespace qx::cosmo {

// Counts the pieces among segments 1..nps (ncav) and the segments of the largest (nbig); unless
// check_only, keeps only that piece, in order, and lowers nps and npspher.
void remencav(std::vector<double>& cosurf, std::vector<std::int64_t>& iatsp, std::vector<std::int64_t>& nar,
              std::vector<double>& ar, std::vector<std::int64_t>& nsetf, std::int64_t& nps, std::int64_t& npspher,
              std::int64_t ldim, std::int64_t& ncav, std::int64_t& nbig, bool check_only);

} // namespace qx::cosmo
