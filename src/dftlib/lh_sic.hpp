#pragma once
// Short-range scaling of an LDA correlation energy density, and the self-interaction-corrected LDA
// correlation of local hybrids built on it: the LDA correlation less, per spin channel, the short-range
// correlation of that channel alone weighted by a mixing function of its own. The sic members add into
// the record they are given; the sr members assign f, d(1), d(2) and dd(1..3) of theirs.
#include "dftlib/lh_fdtypes.hpp"

#include <cstdint>

namespace qx {

void sr_clda0(const std::int64_t& scheme, const double& mu, const double& rho, const double& sqrs,
              const fdtypes::fd0& e, fdtypes::fd0& res);
void sr_clda1(const std::int64_t& scheme, const double& mu, const double& rho, const double& sqrs,
              const fdtypes::fd1& e, fdtypes::fd1& res);
void sr_clda2(const std::int64_t& scheme, const double& mu, const double& rho, const double& sqrs,
              const fdtypes::fd2& e, fdtypes::fd2& res);

// Selection 1 VWN, 2 PW92; the correction's scheme, mu and mixing function come from the settings.
void sic_clda_r0(const std::int64_t& sel, const double& rho, const double& gam, const double& tau,
                 const double& lap, const double& q, fdtypes::fd0& out);
void sic_clda_r1(const std::int64_t& sel, const double& rho, const double& gam, const double& tau,
                 const double& lap, const double& q, fdtypes::fd1& out);
void sic_clda_r2(const std::int64_t& sel, const double& rho, const double& gam, const double& tau,
                 const double& lap, const double& q, fdtypes::fd2& out);
#define QX_SIC_U(name, rec)                                                                                \
    void name(const std::int64_t& sel, const double& rhoa, const double& rhob, const double& gaa,            \
              const double& gab, const double& gbb, const double& taua, const double& taub,                  \
              const double& la, const double& lb, const double& h1, const double& h2, const double& h3,      \
              const double& h4, const double& h5, const double& h6, rec& out);
QX_SIC_U(sic_clda_u0, fdtypes::fd0)
QX_SIC_U(sic_clda_u1, fdtypes::fd1)
QX_SIC_U(sic_clda_u2, fdtypes::fd2)
#undef QX_SIC_U

} // namespace qx
