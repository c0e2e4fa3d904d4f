// Two-component decoupling kernels (X2C, BSS, DKH of any order) with spin-orbit coupling. They share the
// real kinetic eigenbasis of the scalar kernels; every spin-dependent step runs over complex 2n x 2n
// matrices, spin alpha first, then spin beta.
#include <algorithm>
#include <cmath>
#include <string>

#include "algebralib/lapack.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using cplx = std::complex<double>;
using cmat = std::vector<cplx>;

[[noreturn]] void lapack_failure(std::string_view kernel, std::string_view routine, i64 info) {
    quit(std::string(kernel) + ": " + std::string(routine) + " failed, info = " + std::to_string(info));
}

// C = op(A) op(B), square m x m; 'C' is the conjugate transpose.
cmat cmul(i64 m, const cmat& a, char ta, const cmat& b, char tb) {
    cmat c(std::size_t(m * m));
    const cplx one(1.0, 0.0), zero(0.0, 0.0);
    if (m > 0) zgemm(ta, tb, m, m, m, &one, a.data(), m, b.data(), m, &zero, c.data(), m);
    return c;
}

// On return the columns of a are the eigenvectors and w holds the eigenvalues in ascending order,
// which upper_solutions_2c relies on. The lower triangle alone is read on input.
void hermitian_eigen(i64 m, cmat& a, std::vector<double>& w, std::string_view kernel) {
    w.assign(std::size_t(m), 0.0);
    if (m == 0) return;
    std::vector<double> rwork(std::size_t(std::max<i64>(1, 3 * m - 2)));
    cplx q;
    i64 info = 0;
    // A call with work length -1 just reports the best workspace size in q; the matrix is not
    // touched until the second call.
    zheev('V', 'L', m, a.data(), m, w.data(), &q, -1, rwork.data(), info);
    if (info != 0) lapack_failure(kernel, "zheev", info);
    cmat work(std::size_t(std::max(1.0, q.real())));
    zheev('V', 'L', m, a.data(), m, w.data(), work.data(), i64(work.size()), rwork.data(), info);
    if (info != 0) lapack_failure(kernel, "zheev", info);
}

// Replaces a by its inverse through an LU factorisation; an exactly zero pivot gives a positive
// info and stops the run.
void cinvert(i64 m, cmat& a, std::string_view kernel) {
    if (m == 0) return;
    std::vector<int> ipiv(static_cast<std::size_t>(m));
    i64 info = 0;
    zgetrf(m, m, a.data(), m, ipiv.data(), info);
    if (info != 0) lapack_failure(kernel, "zgetrf", info);
    cplx q;
    zgetri(m, a.data(), m, ipiv.data(), &q, -1, info);
    if (info != 0) lapack_failure(kernel, "zgetri", info);
    cmat work(std::size_t(std::max(1.0, q.real())));
    zgetri(m, a.data(), m, ipiv.data(), work.data(), i64(work.size()), info);
    if (info != 0) lapack_failure(kernel, "zgetri", info);
}

// The kinetic eigenbasis with the spin-dependent matrices of dimension m = 2n: V2 = V' x 1 and the
// spin-orbit-coupled W2 / (p_i p_j), with the blocks W' + i Kz', Ky' + i Kx', -Ky' + i Kx', W' - i Kz'.
// Every free-particle vector is doubled to length 2n.
struct kinetic_basis_2c {
    kinetic_basis k;
    i64 n = 0, m = 0;
    cmat V2, W2, Q2, Q2inv;
    // Elements i and n + i of these vectors belong to the same kinetic eigenfunction, once with
    // spin alpha and once with beta.
    std::vector<double> p, E, A, B, Ekin;
};

// The inputs are full n x n squares, not packed triangles. W2 comes out Hermitian because W is
// symmetric and Kx, Ky, Kz are antisymmetric; a symmetric K would break the eigenvalue steps,
// which read one triangle.
kinetic_basis_2c make_kinetic_basis_2c(i64 n, const double* S, const double* T, const double* V,
                                       const double* W, const double* Kx, const double* Ky, const double* Kz,
                                       std::string_view kernel) {
    using relham_detail::mul;
    kinetic_basis_2c r;
    r.k = make_kinetic_basis(n, S, T, V, W, kernel);
    r.n = n;
    r.m = 2 * n;
    const i64 m = r.m;
    const auto nn = std::size_t(n * n);
    // Brings a spin-orbit matrix to the kinetic eigenbasis as Q^T K Q and divides by p_i p_j, so
    // that it has the scaling of Wt and the two can be added element by element.
    const auto tr = [&](const double* K) {
        const std::vector<double> k(K, K + nn);
        auto x = mul(n, mul(n, r.k.Q, 'T', k, 'N'), 'N', r.k.Q, 'N');
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i)
                x[std::size_t(j * n + i)] /= r.k.p[std::size_t(i)] * r.k.p[std::size_t(j)];
        return x;
    };
    const auto kx = tr(Kx), ky = tr(Ky), kz = tr(Kz);
    r.V2.assign(std::size_t(m * m), cplx(0.0, 0.0));
    r.W2 = r.V2;
    r.Q2 = r.V2;
    r.Q2inv = r.V2;
    const auto at = [m](i64 i, i64 j) { return std::size_t(j * m + i); };
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            const auto e = std::size_t(j * n + i);
            const double w = r.k.Wt[e];
            // The potential and the basis change do not act on spin, so they fill the two diagonal
            // blocks and leave the alpha-beta blocks zero.
            for (i64 s : {i64(0), n}) {
                r.V2[at(s + i, s + j)] = r.k.Vp[e];
                r.Q2[at(s + i, s + j)] = r.k.Q[e];
                r.Q2inv[at(s + i, s + j)] = r.k.Qinv[e];
            }
            // In terms of the Pauli matrices this is W' + i (sx Kx' + sy Ky' + sz Kz'). The y part
            // is real because i times the imaginary entries of sy gives +1 above and -1 below the
            // diagonal.
            r.W2[at(i, j)] = cplx(w, kz[e]);
            r.W2[at(i, n + j)] = cplx(ky[e], kx[e]);
            r.W2[at(n + i, j)] = cplx(-ky[e], kx[e]);
            r.W2[at(n + i, n + j)] = cplx(w, -kz[e]);
        }
    const auto twice = [n](const std::vector<double>& v) {
        std::vector<double> x(v);
        x.insert(x.end(), v.begin(), v.begin() + n);
        return x;
    };
    r.p = twice(r.k.p);
    r.E = twice(r.k.E);
    r.A = twice(r.k.A);
    r.B = twice(r.k.B);
    r.Ekin = twice(r.k.Ekin);
    return r;
}

// The eigenvectors of the Hermitian 2m x 2m matrix F of its m highest eigenvalues, split into the upper
// half AL and the lower half BS; stops when one of them lies at or below -c^2.
void upper_solutions_2c(i64 m, cmat& F, cmat& AL, cmat& BS, std::string_view kernel) {
    const i64 m2 = 2 * m;
    std::vector<double> w;
    hermitian_eigen(m2, F, w, kernel);
    // With ascending eigenvalues, index m is the lowest of the upper half. Energies are counted
    // from the rest energy, so -c^2 lies in the middle of the gap between solutions near 0 and
    // near -2c^2. Writing the test as a negated comparison makes a NaN stop the run too.
    if (m > 0 && !(w[std::size_t(m)] > -rel_c2))
        quit(std::string(kernel) + ": fewer than 2n solutions above -c^2 (lowest kept " +
             std::to_string(w[std::size_t(m)]) + ")");
    AL.assign(std::size_t(m * m), cplx(0.0, 0.0));
    BS = AL;
    // For m = 2 the matrix is 4 x 4: columns 2 and 3 are kept, rows 0 and 1 go to AL and rows 2
    // and 3 to BS.
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            AL[std::size_t(j * m + i)] = F[std::size_t((m + j) * m2 + i)];
            BS[std::size_t(j * m + i)] = F[std::size_t((m + j) * m2 + m + i)];
        }
}

// R = (1 + X^H X)^(-1/2).
cmat renormalisation_2c(i64 m, const cmat& X, std::string_view kernel) {
    auto N = cmul(m, X, 'C', X, 'N');
    for (i64 i = 0; i < m; ++i)
        N[std::size_t(i * m + i)] += 1.0;
    std::vector<double> lambda;
    hermitian_eigen(m, N, lambda, kernel);
    for (i64 k = 0; k < m; ++k) {
        if (!(lambda[std::size_t(k)] > 0.0))
            quit(std::string(kernel) + ": renormalisation matrix 1 + X^H X is not positive definite");
        // Columns are scaled by the inverse fourth root because the closing product N N^H applies
        // the factor twice. An eigenvalue 16 gives f = 1/2, which enters the product as 1/4 =
        // 16^(-1/2).
        const double f = 1.0 / std::sqrt(std::sqrt(lambda[std::size_t(k)]));
        for (i64 i = 0; i < m; ++i)
            N[std::size_t(k * m + i)] *= f;
    }
    return cmul(m, N, 'N', N, 'C');
}

void split(const cmat& z, double* re, double* im) {
    for (std::size_t e = 0; e < z.size(); ++e) {
        re[e] = z[e].real();
        im[e] = z[e].imag();
    }
}

// Caller-owned arrays of (2n)^2 doubles each, real and imaginary parts apart. The kernels fill
// this struct by position, so the member order matters.
struct outputs_2c {
    double *hr, *hi, *ULr, *ULi, *USr, *USi;
};

// h = Y^H Lh Y with Y = R Q2^-1, UL = Q2 ML Y, US = Q2 MS Y (ML, MS in the kinetic eigenbasis).
void decoupled_outputs_2c(const kinetic_basis_2c& k, const cmat& Lh, const cmat& R, const cmat& ML,
                          const cmat& MS, const outputs_2c& o) {
    const i64 m = k.m;
    // The Hamiltonian goes back to the original functions with Q2^-1 on both sides, whereas the
    // coefficient matrices UL and US take Q2 on the left and Q2^-1 on the right.
    const auto Y = cmul(m, R, 'N', k.Q2inv, 'N');
    split(cmul(m, cmul(m, Y, 'C', Lh, 'N'), 'N', Y, 'N'), o.hr, o.hi);
    split(cmul(m, cmul(m, k.Q2, 'N', ML, 'N'), 'N', Y, 'N'), o.ULr, o.ULi);
    split(cmul(m, cmul(m, k.Q2, 'N', MS, 'N'), 'N', Y, 'N'), o.USr, o.USi);
}

// The free-particle Foldy-Wouthuysen blocks LL, SS, LS, SL of the Dirac matrix (without the free-particle
// energies).
struct fw_blocks {
    cmat LL, SS, LS, SL;
};
// The blocks belong to the rotation large = A L - B S, small = B L + A S applied to the diagonal
// pair V2, W2. Since both are Hermitian, SL is the conjugate transpose of LS, which is why the DKH
// kernel carries LS alone. The final back-rotations in the BSS and DKH kernels must keep the same
// signs.
fw_blocks free_particle_blocks(const kinetic_basis_2c& k) {
    const i64 m = k.m;
    fw_blocks b;
    b.LL.resize(std::size_t(m * m));
    b.SS = b.LS = b.SL = b.LL;
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto e = std::size_t(j * m + i);
            const auto ui = std::size_t(i), uj = std::size_t(j);
            const cplx v = k.V2[e], w = k.W2[e];
            b.LL[e] = k.A[ui] * k.A[uj] * v + k.B[ui] * k.B[uj] * w;
            b.SS[e] = k.B[ui] * k.B[uj] * v + k.A[ui] * k.A[uj] * w;
            b.LS[e] = k.B[ui] * k.A[uj] * w - k.A[ui] * k.B[uj] * v;
            b.SL[e] = k.A[ui] * k.B[uj] * w - k.B[ui] * k.A[uj] * v;
        }
    return b;
}

// The result goes to an eigensolver that reads the lower triangle, so a21 decides the coupling;
// a12 has to be its conjugate transpose for the full matrix to be Hermitian.
cmat stack(i64 m, const cmat& a11, const cmat& a12, const cmat& a21, const cmat& a22) {
    const i64 m2 = 2 * m;
    cmat F(std::size_t(m2 * m2));
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto e = std::size_t(j * m + i);
            F[std::size_t(j * m2 + i)] = a11[e];
            F[std::size_t(j * m2 + m + i)] = a21[e];
            F[std::size_t((m + j) * m2 + i)] = a12[e];
            F[std::size_t((m + j) * m2 + m + i)] = a22[e];
        }
    return F;
}

void add(cmat& y, const cmat& x, cplx a = cplx(1.0, 0.0)) {
    for (std::size_t e = 0; e < y.size(); ++e)
        y[e] += a * x[e];
}

} // namespace

// Diagonalises the full Dirac matrix once in the kinetic eigenbasis, reads off the matrix X that
// ties the lower to the upper half, and folds the lower half into a 2n x 2n Hamiltonian. Nothing
// is expanded in the potential, so the upper eigenvalues survive up to rounding.
void x2c_ham1e_2c(i64 n, const double* S, const double* T, const double* V, const double* W, const double* Kx,
                  const double* Ky, const double* Kz, double* hr, double* hi, double* ULr, double* ULi,
                  double* USr, double* USi) {
    constexpr std::string_view name = "x2c_ham1e_2c";
    if (n == 0) return;
    const auto k = make_kinetic_basis_2c(n, S, T, V, W, Kx, Ky, Kz, name);
    const i64 m = k.m;
    cmat SSm = k.W2, P(std::size_t(m * m), cplx(0.0, 0.0));
    // SSm is needed again for L below, so the -2c^2 shift is put into this copy and k.W2 stays as
    // it is.
    for (i64 i = 0; i < m; ++i) {
        SSm[std::size_t(i * m + i)] -= rel_2c2;
        P[std::size_t(i * m + i)] = rel_c * k.p[std::size_t(i)];
    }
    auto D = stack(m, k.V2, P, P, SSm);
    cmat AL, BS;
    upper_solutions_2c(m, D, AL, BS, name);
    D.clear();
    cinvert(m, AL, name);
    // BS = X AL holds for the kept solutions, hence X = BS AL^-1; a singular AL has already
    // stopped in cinvert.
    const auto X = cmul(m, BS, 'N', AL, 'N');
    // L = V2 + P X + X^H P + X^H (W2 - 2c^2) X
    auto L = cmul(m, cmul(m, X, 'C', SSm, 'N'), 'N', X, 'N');
    const auto at = [m](i64 i, i64 j) { return std::size_t(j * m + i); };
    // P is diagonal, so P X scales the rows of X and X^H P the columns of X^H, which saves two
    // matrix products.
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i)
            L[at(i, j)] += k.V2[at(i, j)] + rel_c * (k.p[std::size_t(i)] * X[at(i, j)] +
                                                     k.p[std::size_t(j)] * std::conj(X[at(j, i)]));
    const auto R = renormalisation_2c(m, X, name);
    cmat ML(std::size_t(m * m), cplx(0.0, 0.0)), MS(X);
    for (i64 i = 0; i < m; ++i)
        ML[at(i, i)] = 1.0;
    // X refers to small functions scaled by p, as in W2, so row i is divided by p_i to take that
    // scaling out of US.
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i)
            MS[at(i, j)] /= k.p[std::size_t(i)];
    decoupled_outputs_2c(k, L, R, ML, MS, {hr, hi, ULr, ULi, USr, USi});
}

// Follows the same steps as the X2C kernel, but on the Dirac matrix after the free-particle
// rotation, so X describes just the coupling that the potential leaves behind.
void bss_ham1e_2c(i64 n, const double* S, const double* T, const double* V, const double* W, const double* Kx,
                  const double* Ky, const double* Kz, double* hr, double* hi, double* ULr, double* ULi,
                  double* USr, double* USi) {
    constexpr std::string_view name = "bss_ham1e_2c";
    if (n == 0) return;
    const auto k = make_kinetic_basis_2c(n, S, T, V, W, Kx, Ky, Kz, name);
    const i64 m = k.m;
    auto b = free_particle_blocks(k);
    // The free-particle energies must go in before stack, because b.LL and b.SS are used again for
    // L. The lower level -E - c^2 has the same energy zero as the X2C matrix, so the -c^2 limit
    // fits here as well.
    for (i64 i = 0; i < m; ++i) {
        b.LL[std::size_t(i * m + i)] += k.Ekin[std::size_t(i)];
        b.SS[std::size_t(i * m + i)] -= k.E[std::size_t(i)] + rel_c2;
    }
    auto D = stack(m, b.LL, b.LS, b.SL, b.SS);
    cmat CL, CS;
    upper_solutions_2c(m, D, CL, CS, name);
    D.clear();
    cinvert(m, CL, name);
    const auto X = cmul(m, CS, 'N', CL, 'N');
    auto L = cmul(m, cmul(m, X, 'C', b.SS, 'N'), 'N', X, 'N');
    add(L, cmul(m, X, 'C', b.SL, 'N'));
    add(L, cmul(m, b.LS, 'N', X, 'N'));
    add(L, b.LL);
    const auto R = renormalisation_2c(m, X, name);
    cmat ML(std::size_t(m * m)), MS(ML);
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto ui = std::size_t(i), e = std::size_t(j * m + i);
            const double d = i == j ? 1.0 : 0.0;
            // Undoes the free-particle rotation for the column (1, X): large = A - B X, small = (B
            // + A X) / p, with A, B and p acting on rows.
            ML[e] = d * k.A[ui] - k.B[ui] * X[e];
            MS[e] = (k.A[ui] * X[e] + d * k.B[ui]) / k.p[ui];
        }
    decoupled_outputs_2c(k, L, R, ML, MS, {hr, hi, ULr, ULi, USr, USi});
}

// Removes the odd part order by order with unitary exponentials exp(W_k), where W_k has Om as its
// upper right block and -Om^H as its lower left. Generators up to N/2 suffice for the Hamiltonian
// through order N: with N = 5 the steps k = 1 and 2 do. For N = 1 no step runs and the result is
// the kinetic part plus LL.
void dkh_ham1e_2c(i64 n, const double* S, const double* T, const double* V, const double* W, const double* Kx,
                  const double* Ky, const double* Kz, double* hr, double* hi, double* ULr, double* ULi,
                  double* USr, double* USi, i64 order) {
    constexpr std::string_view name = "dkh_ham1e_2c";
    if (n == 0) return;
    require_dkh_terms(order, 2 * n, sizeof(cplx));
    const auto k = make_kinetic_basis_2c(n, S, T, V, W, Kx, Ky, Kz, name);
    const i64 m = k.m, N = order;
    const auto mm = std::size_t(m * m);
    const auto at = [m](i64 i, i64 j) { return std::size_t(j * m + i); };
    const auto b = free_particle_blocks(k);
    // even (large-large EL, small-small ES) and odd (O) terms by order in the potential, order r at r - 1
    const std::size_t ns = std::size_t(std::max<i64>(N, 1));
    std::vector<cmat> EL(ns, cmat(mm, cplx(0.0, 0.0))), ES(EL), O(EL);
    EL[0] = b.LL;
    ES[0] = b.SS;
    O[0] = b.LS;
    std::vector<cmat> G;
    for (i64 kk = 1; kk <= N / 2; ++kk) {
        const cmat& ok = O[std::size_t(kk - 1)];
        cmat Om(mm);
        // This Om solves E Om + Om E = O_k, so its commutator with the free-particle energies E
        // and -E cancels the odd term of order kk.
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i)
                Om[at(i, j)] = ok[at(i, j)] / (k.E[std::size_t(i)] + k.E[std::size_t(j)]);
        G.push_back(Om);
        // the first step finds only order-1 terms: the higher orders are still empty
        for (i64 n0 = kk == 1 ? 1 : N - kk; n0 >= 1; --n0) {
            // Terms made from order n0 land at n0 + kk or higher. Going downwards, those orders
            // have already served as sources, so nothing is transformed twice by the same
            // generator. Pass 0 starts from the odd term and pass 1 from the even pair.
            for (int pass = 0; pass < 2; ++pass) {
                bool odd = pass == 0;
                // Odd terms below order kk were cancelled by earlier steps; they still stand in O
                // and must not be used again.
                if (odd && n0 < kk) continue;
                const bool own = odd && n0 == kk;
                cmat co, cu, cl;
                if (odd) {
                    co = O[std::size_t(n0 - 1)];
                } else {
                    cu = EL[std::size_t(n0 - 1)];
                    cl = ES[std::size_t(n0 - 1)];
                }
                // Each round takes one more commutator with W_k, which raises the order by kk and
                // swaps odd and even.
                for (i64 app = 0;; ++app) {
                    const i64 r = n0 + app * kk;
                    // An even result of order r + kk counts if it is at most N. An odd one has to
                    // pass through at least one more commutator to matter, hence the extra kk.
                    // With N = 4 and kk = 1, an even term of order 3 stops here since 3 + 2 > 4.
                    if (odd ? r + kk > N : r + 2 * kk > N) break;
                    double a = 1.0 / double(app + 1);
                    // The exponential series gives 1/j for the j-th commutator. For the term being
                    // cancelled, the series of the free-particle energies joins in with opposite
                    // sign, leaving 1/j! - 1/(j+1)!. That is 1/2 for j = 1 and 1/3 for j = 2, so
                    // the factor from one to the next is 2/3 = j/(j^2 - 1).
                    if (own) a = app == 0 ? 0.5 : double(app + 1) / double((app + 1) * (app + 1) - 1);
                    if (odd) {
                        const auto Tm = cmul(m, Om, 'N', co, 'C');
                        cmat nu(mm), nl(mm, cplx(0.0, 0.0));
                        for (i64 j = 0; j < m; ++j)
                            for (i64 i = 0; i < m; ++i)
                                nu[at(i, j)] = a * (Tm[at(i, j)] + std::conj(Tm[at(j, i)]));
                        // The small-small part feeds the Hamiltonian through two further
                        // commutators, so it is skipped when these would exceed N. The zero matrix
                        // left in nl is then not used, because the next round breaks.
                        const bool lower = r + 3 * kk <= N;
                        if (lower) {
                            const auto Tp = cmul(m, Om, 'C', co, 'N');
                            for (i64 j = 0; j < m; ++j)
                                for (i64 i = 0; i < m; ++i)
                                    nl[at(i, j)] = -a * (Tp[at(i, j)] + std::conj(Tp[at(j, i)]));
                        }
                        add(EL[std::size_t(r + kk - 1)], nu);
                        if (lower) add(ES[std::size_t(r + kk - 1)], nl);
                        // The new commutator, with its factor already included, becomes the input
                        // of the next round.
                        cu.swap(nu);
                        cl.swap(nl);
                        odd = false;
                    } else {
                        // Upper right block of the commutator of W_k with the even pair: Om cl -
                        // cu Om. The lower left block is its conjugate transpose and is not
                        // stored.
                        auto no = cmul(m, Om, 'N', cl, 'N');
                        add(no, cmul(m, cu, 'N', Om, 'N'), cplx(-1.0, 0.0));
                        for (auto& z : no)
                            z *= a;
                        add(O[std::size_t(r + kk - 1)], no);
                        co.swap(no);
                        odd = true;
                    }
                }
            }
        }
    }
    // Only large-large terms enter; odd terms of higher order that remain in O are left out of the
    // Hamiltonian.
    cmat H(mm, cplx(0.0, 0.0));
    for (i64 r = 1; r <= N; ++r)
        add(H, EL[std::size_t(r - 1)]);
    for (i64 i = 0; i < m; ++i)
        H[at(i, i)] += k.Ekin[std::size_t(i)];
    // No renormalisation R appears here, unlike in the other two kernels, because the exponentials
    // are unitary.
    split(cmul(m, cmul(m, k.Q2inv, 'C', H, 'N'), 'N', k.Q2inv, 'N'), hr, hi);
    cmat ULL, USL;
    dkh_geneu_2c(m, N / 2, G, ULL, USL);
    cmat ML(mm), MS(mm);
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto ui = std::size_t(i), e = at(i, j);
            // The same back-rotation as in the BSS kernel, with ULL and USL in the places of 1 and
            // X.
            ML[e] = k.A[ui] * ULL[e] - k.B[ui] * USL[e];
            MS[e] = (k.B[ui] * ULL[e] + k.A[ui] * USL[e]) / k.p[ui];
        }
    split(cmul(m, cmul(m, k.Q2, 'N', ML, 'N'), 'N', k.Q2inv, 'N'), ULr, ULi);
    split(cmul(m, cmul(m, k.Q2, 'N', MS, 'N'), 'N', k.Q2inv, 'N'), USr, USi);
}

// The order is used by method 3 alone. A method other than 1, 2 or 3 returns with the output
// arrays untouched, as does n = 0.
void relham_2c(i64 n, i64 method, i64 order, const double* S, const double* T, const double* V,
               const double* W, const double* Kx, const double* Ky, const double* Kz, double* hr, double* hi,
               double* ULr, double* ULi, double* USr, double* USi) {
    if (method == 1) x2c_ham1e_2c(n, S, T, V, W, Kx, Ky, Kz, hr, hi, ULr, ULi, USr, USi);
    if (method == 2) bss_ham1e_2c(n, S, T, V, W, Kx, Ky, Kz, hr, hi, ULr, ULi, USr, USi);
    if (method == 3) dkh_ham1e_2c(n, S, T, V, W, Kx, Ky, Kz, hr, hi, ULr, ULi, USr, USi, order);
}

} // namespace qx
