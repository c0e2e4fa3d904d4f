#pragma once
// One-electron integral kernels over a pair of contracted Cartesian Gaussian shells (the centre O, l,
// exponents and contraction coefficients of each shell are read; its pure flag is not).
//
// Blocks list the components of the first shell outer and those of the second shell inner (second
// shell fastest), components in our Cartesian order. Multi-component operators are stored
// component after component: x, y, z, or xx, xy, xz, yy, yz, zz. Contraction coefficients carry the
// primitive normalisation; operators with a factor -i (angular momentum) are computed without it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// Highest angular momentum of a shell the kernels take (i functions).
inline constexpr int oneint_max_l = 6;

// Exponent triples of shell l in our Cartesian order: the partitions a >= b >= c of l, largest part
// falling, then the middle part falling, each with its distinct permutations in the order (a,b,c), (a,c,b),
// (b,a,c), (c,a,b), (b,c,a), (c,b,a).
std::vector<std::array<int, 3>> cartesian_triples(int l);

// A charge site of a potential: position, charge, and (for a Gaussian charge distribution, exponent
// eta > 0) the finite extent; eta = 0 is a point charge.
struct charge_site {
    double x = 0, y = 0, z = 0, q = 0, eta = 0;
};

// A point multipole site: primitive Cartesian moments up to rank 3 in our order by rank
// (charge; x, y, z; xx, yy, zz, xy, xz, yz; xxx, yyy, zzz, xxy, xxz, xyy, yyz, xzz, yzz, xyz). Its potential
// is sum M_abc/(a! b! c!) times the (a, b, c) derivative of 1/|r - C| with respect to C.
struct multipole_site {
    std::array<double, 3> r{};
    int rank = 0;
    std::array<double, 20> m{};
};

// Primitive pairs with mu |A - B|^2 above this cut-off are dropped (exp(-50) ~ 2e-22).
inline constexpr double oneint_default_cutoff = 50.0;

// Which primitive pairs a kernel keeps: those with mu |A - B|^2 at most the cut-off and, with a positive
// floor, whose prefactor c_i c_j p^-3/2 exp(-mu |A - B|^2) is not below the floor. With `doubled`, a kernel
// that sums only the triangle of a diagonal block lets every off-diagonal primitive pair stand for its
// mirror as well, so such a pair is tested with its prefactor doubled. A plain number is the cut-off alone.
// With `coulomb` the prefactor is that of a Coulomb-type kernel, c_i c_j (2/sqrt(pi)) p^-1 exp(-mu r^2);
// with `times_mu` it is multiplied by mu, the scale of the kinetic energy of the pair; with `or_mu` the pair
// stays when either the prefactor or mu times it reaches the floor (overlap and kinetic energy formed
// together); with `attraction` the prefactor is that of the point-charge potential, 2 pi c_i c_j p^-1
// exp(-mu r^2).
struct primitive_screen {
    double cutoff = oneint_default_cutoff;
    double floor = 0.0;
    bool doubled = false;
    bool coulomb = false;
    bool times_mu = false;
    bool or_mu = false;
    bool attraction = false;
    primitive_screen() = default;
    primitive_screen(double c) : cutoff(c) {} // NOLINT(google-explicit-constructor)
    primitive_screen(double c, double f, bool d, bool coul = false, bool mu = false)
        : cutoff(c), floor(f), doubled(d), coulomb(coul), times_mu(mu) {}
};

void overlap_block(const shell& a, const shell& b, double* out);
void kinetic_block(const shell& a, const shell& b, double* out);
// Both at once (same primitive pairs): the overlap and kinetic blocks.
void overlap_kinetic_block(const shell& a, const shell& b, double* s, double* t,
                           primitive_screen screen = {});
// Cartesian moments relative to c: order 1 gives x, y, z; order 2 gives xx, xy, xz, yy, yz, zz.
void multipole_block(const shell& a, const shell& b, const std::array<double, 3>& c, int order, double* out,
                     primitive_screen screen = {});
// (r - c) x grad acting on the second shell: x, y, z components, real antisymmetric.
void angmom_block(const shell& a, const shell& b, const std::array<double, 3>& c, double* out,
                  primitive_screen screen = {});
// <a| d/dq |b>, q = x, y, z (the derivative acting on the second shell; 3 blocks).
void gradient_block(const shell& a, const shell& b, double* out, primitive_screen screen = {});
// (r - c)_i d/dj + d/di (r - c)_j on the second shell: xx, xy, xz, yy, yz, zz (6 blocks).
void quadrupole_velocity_block(const shell& a, const shell& b, const std::array<double, 3>& c, double* out,
                               primitive_screen screen = {});
// Terms of a uniform magnetic field h with the vector potential 1/2 h x (r - O): the diamagnetic term
// 1/8 |h x (r - O)|^2 and the paramagnetic term 1/2 h.((r - O) x grad) without its factor -i. O is the
// coordinate origin when origin_at_zero is set, otherwise the product centre of every primitive pair.
void magnetic_a2_block(const shell& a, const shell& b, const std::array<double, 3>& h, bool origin_at_zero,
                       double* out);
void magnetic_bl_block(const shell& a, const shell& b, const std::array<double, 3>& h, bool origin_at_zero,
                       double* out);
// Sum over sites of q_k <a| 1/|r - C_k| |b> (Gaussian charges with eta > 0): added to out.
void potential_block(const shell& a, const shell& b, std::span<const charge_site> sites, double* out,
                     primitive_screen screen = {});
// The electric field operator of a unit charge at c: <a| (r - c)_k / |r - c|^3 |b>, k = x, y, z (3 blocks).
void field_block(const shell& a, const shell& b, const std::array<double, 3>& c, double* out,
                 primitive_screen screen = {});
// Potential of point multipoles: added to out.
void multipole_potential_block(const shell& a, const shell& b, std::span<const multipole_site> sites,
                               double* out);

// Sum over the components (a, b, c) of one rank (<= 2, MONOM order) of coef times the Coulomb integral of
// <a| |b> with the distribution N_l (r - C)^abc exp(-eta |r - C|^2), N_0 = (eta/pi)^(3/2), N_1 = 2 eta N_0,
// N_2 = 4 eta^2 N_0 (unit charge, unit dipole); added to out.
void gaussian_site_block(const shell& a, const shell& b, const std::array<double, 3>& c, double eta, int rank,
                         const double* coef, double* out, double cutoff = oneint_default_cutoff);

} // namespace qx
