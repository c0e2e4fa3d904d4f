#pragma once
// The seminumerical exact exchange of local hybrids on a grid batch: P-junction flags of the shells,
// the weighted transposed orbital products, and the exact-exchange energy density with the non-local
// part of the Kohn-Sham matrix.
#include "dftlib/lh_fdtypes.hpp"

#include <cstdint>
#include <vector>

namespace qx {

// Shells of the orbital basis as the screening sees them: first basis function (from 1) and number of
// functions of each shell.
struct lh_shells {
    std::int64_t nbf = 0;
    std::vector<std::int64_t> first, count;
};

// Flags shell s when fdiag^(mu=nu) * fscal * D(mu, nu) exceeds thr for one of its functions mu and a
// significant function nu = iq(k) (signed comparison); flags already set stay. D packed, iky(m) = m(m-1)/2.
void pjunc4lhscf1(const lh_shells& b, const double* d, std::int64_t nsig, const std::int64_t* iq,
                  const std::int64_t* iky, double fdiag, double fscal, double thr, std::vector<bool>& pjshell);
// Clears the flag of every flagged shell none of whose weighted products X (nbf, npts, nspin) exceeds thr.
void pjunc4lhscf2(const lh_shells& b, const double* x, std::int64_t npts, std::int64_t nspin, double thr,
                  std::vector<bool>& pjshell);

// Orbital products of one density matrix on a batch: pphi(p, nu) = sum_mu P(mu, nu) phi_mu(p) for the
// significant functions iq and for the secondary ones (inon with bfwt above thrsec), their gradients
// (levels above 2 or wantg), and the 14 density quantities per point in rhoq (14, npts) as far as dftlvl
// asks. P(i, i) = fdiag fscal D(ii), P(i, j) = fscal D(ij). val (npts, nsig), gval (3, npts, nsig),
// hval (6, npts, nsig: xx yy zz xy xz yz).
void ondes_ks(std::int64_t nbf, std::int64_t nsig, std::int64_t npts, std::int64_t dftlvl, const std::int64_t* iq,
              const std::int64_t* inon, const std::int64_t* iky, double thrsec, double fdiag, double fscal,
              const double* bfwt, const double* val, const double* gval, const double* hval, const double* dpack,
              double* rhoq, double* pphi, double* gpphi, bool wantg);

// result(mu, q, s) = sqrt(w_q) * products(q, mu, s) (closed shell), or of their sum and difference
// (two spin blocks).
void calc_ftg(const double* w, const double* products, std::int64_t nbf, std::int64_t npts, std::int64_t nspin,
              double* result);

// exw(s, p) = 1/2 sum_mu fwt(mu, p, s) gpot(mu, p, s); with ideriv 1 also the lower triangle of
// vmat(., ., s) += 1/2 (A G^T + G A^T), A(mu, p) = a_s(p) sqrt(w_p) phi_mu(p) on the significant rows.
// lmf holds the mixing-function record of each point, block after block; only its value is read.
void nlpot_lh(std::int64_t ideriv, const double* wpt, const double* val, const fdtypes::fd1* lmf, const double* fwt,
              const double* gpot, std::int64_t nspin, std::int64_t npts, std::int64_t nbf, std::int64_t nsig,
              std::int64_t mxpts, const std::int64_t* iq, double* exw, double* vmat);

} // namespace qx
