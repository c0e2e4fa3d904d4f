#pragma once
// Regions of the LHF potential around the nuclei. Each point gets a correction region a (A0 inner sphere,
// A1 neighbour shell, A2 switching shell, A3 asymptotic) and a Slater region b (B0 basis set, B1 switch to
// numerical, B2 numerical, B3 switch to asymptotic, B4 asymptotic); its code is a + 4 b. Distances are
// compared with multiples of each atom's radius from a table indexed by element number (entry Z - 1 for
// element Z); centres whose charge has integer part 0 take no part.
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace qx {

struct lhf_region_atoms {
    std::span<const double> radius;  // per element
    std::span<const double> coords;  // 3 x natoms, bohr
    std::span<const double> charges; // natoms
};

// Region multipliers: inner m0, correction centre/half-width, the two Slater switches.
struct lhf_region_params {
    double m0 = 6.0, ma = 10.0, wa = 0.5, m1 = 7.0, m2 = 10.0, w1 = 0.5, w2 = 0.5;
};

// INNERREG: the switch S in [0, 1] of a point between a and b radii (product over atoms).
double innerreg(const double p[3], double a, double b, const lhf_region_atoms& at);

// PNTPROP_PARAM: the region code of a point and its correction and Slater weights (-1 where no switch).
std::int64_t pntprop_param(const double p[3], const lhf_region_params& r, double& wcorr, double& wslat,
                           const lhf_region_atoms& at);

struct lhf_point_store {
    std::vector<std::int64_t> code;
    std::vector<double> wcorr, wslat;
    std::vector<double> inshell_xyz;   // coordinates of the A1 points
    std::vector<std::int64_t> inshell; // their point numbers (from 1); size = NUMINSGRDPOINT
    std::vector<std::int64_t>
        numslater_list; // points (from 1) of the numerical Slater potential; size = numsvs
};

// PNTSTORE: classifies npts points (3 x npts) and prints the storing report for the print level.
// B1 to B4 points make the numerical-Slater list, B0 points too when potnum.
void pntstore(std::span<const double> points, const lhf_region_params& r, bool potnum, std::int64_t print,
              std::int64_t asymode, bool build_list, lhf_point_store& st, const lhf_region_atoms& at,
              std::ostream& out);

} // namespace qx
