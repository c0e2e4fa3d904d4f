#pragma once
// Hessian blocks of single UFF terms, added to the packed lower triangle d2eges of order 3 natoms.
// Atoms are numbered from 1; coordinates hold atom a at 3(a-1)..3(a-1)+2.
#include <cstdint>
#include <vector>

namespace qx::uff {

// Adds the dense symmetric (3n x 3n) matrix local (row-major) of the n <= 4 atoms to d2eges.
void fillhess(std::vector<double>& d2eges, const std::int64_t* atoms, int n, const double* local);
// Harmonic bond a-b of current length r, natural length r0 and force constant k.
void hessb(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double r,
           double r0, double k);
// Angle i-j-k with apex j and energy derivatives dE/dtheta, d2E/dtheta2.
void hessa(std::vector<double>& d2eges, const double* xyz, std::int64_t j, std::int64_t i, std::int64_t k,
           double de, double d2e);
// Torsion a-i-t-c of energy v (1 - c0 cos(n phi)) at phi, with the bond angles th1, th2: the exact block,
// or at a planar torsion (|sin phi| < 1e-14) dE/dphi d2phi + 36 d2E/dphi2 g g^T over the dphidr_alt vectors.
void hesst(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t i, std::int64_t t,
           std::int64_t c, double v, double n, double c0, double ph, double th1, double th2);
// Inversion angle omega of the bond i->l against the plane i, j, k, energy k (c0 + c1 cos w + c2 cos 2w);
// nothing where the angle has no derivatives (zero normal, bond perpendicular to the plane).
void hessi(std::vector<double>& d2eges, const double* xyz, std::int64_t i, std::int64_t j, std::int64_t k,
           std::int64_t l, double kk, double c1, double c2, double w);
// Lennard-Jones 12-6 pair of well depth d with x^6, x^12 of its distance parameter.
void hessnb_vdw(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double r,
                double d, double x6, double x12);
// Coulomb pair qa qb / (eps r).
void hessnb_el(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double r,
               double qa, double qb, double eps);

} // namespace qx::uff
