#pragma once
// The A-matrix of the standard cavity: Coulomb interaction of the segments, the cavity block packed into
// amat and the three blocks written to amat.tmp, a2mat.tmp and a3mat.tmp.
#include "cosmolib/consts.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::cosmo {

// The segments as consts returned them: columns 1..npspher sphere segments, npspher+1..nps seam
// segments, nps+1..nps+npspher the outer cavity.
struct amat_segments {
    const std::vector<double>* xyz = nullptr;          // (3, natoms)
    const std::vector<std::int64_t>* iatsp = nullptr;
    const std::vector<double>* bgrid = nullptr;        // (3, nppa)
    const std::vector<std::int64_t>* nar = nullptr;
    const std::vector<double>* ar = nullptr;
    const std::vector<std::int64_t>* nsetf = nullptr;
    const std::vector<std::int64_t>* nset = nullptr;
    const std::vector<double>* cosurf = nullptr;       // (3, nps + npspher)
    const std::vector<double>* srad = nullptr;
    const std::vector<double>* rotmat = nullptr;       // (3, 3, natoms)
    double disex2 = 0.0, rsolv = 0.0, routf = cosmo::routf.default_value();
    std::int64_t nppa = cosmo::nppa.default_count(), nps = 0, npspher = 0;
    bool use_old_amat = false;
};

// The segments of a cavity as consts built it (no use_old_amat).
amat_segments amat_segments_of(const consts_input& in, const consts_result& r);

// Fills amat (nps(nps+1)/2 values) and writes the three block files; ierr -1 with errmsg on failure.
void setamat(const amat_segments& s, std::vector<double>& amat, std::int64_t& ierr, std::string& errmsg);

// The smoothed Coulomb kernel of two charge discs: 1/x beyond the equivalent radius a, else linear from
// c/a at x = 0 to 1/a at x = a.
inline double smoothed_coulomb(double x, double a, double c) {
    return x > a ? 1.0 / x : c / a + (x / a) * (1.0 / a - c / a);
}

} // namespace qx::cosmo
