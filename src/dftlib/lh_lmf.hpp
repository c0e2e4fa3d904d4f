#pragma once
// Local mixing functions of the local hybrids: constant (c), kinetic-energy ratio (t), reduced gradient
// (s), gradient expansion (g) and g times t (gt), each per spin channel and as a common function of the
// total density (the c-prefixed members), as value (r0), with first (r1) or with second derivatives (r2).
// Every member assigns the record entries it computes and leaves the others alone, so callers zero the
// record first. A spin-resolved member reads the variables of the channel its flag names (false alpha,
// true beta) and writes that channel's slots; a common member writes both channels' slots with the
// chain factors of the totals. The members check nothing: densities and tau must be positive.
#include "dftlib/lh_fdtypes.hpp"

#include <array>
#include <cstdint>

namespace qx {

enum class lmf_kind { c, t, s, g, gt };

// The kind of a mixing-function number (0 c, 1 t, 2 s, 3 gt, 4 g); another number stops the run.
lmf_kind lmf_kind_of(std::int64_t ilmf);

// The one evaluator behind every member: v holds the 19 variables of the point (1-based order of the
// records, stored 0-based), lam the five parameters.
void lmf_eval(lmf_kind kind, bool common, const double* lam, const std::array<double, fdtypes::nvar>& v,
              bool spin, fdtypes::fd_view out);

void c_lmf_r0(const double& lam1, fdtypes::fd0& out, const bool& flag);
void c_lmf_r1(const double& lam1, fdtypes::fd1& out, const bool& flag);
void c_lmf_r2(const double& lam1, fdtypes::fd2& out, const bool& flag);

#define QX_LMF_T(name, rec)                                                                                \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub, rec& out,        \
              const bool& flag);
#define QX_LMF_CT(name, rec)                                                                               \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub, rec& out);
#define QX_LMF_S(name, rec)                                                                                \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, rec& out, const bool& flag);
#define QX_LMF_CS(name, rec)                                                                               \
    void name(const double& lam1, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, rec& out);
#define QX_LMF_G(name, rec)                                                                                \
    void name(const double& lam1, const double& lam2, const double& lam3, const double& lam4,                \
              const double& lam5, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub,                  \
              const double& la, const double& lb, const double& h1, const double& h2, const double& h3,      \
              const double& h4, const double& h5, const double& h6, rec& out, const bool& flag);
#define QX_LMF_CG(name, rec)                                                                               \
    void name(const double& lam1, const double& lam2, const double& lam3, const double& lam4,                \
              const double& lam5, const double& rhoa, const double& rhob, const double& gaa,                 \
              const double& gab, const double& gbb, const double& taua, const double& taub,                  \
              const double& la, const double& lb, const double& h1, const double& h2, const double& h3,      \
              const double& h4, const double& h5, const double& h6, rec& out);
#define QX_LMF_ORDERS(macro, base)                                                                         \
    macro(base##_r0, fdtypes::fd0) macro(base##_r1, fdtypes::fd1) macro(base##_r2, fdtypes::fd2)

QX_LMF_ORDERS(QX_LMF_T, t_lmf)
QX_LMF_ORDERS(QX_LMF_CT, ct_lmf)
QX_LMF_ORDERS(QX_LMF_S, s_lmf)
QX_LMF_ORDERS(QX_LMF_CS, cs_lmf)
QX_LMF_ORDERS(QX_LMF_G, g_lmf)
QX_LMF_ORDERS(QX_LMF_CG, cg_lmf)
QX_LMF_ORDERS(QX_LMF_G, gt_lmf)
QX_LMF_ORDERS(QX_LMF_CG, cgt_lmf)
#undef QX_LMF_T
#undef QX_LMF_CT
#undef QX_LMF_S
#undef QX_LMF_CS
#undef QX_LMF_G
#undef QX_LMF_CG
#undef QX_LMF_ORDERS

} // namespace qx
