#pragma once
// Scalar decoupling kernels: from the overlap S, kinetic energy T, nuclear attraction V and pVp matrix W
// of a basis (n x n, column-major, both triangles filled) the decoupled one-electron Hamiltonian H and
// the large- and small-component transformations YL, YS over the same basis. Every kernel works in the
// orthonormal eigenbasis of T (metric S) with the free-particle quantities below.
//
// A kernel stops the run, naming itself, when a LAPACK call fails, when a kinetic eigenvalue is not
// positive or when one of the n states it keeps lies at or below -c^2: an answer built on such a basis
// would be meaningless.
#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qx {

// The speed of light of every decoupling route and the powers the kernels use.
inline constexpr double rel_c = 137.035999074;
inline constexpr double rel_c2 = 18778.865042209327;
inline constexpr double rel_2c2 = 37557.730084418654;
inline constexpr double rel_c4 = 352645772.27351147;

// Kinetic eigenbasis: Q^T S Q = 1, T Q = S Q diag(t) (t ascending), Q^-1, and per state the momentum
// p = sqrt(2t), the energy E = sqrt(2c^2 t + c^4), the free-particle factors A = sqrt((E + c^2)/2E) and
// B = c p / sqrt(2E(E + c^2)); V' = Q^T V Q and Wt(i, j) = (Q^T W Q)(i, j)/(p_i p_j).
struct kinetic_basis {
    std::int64_t n = 0;
    std::vector<double> Q, Qinv, t, p, E, A, B, Vp, Wt;
    // E - c^2, formed as 2c^2 t/(E + c^2): the difference itself would lose the digits of c^2
    std::vector<double> Ekin;
};
kinetic_basis make_kinetic_basis(std::int64_t n, const double* S, const double* T, const double* V,
                                 const double* W, std::string_view kernel);

void x2c_ham1e_1c(std::int64_t n, const double* S, const double* T, const double* V, const double* W, double* H,
                  double* YL, double* YS);
void bss_ham1e_1c(std::int64_t n, const double* S, const double* T, const double* V, const double* W, double* H,
                  double* YL, double* YS);
// Stops the run, naming $rdkh, when the term stacks of a DKH transformation of the given order (three
// stacks of an m x m matrix per order and a generator per two orders, bytes_each bytes per element) would
// not fit the memory: the order comes from the input and nothing else bounds it.
void require_dkh_terms(std::int64_t order, std::int64_t m, double bytes_each);
void dkh_ham1e_1c(std::int64_t n, const double* S, const double* T, const double* V, const double* W, double* H,
                  double* YL, double* YS, std::int64_t order);

// The first block column of the product of the truncated exponential factors of the K generators
// G[k - 1] (m x m each): ULL (rows 1..m) and USL (rows m+1..2m). K <= 0 gives ULL = 1, USL = 0.
void dkh_geneu_1c(std::int64_t m, std::int64_t K, const std::vector<std::vector<double>>& G, std::vector<double>& ULL,
                  std::vector<double>& USL);
void dkh_geneu_2c(std::int64_t m, std::int64_t K, const std::vector<std::vector<std::complex<double>>>& G,
                  std::vector<std::complex<double>>& ULL, std::vector<std::complex<double>>& USL);

// The scalar method switch: method 1 X2C, 2 BSS, 3 DKH of the given order; any other value does nothing.
void relham_1c(std::int64_t n, std::int64_t method, std::int64_t order, const double* S, const double* T,
               const double* V, const double* W, double* H, double* YL, double* YS);

// Two-component kernels with spin-orbit coupling: S, T, V, W (symmetric) and Kx, Ky, Kz (antisymmetric,
// both triangles filled) n x n in; the real and imaginary parts of h, UL, US (2n x 2n, spin alpha first)
// out. They stop the run on the same conditions as the scalar kernels.
void x2c_ham1e_2c(std::int64_t n, const double* S, const double* T, const double* V, const double* W,
                  const double* Kx, const double* Ky, const double* Kz, double* hr, double* hi, double* ULr,
                  double* ULi, double* USr, double* USi);
void bss_ham1e_2c(std::int64_t n, const double* S, const double* T, const double* V, const double* W,
                  const double* Kx, const double* Ky, const double* Kz, double* hr, double* hi, double* ULr,
                  double* ULi, double* USr, double* USi);
void dkh_ham1e_2c(std::int64_t n, const double* S, const double* T, const double* V, const double* W,
                  const double* Kx, const double* Ky, const double* Kz, double* hr, double* hi, double* ULr,
                  double* ULi, double* USr, double* USi, std::int64_t order);
// The two-component switch (methods as relham_1c).
void relham_2c(std::int64_t n, std::int64_t method, std::int64_t order, const double* S, const double* T,
               const double* V, const double* W, const double* Kx, const double* Ky, const double* Kz, double* hr,
               double* hi, double* ULr, double* ULi, double* USr, double* USi);

namespace relham_detail {
// Checked LAPACK steps shared by the kernels (the kernel's name goes into every stop message).
// Eigenvalues (ascending) and eigenvectors of the symmetric n x n matrix a (overwritten by the vectors).
void symmetric_eigen(std::int64_t n, std::vector<double>& a, std::vector<double>& w, std::string_view kernel);
// Inverse of the general n x n matrix a in place.
void invert(std::int64_t n, std::vector<double>& a, std::string_view kernel);
// C = op(A) op(B) (column-major, square n x n).
std::vector<double> mul(std::int64_t n, const std::vector<double>& a, char ta, const std::vector<double>& b,
                        char tb);
// R = (1 + X^T X)^(-1/2).
std::vector<double> renormalisation(std::int64_t n, const std::vector<double>& X, std::string_view kernel);
// The eigenvectors of the symmetric 2n x 2n matrix F belonging to its n highest eigenvalues, split into
// the upper half AL and the lower half BS; stops when one of them lies at or below -c^2.
void upper_solutions(std::int64_t n, std::vector<double>& F, std::vector<double>& AL, std::vector<double>& BS,
                     std::string_view kernel);
// The outputs from the two-component matrix L, the renormalisation R and the large- and small-component
// matrices ML, MS of the kinetic eigenbasis: M = R Q^-1, H = M^T L M, YL = Q ML M, YS = Q MS M.
void decoupled_outputs(const kinetic_basis& k, const std::vector<double>& L, const std::vector<double>& R,
                       const std::vector<double>& ML, const std::vector<double>& MS, double* H, double* YL,
                       double* YS);
} // namespace relham_detail

} // namespace qx
