#pragma once
// Densities and exchange-correlation operator matrices on one grid batch, from the significant functions
// of the batch (dftlib/xc_batch.hpp). The functions arrive sorted by decreasing size; the large ones form
// a dense block handled by one level-3 BLAS product, the small ones a tail handled pair by pair, each pair
// only when its bound passes the threshold. Packed triangles over Cartesian AO indices are addressed
// through the caller's row-offset table: element (mu, nu), nu <= mu, at ioff[mu - 1] + nu (from 1).
#include <cstdint>
#include <vector>

namespace qx {

// Size of the dense block of sizes fmax[0..nsig) after the cut c0: the functions above c0 plus the
// tail functions above the tail's mean by tailfac standard deviations.
std::int64_t dense_block_size(const double* fmax, std::int64_t nsig, double c0, double tailfac);

// Density (ondes_1: rho, npts values) or density and half its gradient (ondes_2: rhog, 4 x npts) of the
// packed matrix pmat on the batch; pfval (npts x nsig) receives the density-weighted values. nspin 1
// weights the diagonal 2 (closed-shell matrix), other values 1. dmax is the largest |element| of pmat.
// dlocal is work space. Outputs are overwritten.
void ondes_1(std::int64_t npts, std::int64_t nsig, std::int64_t nspin, const std::int64_t* ioff,
             const std::int64_t* ibf, const double* fmax, double thrden, double tailfac, double dmax,
             const double* fval, double* pfval, const double* pmat, double* rho, std::vector<double>& dlocal);
void ondes_2(std::int64_t npts, std::int64_t nsig, std::int64_t nspin, const std::int64_t* ioff,
             const std::int64_t* ibf, const double* fmax, double thrden, double tailfac, double dmax,
             const double* fval, const double* fgrad, double* pfval, const double* pmat, double* rhog,
             std::vector<double>& dlocal);

// The meta-GGA quantities of the packed matrix pmat on the batch, ndim per point (5 or 14; other values
// leave dens zero): the density, half its gradient and T = sum_c grad_c phi S grad_c phi (twice the kinetic
// energy density of the matrix). zwert (npts x nsig) and dzwert (3 x npts x nsig) receive the matrix times
// the values and the gradients. A tail function enters only through its screened cross terms.
void ondes_3(std::int64_t npts, std::int64_t nsig, std::int64_t ndim, std::int64_t nspin, const std::int64_t* ioff,
             const std::int64_t* ibf, const double* fmax, double thrden, double tailfac, double dmax,
             const double* fval, const double* fgrad, double* zwert, double* dzwert, const double* pmat,
             double* dens, std::vector<double>& dlocal);

// Work space of the operator matrices of a batch.
struct onf_work {
    std::vector<double> floc, oval, doval, tval, tgrad, sums;
    std::vector<std::int64_t> vlast;
};

// Adds the batch's potential into the packed operator matrix fmat: element 2 sum_p vxc phi_k phi_k'
// (onf_1) or sum_p [2 w0 phi_k phi_k' + (g . grad phi_k) phi_k' + phi_k (g . grad phi_k')] with
// vxcg = (w0, g) per point (onf_2). With nspin other than 1 fmat holds two blocks of ntri and the
// second receives every increment times spinsgn. diagfac scales the dense block's diagonal.
void onf_1(std::int64_t ntri, std::int64_t nspin, std::int64_t npts, std::int64_t nsig, const std::int64_t* ioff,
           const std::int64_t* ibf, const double* fmax, double thrpair, double spinsgn, double diagfac,
           double tailfac, const double* fval, const double* vxc, double* fmat, onf_work& w);
void onf_2(std::int64_t ntri, std::int64_t nspin, std::int64_t npts, std::int64_t nsig, const std::int64_t* ioff,
           const std::int64_t* ibf, const double* fmax, double thrpair, double spinsgn, double diagfac,
           double tailfac, const double* fval, const double* fgrad, const double* vxcg, double* fmat, onf_work& w);
// The meta-GGA member: vmgga holds five values per point (w0, g, t) and the element gains, besides the
// onf_2 terms, 2 t grad phi_k . grad phi_k'.
void onf_3(std::int64_t ntri, std::int64_t nspin, std::int64_t npts, std::int64_t nsig, const std::int64_t* ioff,
           const std::int64_t* ibf, const double* fmax, double thrpair, double spinsgn, double diagfac,
           double tailfac, const double* fval, const double* fgrad, const double* vmgga, double* fmat, onf_work& w);

// The same elements into square matrices of order nbf (column-major), as a distributed operator matrix
// holds them: one element per pair, a dense pair at the row of the later function in the list and the
// column of the earlier one (a diagonal element at its own), a tail pair at the row of the earlier
// function and the column of the tail function; with nspin other than 1, f2 receives them times spinsgn.
// Only diagfac 1 is accepted ("failure in pri_onf_1", "failure in pri_onf_2").
void pri_onf_1(double* f, double* f2, std::int64_t nbf, std::int64_t nspin, std::int64_t npts, std::int64_t nsig,
               const std::int64_t* ibf, const double* fmax, double thrpair, double spinsgn, double diagfac,
               double tailfac, const double* fval, const double* vxc, onf_work& w);
void pri_onf_2(double* f, double* f2, std::int64_t nbf, std::int64_t nspin, std::int64_t npts, std::int64_t nsig,
               const std::int64_t* ibf, const double* fmax, double thrpair, double spinsgn, double diagfac,
               double tailfac, const double* fval, const double* fgrad, const double* vxcg, onf_work& w);

} // namespace qx
