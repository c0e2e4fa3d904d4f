#pragma once
// The UFF energy terms with their exact Cartesian gradients, and the derivative vectors of the torsion
// and out-of-plane angles they rest on. Coordinates and gradients hold atom a at 3(a-1)..3(a-1)+2.
#include "ufflib/forcefield.hpp"
#include "ufflib/topology.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

namespace qx::uff {

// Derivatives of phi(a, i, t, c) with respect to the four atoms (3 values each). Where a plane normal
// vanishes (a straight arm) the torsion angle has no direction and the derivatives are zero.
void dphidr(const double* xyz, std::int64_t a, std::int64_t i, std::int64_t t, std::int64_t c, double* da,
            double* di, double* dt, double* dc);
// The torsion derivatives built on the angles th1 = a-i-t, th2 = i-t-c in place of their sines, which the
// Hessian of a planar torsion rests on.
void dphidr_alt(const double* xyz, std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l, double ph,
                double th1, double th2, double* gi, double* gj, double* gk, double* gl);
// Derivatives of omega(i, j, k, l); zero where |cos omega| or the plane normal vanishes.
void domegadr(const double* xyz, std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l, double* di,
              double* dj, double* dk, double* dl);

// Each term kind: its energy; its gradient is added to deges. A print level above 1 lists every term
// (its atoms, internal coordinate, parameters, energy and the running sum) on out, when given.
double ebond(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint = 0,
             std::ostream* out = nullptr);
double eangle(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint = 0,
              std::ostream* out = nullptr);
double etorsion(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint = 0,
                std::ostream* out = nullptr);
double einversion(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint = 0,
                  std::ostream* out = nullptr);
double enonbond_vdw(const topology& top, const double* xyz, std::vector<double>& deges,
                    std::int64_t iprint = 0, std::ostream* out = nullptr);
double enonbond_el(const topology& top, const double* xyz, const std::vector<double>& q, double eps,
                   std::vector<double>& deges, std::int64_t iprint = 0, std::ostream* out = nullptr);

// The energy cpegh returns, from the internal coordinates getval left in top, without derivatives: what
// the line search needs of each trial geometry.
double uff_energy(const topology& top, const std::vector<double>& q, const ff_switches& sw);

// dE/dtheta and d2E/dtheta2 of angle m (1-based) at its current value.
void angle_derivatives(const topology& top, std::int64_t m, double& de, double& d2e);
// Adds the Hessian blocks of the terms that sw switches on.
void add_hessian(const topology& top, const double* xyz, const std::vector<double>& q, const ff_switches& sw,
                 std::vector<double>& d2eges);

} // namespace qx::uff
