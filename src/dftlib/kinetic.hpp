#pragma once
// Kinetic-energy density functionals of frozen-density embedding: the $kin input and the point kernels
// (Thomas-Fermi, LC94, the second-order gradient expansion and the PBE-form family with revAPBEk).
//
// R kernels take one spin channel n of a closed-shell density (total rho = 2n), its gradient
// components and sigma = |grad n|^2, and return the energy density of rho with its derivatives with
// respect to rho and to the components of grad rho. U kernels take both channels of a spin-polarised
// density, T[ra, rb] = (T[2 ra] + T[2 rb]) / 2. All kernels assign their outputs.
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace qx {

// Kinetic functional numbers of $kin.
inline constexpr std::int64_t kin_none = 0, kin_thomas_fermi = 1, kin_lc94 = 2, kin_revapbek = 3;

// Reads $kin from the control file: ifun (0 without the group, 3 by default with it) and the first atom;
// prints what it found on out. A fun line without "=", an unknown name or a $kin line without a readable
// first atom stops the run.
void kin_read(const std::string& control, const mpiparam& mpinodes, std::int64_t& ifun, std::int64_t& iatom,
              std::ostream& out);

void thomas_fermi_r(double n, double& v, double& e);
void thomas_fermi_u(double ra, double rb, double& va, double& vb, double& e);

void ggalc94_r(double n, double dx, double dy, double dz, double sigma, double& vrho, double& vx, double& vy,
               double& vz, double& e);
void gga02_r(double n, double dx, double dy, double dz, double sigma, double& vrho, double& vx, double& vy,
             double& vz, double& e);
// selector 0 to 6 picks kappa, mu0, mu1 and lambda; 1 is revAPBEk.
void kepbe_r(std::int64_t selector, double n, double dx, double dy, double dz, double sigma, double& vrho,
             double& vx, double& vy, double& vz, double& e);

void ggalc94_u(double ra, double rb, double dxa, double dya, double dza, double saa, double dxb, double dyb,
               double dzb, double sbb, double& vra, double& vxa, double& vya, double& vza, double& vrb,
               double& vxb, double& vyb, double& vzb, double& e);
void gga02_u(double ra, double rb, double dxa, double dya, double dza, double saa, double dxb, double dyb,
             double dzb, double sbb, double& vra, double& vxa, double& vya, double& vza, double& vrb,
             double& vxb, double& vyb, double& vzb, double& e);
void kepbe_u(std::int64_t selector, double ra, double rb, double dxa, double dya, double dza, double saa,
             double dxb, double dyb, double dzb, double sbb, double& vra, double& vxa, double& vya,
             double& vza, double& vrb, double& vxb, double& vyb, double& vzb, double& e);

} // namespace qx
