#pragma once
// Basis functions on batches of grid points: the shell list of the grid code, the per-shell decay radii,
// the shell evaluators (values, gradients, second derivatives of all Cartesian components of one shell)
// and the screened evaluation of a whole basis on one batch, which returns only the functions that
// matter there, largest first. Every quadrature over a molecular or a plot grid starts a batch here.
//
// Indices count from 1 as in the formulas: shells, atoms, primitives, Cartesian functions and the
// monomial tables (utilmod/monom.hpp). A function record holds, per point, the value (order 0), then
// d/dx, d/dy, d/dz (order 1), then d2/dx2, d2/dy2, d2/dz2, d2/dxdy, d2/dxdz, d2/dydz (order 2).
#include "utilmod/shell_values.hpp"
#include "utilmod/shells.hpp"

#include <cstdint>
#include <vector>

namespace qx {

// The shell list of the grid code: per-shell arrays (element k - 1 for shell k) and the primitives.
struct grid_shells {
    std::int64_t nshell = 0;
    std::int64_t nbf = 0;     // Cartesian functions
    std::int64_t natoms = 0;
    std::int64_t npt = 0;     // primitives
    std::vector<double> shlexpmin, shldst;
    std::vector<std::int64_t> shlatom, shllp1, shlprim, shlfun, shlmon1, shlmon2, shlnprim, shlnfun;
    std::vector<double> expo, coef;
    std::vector<double> xyzat;             // 3 x natoms
    std::vector<std::int64_t> kx, ky, kz;  // monomial exponents, entry m - 1 for monomial m
    std::int64_t maxl = 0;                 // largest l + 1 of the shells
};

// The grid shell list of a basis view on atoms at xyzat (3 x natoms, bohr). shldst is left at 0: the
// caller fills it with fg0dstmax or fg1dstmax.
grid_shells make_grid_shells(const basis_view& view, const std::vector<double>& xyzat);

// Squared decay radius of every shell: where the radial function (fg0dstmax), or the larger of the radial
// function and its radial derivative (fg1dstmax), has fallen to a tenth of its size at the radial maximum
// (respectively the outer inflection point) of the shell's most diffuse primitive. fg0dstmax gives 0 for
// s shells. A shell list without shells leaves shldst untouched.
void fg0dstmax(std::vector<double>& shldst, const grid_shells& b);
void fg1dstmax(std::vector<double>& shldst, const grid_shells& b);

// A-priori bound of a shell's radial factor r^l exp(-a s) times its normalisation, and of its first
// radial derivative (qestimate) or also of the second (q2estimate); lp1 = l + 1, s = r^2.
double qestimate(std::int64_t lp1, double a, double s);
double q2estimate(std::int64_t lp1, double a, double s);
// The normalisation factor of the estimates, sqrt((2/pi)^(3/2) 4^l / (2l+1)!!), for lp1 = l + 1.
double estimate_norm(std::int64_t lp1);

// Shell evaluators on n points: s squared distances from the shell's atom, d (3 x n) the displacements,
// c and a the m coefficients and exponents; out receives record_size(order) reals per point, point after
// point, component after component. The l-specific members write the shell's components in the program's
// Cartesian order; the general members write components first..last of the monomial tables. fg0l0 does
// not read d.
void fg0l0(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg0l1(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg0l2(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg0l3(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg1l0(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg1l1(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg1l2(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg1l3(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg2l0(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg2l1(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg2l2(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg2l3(std::int64_t n, std::int64_t m, const double* s, const double* c, const double* a, const double* d, double* out);
void fg0ln(std::int64_t lp1, std::int64_t n, std::int64_t m, std::int64_t first, std::int64_t last, const double* s,
           const double* c, const double* a, const double* d, double* out, const std::int64_t* kx,
           const std::int64_t* ky, const std::int64_t* kz);
void fg1ln(std::int64_t lp1, std::int64_t n, std::int64_t m, std::int64_t first, std::int64_t last, const double* s,
           const double* c, const double* a, const double* d, double* out, const std::int64_t* kx,
           const std::int64_t* ky, const std::int64_t* kz);
void fg2ln(std::int64_t lp1, std::int64_t n, std::int64_t m, std::int64_t first, std::int64_t last, const double* s,
           const double* c, const double* a, const double* d, double* out, const std::int64_t* kx,
           const std::int64_t* ky, const std::int64_t* kz);

// The significant functions of one batch, and the work space of their evaluation (kept between batches
// so that a grid loop allocates once).
struct batch_functions {
    std::int64_t nsig = 0;
    std::vector<double> fval;   // npts x nsig: column k the values of the k-th significant function
    std::vector<double> fgrad;  // 3 x npts x nsig (order >= 1)
    std::vector<double> fhess;  // 6 x npts x nsig (order 2): xx, yy, zz, xy, xz, yz
    std::vector<double> fmax;   // size of each, decreasing
    std::vector<std::int64_t> ibf; // global Cartesian index of each
    // work
    std::vector<double> aj, adst, adstmin, fm, qsize;
    std::vector<std::int64_t> iql, perm;
};

// The basis functions of b on the npts points pts (3 x npts) whose size times the batch's largest size
// exceeds thrfun (funct_3: reaches it): values (funct_1), with gradients (funct_2), with second
// derivatives (funct_3), sorted by decreasing size. Stops the run for a shell list without shells.
void funct_1(const double* pts, double thrfun, std::int64_t npts, const grid_shells& b, batch_functions& f);
void funct_2(const double* pts, double thrfun, std::int64_t npts, const grid_shells& b, batch_functions& f);
void funct_3(const double* pts, double thrfun, std::int64_t npts, const grid_shells& b, batch_functions& f);

} // namespace qx
