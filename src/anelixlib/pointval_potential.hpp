#pragma once
// Electrostatic potential, field, field gradient and diamagnetic shielding of the nuclei and of a density
// at points.
//
// The density is screened and contracted once: every kept pair of primitive Gaussians becomes its product
// exponent p, centre P and the Hermite expansion coefficients D_tuv of the density over it. A point then
// costs one Boys-function table and the Hermite Coulomb integrals R_tuv(p, P - Q) per pair:
//     V_el(Q) = sum_pairs sum_tuv D_tuv R_tuv,
// and each derivative with respect to Q raises one Hermite index.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// The primitive pairs of one density (packed lower triangle over the Cartesian functions of view,
// off-diagonal elements carrying both orders of their pair). A shell pair is dropped when
// a_min b_min / (a_min + b_min) |A - B|^2 of its smallest exponents exceeds 25, a primitive pair when
// ab/p |A - B|^2 exceeds 25 or when |D_max K| < 1e-14, D_max being the largest density element of the
// shell pair and K = c_a c_b (2/sqrt(pi)) (1/p) exp(-ab/p |A - B|^2).
class density_pairs {
  public:
    density_pairs(const basis_view& view, std::span<const double> packed);

    std::int64_t kept_shell_pairs() const { return kept_shell_pairs_; }
    std::int64_t kept_primitive_pairs() const { return std::int64_t(pairs_.size()); }
    std::int64_t primitive_pairs() const { return all_primitive_pairs_; }

    struct pair {
        double p;
        double P[3];
        int l;               // la + lb: D_tuv for t + u + v <= l
        std::int64_t offset; // first coefficient in coef
    };
    const std::vector<pair>& pairs() const { return pairs_; }
    const std::vector<double>& coef() const { return coef_; }
    int max_l() const { return max_l_; }

  private:
    std::vector<pair> pairs_;
    std::vector<double> coef_;
    std::int64_t kept_shell_pairs_ = 0, all_primitive_pairs_ = 0;
    int max_l_ = 0;
};

// The screening summary of the first density's pairs, printed only in the analysis program (module stack
// headed by anelix): kept and all shell pairs, kept and all primitive pairs.
void print_pair_statistics(const density_pairs& d, std::int64_t nshell, std::ostream& out);

struct electrostatic_kinds {
    bool potential = false, field = false, gradient = false, shielding = false;
};

// Per point: potential 1 value, field x y z, field gradient and shielding xx yy zz xy xz yz.
struct potential_on_points {
    std::vector<double> potential, field, gradient, shielding;
};

// The requested quantities at points (3 x npts, bohr). For the first density (first = true) the values are
// physical: potential -V_el, field E_el = dV_el/dQ, the field gradient dE_b/dQ_a made traceless,
// the shielding -int rho (r - Q)_a (r - Q)_b / |r - Q|^3; with_nuclei adds the nuclei of mol (a nucleus
// closer than 1e-6 bohr to a point is left out there). Other densities keep the electronic integrals with
// the signs of their definitions: +V_el, E_el, the traceless gradient and the shielding.
potential_on_points electrostatics_on_points(const density_pairs& d, const structure& mol,
                                             std::span<const double> points, electrostatic_kinds want,
                                             bool first, bool with_nuclei);

} // namespace qx
