#pragma once
// Calibration functions of local hybrids (pig1, pig2, tpig1: divergences of fields along the spin-density
// gradient, so they integrate to zero), their damping functions, and the LB94 potential correction.
// The calibration and LB94 members add into the record of one spin channel (flag false alpha, true beta);
// the damping routines overwrite their five outputs D, D', D'', D''', D''''.
#include "dftlib/lh_fdtypes.hpp"

#include <array>
#include <cstdint>

namespace qx {

void no_damp(const double& y, double& d0, double& d1, double& d2, double& d3, double& d4);
void b88_damp(const double& y, const double& p1, double& d0, double& d1, double& d2, double& d3, double& d4);
void pbe_damp(const double& y, const double& p1, const double& p2, double& d0, double& d1, double& d2,
              double& d3, double& d4);
void gauss_damp(const double& y, const double& p1, double& d0, double& d1, double& d2, double& d3, double& d4);
void b98_damp(const double& y, const double& p1, double& d0, double& d1, double& d2, double& d3, double& d4);

// D and its four derivatives at y for damping choice idamp (0 none, 1 becke, 2 pbe, 3 gauss, 4 b98);
// another choice stops the run.
std::array<double, 5> damping(std::int64_t idamp, const double* pdamp, double y);

#define QX_PIG1(name, rec)                                                                                 \
    void name(const std::int64_t& idamp, const double* pdamp, const std::int64_t& iexfun, const double& f1,  \
              const double& rho, const double& gam, const double& lap, const double& q, rec& out,            \
              const bool& flag);
#define QX_PIG2(name, rec)                                                                                 \
    void name(const std::int64_t& idamp, const double* pdamp, const std::int64_t& iexfun, const double& f1,  \
              const double& f2, const double& rho, const double& gam, const double& lap, const double& q,    \
              rec& out, const bool& flag);
#define QX_TPIG1(name, rec)                                                                                \
    void name(const std::int64_t& idamp, const double* pdamp, const std::int64_t& iexfun, const double& f1,  \
              const double& rho, const double& gam, const double& lap, const double& q, const double& tau,   \
              const double& j, rec& out, const bool& flag);
QX_PIG1(pig1_r0, fdtypes::fd0)
QX_PIG1(pig1_r1, fdtypes::fd1)
QX_PIG1(pig1_r2, fdtypes::fd2)
QX_PIG2(pig2_r0, fdtypes::fd0)
QX_PIG2(pig2_r1, fdtypes::fd1)
QX_PIG2(pig2_r2, fdtypes::fd2)
QX_TPIG1(tpig1_r0, fdtypes::fd0)
QX_TPIG1(tpig1_r1, fdtypes::fd1)
#undef QX_PIG1
#undef QX_PIG2
#undef QX_TPIG1

// LB94: a potential without energy density; adds v to the density derivative of the flagged spin.
void lb94_r0(const double& rho, const double& gam, fdtypes::fd0& out, const bool& flag);
void lb94_r1(const double& rho, const double& gam, fdtypes::fd1& out, const bool& flag);
void lb94_r2(const double& rho, const double& gam, fdtypes::fd2& out, const bool& flag);

} // namespace qx
