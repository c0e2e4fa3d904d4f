// Natural atomic orbitals of one density: renormalisation, P = SDS, the three block passes (pre-NAOs,
// restoration of the Rydberg set, final NAOs), the Schmidt step of the Rydberg set against the minimal
// set, the occupancy-weighted symmetric orthogonalisation and the column reorderings. Matrices are held
// as full squares (column-major) so that every U^T A U is two matrix products, their columns shared
// among the run's threads.
#include <algorithm>
#include <cmath>
#include <utility>

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "anelixlib/npa.hpp"
#include "calculation/calculation.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {

using vec = std::vector<double>;

struct sq { // n x n column-major square, 1-based access
    std::int64_t n = 0;
    vec a;
    explicit sq(std::int64_t n_ = 0) : n(n_), a(std::size_t(n_ * n_), 0.0) {}
    double& operator()(std::int64_t i, std::int64_t j) { return a[std::size_t((i - 1) + n * (j - 1))]; }
    double operator()(std::int64_t i, std::int64_t j) const { return a[std::size_t((i - 1) + n * (j - 1))]; }
    double* col(std::int64_t j) { return a.data() + n * (j - 1); }
};

// U^T A U for squares of order n.
sq transform(const sq& A, const sq& U) {
    const std::int64_t n = A.n;
    sq T(n), B(n);
    if (n == 0) return B;
    dgemm_columns('N', n, n, n, 1.0, A.a.data(), n, U.a.data(), n, 0.0, T.a.data(), n);
    dgemm_columns('T', n, n, n, 1.0, U.a.data(), n, T.a.data(), n, 0.0, B.a.data(), n);
    return B;
}

sq product(const sq& A, const sq& B) {
    sq C(A.n);
    if (A.n) dgemm_columns('N', A.n, A.n, A.n, 1.0, A.a.data(), A.n, B.a.data(), A.n, 0.0, C.a.data(), A.n);
    return C;
}

// Eigenvalues (ascending) and eigenvectors of the symmetric square A (order n, leading dimension n).
void eigen(std::int64_t n, vec& A, vec& w) {
    w.assign(std::size_t(n), 0.0);
    if (n == 0) return;
    std::int64_t info = 0;
    double q = 0;
    dsyev('V', 'L', n, A.data(), n, w.data(), &q, -1, info);
    vec work(std::size_t(std::max<std::int64_t>(std::int64_t(q), 1)));
    dsyev('V', 'L', n, A.data(), n, w.data(), work.data(), std::int64_t(work.size()), info);
    if (info != 0)
        quit("natural population analysis: eigensolver failed (dsyev info " + std::to_string(info) + ")");
}

// A^(-1/2) of the symmetric square A (order n), eigenvalues below the floor raised to it. The function
// of A does not hang on which eigenvectors span a degenerate space or on their signs, so divide and conquer
// serves (many times faster than the rotations of the QR iteration on the large Rydberg block).
vec inverse_sqrt(std::int64_t n, vec A, double floor) {
    vec w(std::size_t(n), 0.0);
    if (n > 0) {
        std::int64_t info = 0;
        dsyevd('V', 'L', n, A.data(), n, w.data(), info);
        if (info != 0)
            quit("natural population analysis: eigensolver failed (dsyevd info " + std::to_string(info) +
                 ")");
    }
    // X = (A F) A^T, F the diagonal of the inverse square roots; the columns of the product go to the
    // run's threads, each column by the same kernel whatever their number
    vec AF(std::size_t(n * n)), AT(std::size_t(n * n)), X(std::size_t(n * n));
    for (std::int64_t k = 0; k < n; ++k) {
        const double f = 1.0 / std::sqrt(std::max(floor, w[std::size_t(k)]));
        for (std::int64_t i = 0; i < n; ++i) {
            AF[std::size_t(i + n * k)] = A[std::size_t(i + n * k)] * f;
            AT[std::size_t(k + n * i)] = A[std::size_t(i + n * k)];
        }
    }
    if (n > 0) dgemm_columns('N', n, n, n, 1.0, AF.data(), n, AT.data(), n, 0.0, X.data(), n);
    return X;
}

// The generalised block eigenproblem P c = S c w by symmetric orthogonalisation; the columns come in
// ascending w, and for l >= 1 each radial function's components carry the sign of its first one.
void nbo_geteig(std::int64_t nb, const vec& P, const vec& S, double floor, std::int64_t l, vec& V, vec& w) {
    if (l >= 1 && nb % (2 * l + 1) != 0) quit("lquant and nbfiat in <mknao<..<adapt> inconsistent");
    const vec W = inverse_sqrt(nb, S, floor);
    vec T(std::size_t(nb * nb)), B(std::size_t(nb * nb));
    dgemm('N', 'N', nb, nb, nb, 1.0, P.data(), nb, W.data(), nb, 0.0, T.data(), nb);
    dgemm('T', 'N', nb, nb, nb, 1.0, W.data(), nb, T.data(), nb, 0.0, B.data(), nb);
    eigen(nb, B, w);
    V.assign(std::size_t(nb * nb), 0.0);
    dgemm('N', 'N', nb, nb, nb, 1.0, W.data(), nb, B.data(), nb, 0.0, V.data(), nb);
    if (l < 1) return;
    const std::int64_t g2 = 2 * l + 1;
    for (std::int64_t g = 0; g < nb / g2; ++g) {
        const double* f = V.data() + nb * g * g2;
        for (std::int64_t k = 1; k < g2; ++k) {
            double* c = V.data() + nb * (g * g2 + k);
            double d = 0;
            for (std::int64_t i = 0; i < nb - 2 * l; ++i)
                d += f[i] * c[i + k];
            if (d < 0)
                for (std::int64_t i = 0; i < nb; ++i)
                    c[i] = -c[i];
        }
    }
}

// The exchanges of a selection sort of the radial functions of one atom and l (2l+1 entries of q each) into
// falling summed occupancy: at step i group i trades places with group swaps[i] (equal sums keep their
// order); q is sorted along. A remainder of q beyond the last whole group takes no part.
std::vector<std::int64_t> falling_radial_order(std::vector<double>& q, std::int64_t g2) {
    const std::int64_t ng = std::int64_t(q.size()) / g2;
    std::vector<double> sum(std::size_t(ng), 0.0);
    for (std::int64_t g = 0; g < ng; ++g)
        for (std::int64_t t = 0; t < g2; ++t)
            sum[std::size_t(g)] += q[std::size_t(g * g2 + t)];
    std::vector<std::int64_t> swaps;
    for (std::int64_t i = 0; i + 1 < ng; ++i) {
        std::int64_t j = i;
        for (std::int64_t k = i + 1; k < ng; ++k)
            if (sum[std::size_t(k)] > sum[std::size_t(j)]) j = k;
        swaps.push_back(j);
        if (j == i) continue;
        std::swap(sum[std::size_t(i)], sum[std::size_t(j)]);
        std::swap_ranges(q.begin() + i * g2, q.begin() + (i + 1) * g2, q.begin() + j * g2);
    }
    return swaps;
}

// The lower triangle of a square, row by row (the packed layout of the print-level dumps).
vec packed(const vec& a, std::int64_t n) {
    vec p;
    p.reserve(std::size_t(n * (n + 1) / 2));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            p.push_back(a[std::size_t(i + n * j)]);
    return p;
}
std::string outsym(const std::string& title, const sq& A) {
    return nbo_outsym(title, packed(A.a, A.n), A.n);
}
std::string outmat(const std::string& title, const sq& A) {
    return nbo_outmat(title, A.a, A.n);
}

struct npa_work {
    const npa_basis& b;
    const npa_minimal_basis& m;
    std::int64_t n;
    std::vector<std::int64_t> idx; // natoms x 11 x maxblk: column holding orbital k of atom and l
    vec occ;
    std::int64_t idbgl = 0;
    std::string dumps;
    std::int64_t& index(std::int64_t iat, std::int64_t l, std::int64_t k) {
        return idx[std::size_t(b.at(iat, l) + b.natoms * npa_nl * (k - 1))];
    }
};

// One block pass. Placement (restore false): averages the atom-l blocks over the shell tables of P and
// S, files the minimal-basis eigenvectors (highest occupancies) from column 1 and the Rydberg ones from
// column nnmb + 1, rebuilding the index table. Restoration: re-diagonalises each atom-l block of the
// Rydberg columns in place (omatnew = omat with the restored Rydberg columns).
void step2band2c(npa_work& w, bool restore, const sq& P, const sq& S, const std::vector<std::int64_t>& size,
                 sq& omat, sq& omatnew, double floor) {
    const npa_basis& b = w.b;
    std::int64_t iomatz = 0, lstnmb = restore ? w.m.nnmb + 1 : 0, lstnrb = w.m.nnmb, start = w.m.nnmb + 1;
    if (!restore) {
        omat = sq(w.n);
        omatnew = sq(w.n);
    } else {
        omatnew = omat;
    }
    vec Pb, Sb, V, e;
    for (std::int64_t l = 0; l <= b.lmax; ++l)
        for (std::int64_t iat = 1; iat <= b.natoms; ++iat) {
            const std::int64_t nb = size[std::size_t(b.at(iat, l))];
            if (nb == 0) continue;
            const std::int64_t g2 = 2 * l + 1;
            if (w.idbgl > 3)
                w.dumps += fstr("(a)", std::string(24, '-')) + lstr("iat,lquant,nbfstep(iat,lquant)=", iat, l, nb) +
                           fstr("(a)", std::string(24, '-'));
            Pb.assign(std::size_t(nb * nb), 0.0);
            Sb.assign(std::size_t(nb * nb), 0.0);
            auto put = [&](std::int64_t r, std::int64_t c, double p, double s) {
                for (std::int64_t m = 0; m < g2; ++m) {
                    Pb[std::size_t(r + m + nb * (c + m))] = Pb[std::size_t(c + m + nb * (r + m))] =
                        p / double(g2);
                    Sb[std::size_t(r + m + nb * (c + m))] = Sb[std::size_t(c + m + nb * (r + m))] =
                        s / double(g2);
                }
            };
            if (!restore) {
                std::int64_t r = 0;
                for (std::int64_t a = b.nshllidxstart[std::size_t(b.at(iat, l))];
                     a <= b.nshllidxend[std::size_t(b.at(iat, l))]; ++a) {
                    std::int64_t c = 0;
                    for (std::int64_t s2 = b.nshllidxstart[std::size_t(b.at(iat, l))]; s2 <= a; ++s2) {
                        double sp = 0, ss = 0;
                        for (std::int64_t m = 0; m < b.nfunsh[std::size_t(a - 1)]; ++m) {
                            sp += P(b.krbfn[std::size_t(a - 1)] + m, b.krbfn[std::size_t(s2 - 1)] + m);
                            ss += S(b.krbfn[std::size_t(a - 1)] + m, b.krbfn[std::size_t(s2 - 1)] + m);
                        }
                        put(r, c, sp, ss);
                        if (w.idbgl > 10)
                            w.dumps += lstr("PNAO(isjs)=", sp, a, s2, (r + 1) * r / 2 + c + 1) +
                                       lstr("omatsmat(isjs)=", ss, a, s2);
                        c += b.nfunsh[std::size_t(s2 - 1)];
                    }
                    r += b.nfunsh[std::size_t(a - 1)];
                }
            } else {
                const std::int64_t s0 = start, ng = (nb + 2 * l) / g2;
                for (std::int64_t g = 1; g <= ng; ++g)
                    for (std::int64_t h = 1; h <= g; ++h) {
                        double sp = 0, ss = 0;
                        for (std::int64_t m = 1; m <= g2; ++m) {
                            const std::int64_t pg = s0 + (g - 1) * g2 + m - 1, ph = s0 + (h - 1) * g2 + m - 1;
                            sp += P(pg, ph);
                            ss += S(pg, ph);
                        }
                        put((g - 1) * g2, (h - 1) * g2, sp, ss);
                        if (w.idbgl > 3)
                            w.dumps += lstr("PNAO(isjs),omatsmat(isjs)=", sp, ss, s0 + (g - 1) * g2,
                                            s0 + (h - 1) * g2);
                    }
                start = s0 + nb;
            }
            // Split the (2l+1)-fold degeneracy so that the components of a radial function come out as
            // neighbouring eigenvectors in component order.
            if (w.idbgl > 3)
                w.dumps += nbo_outsym("PNAOiat", packed(Pb, nb), nb) + nbo_outsym("sNAOiat", packed(Sb, nb), nb);
            if (l > 0)
                for (std::int64_t i = 0; i < nb; ++i)
                    Pb[std::size_t(i + nb * i)] += double(i % g2 + 1) * 1.0e-10;
            nbo_geteig(nb, Pb, Sb, floor, l, V, e);
            if (w.idbgl > 3)
                w.dumps += nbo_outmat("seivec step2band2c", V, nb) + nbo_outarray("seivec step2band2c", e);
            if (!restore) {
                const std::int64_t nbf = b.nbfstep[std::size_t(b.at(iat, l))];
                const std::int64_t nmb = w.m.nmb[std::size_t(b.at(iat, l))],
                                   nrb = w.m.nrb[std::size_t(b.at(iat, l))];
                for (std::int64_t u = 1; u <= nmb; ++u) {
                    w.index(iat, l, u) = lstnmb + u;
                    for (std::int64_t r = 1; r <= nbf; ++r)
                        omat(iomatz + r, lstnmb + u) = V[std::size_t(r - 1 + nb * (nbf - nmb + u - 1))];
                    w.occ[std::size_t(lstnmb + u - 1)] = e[std::size_t(nbf - nmb + u - 1)];
                }
                for (std::int64_t u = 1; u <= nrb; ++u) {
                    w.index(iat, l, nmb + u) = lstnrb + u;
                    for (std::int64_t r = 1; r <= nbf; ++r)
                        omat(iomatz + r, lstnrb + u) = V[std::size_t(r - 1 + nb * (u - 1))];
                    w.occ[std::size_t(lstnrb + u - 1)] = e[std::size_t(u - 1)];
                }
                if (w.idbgl > 10) w.dumps += outmat("omat in mkoawmat", omat);
                if (w.idbgl > 3)
                    w.dumps += lstr("iomatz=", iomatz) + lstr("lstnmb=", lstnmb) + lstr("lstnrb=", lstnrb);
                lstnmb += nmb;
                iomatz += nbf;
                lstnrb += nrb;
            } else {
                const std::int64_t c0 = lstnmb;
                // The block's columns of omat (or omatnew), row by row.
                auto rows = [&](const sq& M) {
                    std::string t;
                    vec row(static_cast<std::size_t>(nb));
                    for (std::int64_t r = 1; r <= w.n; ++r) {
                        for (std::int64_t j = 0; j < nb; ++j)
                            row[std::size_t(j)] = M(r, c0 + j);
                        t += fstr("(100(1x,f8.5))", row);
                    }
                    return t;
                };
                if (w.idbgl > 3) {
                    w.dumps += fstr("(a)", "in NRB") + fstr("(a)", "omat") + rows(omat) + fstr("(a)", "seivec");
                    vec row(static_cast<std::size_t>(nb));
                    for (std::int64_t r = 0; r < nb; ++r) {
                        for (std::int64_t j = 0; j < nb; ++j)
                            row[std::size_t(j)] = V[std::size_t(r + nb * j)];
                        w.dumps += fstr("(100(1x,f8.5))", row);
                    }
                }
                dgemm('N', 'N', w.n, nb, nb, 1.0, omat.col(c0), w.n, V.data(), nb, 0.0, omatnew.col(c0), w.n);
                if (w.idbgl > 3) w.dumps += fstr("(a)", "in NRB") + fstr("(a)", "omatnew") + rows(omatnew);
                for (std::int64_t j = 0; j < nb; ++j)
                    w.occ[std::size_t(c0 - 1 + j)] = e[std::size_t(j)];
                if (w.idbgl > 10) w.dumps += outmat("omat in mkoawmat", omat);
                lstnmb += nb;
                if (w.idbgl > 3) w.dumps += lstr("lstnmb=", lstnmb);
            }
        }
}

// Projects the minimal-basis span out of the Rydberg columns of omat (S = overlap of omat's columns).
// A linearly dependent minimal basis would make the projection meaningless: stop instead.
void orthonrbnmb(std::int64_t nnmb, std::int64_t n, const sq& S, sq& omat) {
    const std::int64_t nnrb = n - nnmb;
    if (nnmb == 0) return;
    vec A(std::size_t(nnmb * nnmb)), w;
    for (std::int64_t j = 1; j <= nnmb; ++j)
        for (std::int64_t i = 1; i <= nnmb; ++i)
            A[std::size_t(i - 1 + nnmb * (j - 1))] = S(i, j);
    eigen(nnmb, A, w);
    if (w.front() <= 1.0e-12 * std::max(1.0, w.back()))
        quit("natural population analysis: the overlap of the natural minimal basis is singular");
    if (nnrb == 0) return;
    vec X(std::size_t(nnmb * nnrb), 0.0);
    // X = A^-1 B through the eigenvectors of A.
    vec B(std::size_t(nnmb * nnrb)), T(std::size_t(nnmb * nnrb));
    for (std::int64_t k = 1; k <= nnrb; ++k)
        for (std::int64_t i = 1; i <= nnmb; ++i)
            B[std::size_t(i - 1 + nnmb * (k - 1))] = S(i, nnmb + k);
    dgemm('T', 'N', nnmb, nnrb, nnmb, 1.0, A.data(), nnmb, B.data(), nnmb, 0.0, T.data(), nnmb);
    for (std::int64_t k = 0; k < nnrb; ++k)
        for (std::int64_t i = 0; i < nnmb; ++i)
            T[std::size_t(i + nnmb * k)] /= w[std::size_t(i)];
    dgemm('N', 'N', nnmb, nnrb, nnmb, 1.0, A.data(), nnmb, T.data(), nnmb, 0.0, X.data(), nnmb);
    dgemm('N', 'N', n, nnrb, nnmb, -1.0, omat.col(1), n, X.data(), nnmb, 1.0, omat.col(nnmb + 1), n);
}

// A Rydberg orbital that the Schmidt step has all but emptied lay in the span of the minimal basis (the
// basis is linearly dependent): the later inverse square roots would blow its rounding noise up into
// populations of any size, so stop instead. length: the squared lengths of the orbitals before the step.
void check_rydberg_span(npa_work& w, const sq& S, const std::vector<double>& length) {
    for (std::int64_t k = w.m.nnmb + 1; k <= w.n; ++k) {
        if (S(k, k) > 1.0e-12 * length[std::size_t(k - 1)]) continue;
        std::int64_t atom = 0;
        for (std::int64_t l = 0; l <= w.b.lmax && atom == 0; ++l)
            for (std::int64_t iat = 1; iat <= w.b.natoms && atom == 0; ++iat)
                for (std::int64_t u = 1; u <= w.b.nbfstep[std::size_t(w.b.at(iat, l))]; ++u)
                    if (w.index(iat, l, u) == k) atom = iat;
        quit("natural population analysis: a Rydberg function of atom " + std::to_string(atom) +
             " lies in the span of the natural minimal basis (linearly dependent basis functions)");
    }
}

// Occupancy-weighted symmetric orthogonalisation of the minimal and of the Rydberg set, each within
// itself: omatges = omatnew W (W S W)^(-1/2).
sq formation(std::int64_t n, std::int64_t nnmb, const vec& W, const sq& S, const sq& omatnew, double floor,
             npa_work& w) {
    sq T(n);
    auto block = [&](std::int64_t first, std::int64_t m) {
        // T = W (W S W)^(-1/2) does not change when all weights are scaled alike. Weights of a large
        // occupancy shift tw (any finite positive number) would overflow W S W: they are brought down by a
        // power of two to about 2^256, where the eigenvalue floor still plays no part, and are used as they
        // are below that (npa.occupancy_shift_up_to_the_largest_number).
        double wmax = 0.0;
        for (std::int64_t i = 0; i < m; ++i)
            wmax = std::max(wmax, std::abs(W[std::size_t(first + i)]));
        const int top = std::ilogb(std::max(wmax, 1.0));
        const double scale = top > 384 ? std::ldexp(1.0, 256 - top) : 1.0;
        vec Ws = vec(std::size_t(m), 0.0);
        for (std::int64_t i = 0; i < m; ++i)
            Ws[std::size_t(i)] = W[std::size_t(first + i)] * scale;
        vec X(std::size_t(m * m));
        for (std::int64_t j = 0; j < m; ++j)
            for (std::int64_t i = 0; i < m; ++i)
                X[std::size_t(i + m * j)] =
                    Ws[std::size_t(i)] * S(first + i + 1, first + j + 1) * Ws[std::size_t(j)];
        const vec Y = inverse_sqrt(m, X, floor);
        for (std::int64_t j = 0; j < m; ++j)
            for (std::int64_t i = 0; i < m; ++i)
                T(first + i + 1, first + j + 1) = Ws[std::size_t(i)] * Y[std::size_t(i + m * j)];
    };
    block(0, nnmb);
    if (n > nnmb) block(nnmb, n - nnmb);
    if (w.idbgl > 3) w.dumps += outmat("omat in formation", T);
    sq omatges = product(omatnew, T);
    if (w.idbgl > 3) w.dumps += outmat("omatges after formation", omatges);
    return omatges;
}

// Columns of M in (l, atom, position) order (by_atom false) or (atom, l, position) order.
void reorder(npa_work& w, sq& M, bool by_atom) {
    const npa_basis& b = w.b;
    sq out(w.n);
    std::int64_t c = 0;
    auto file = [&](std::int64_t iat, std::int64_t l) {
        const std::int64_t nb = b.nbfstep[std::size_t(b.at(iat, l))];
        for (std::int64_t k = 1; k <= nb; ++k)
            std::copy_n(M.col(w.index(iat, l, k)), w.n, out.col(c + k));
        c += nb;
    };
    if (by_atom)
        for (std::int64_t iat = 1; iat <= b.natoms; ++iat)
            for (std::int64_t l = 0; l <= b.lmax; ++l)
                file(iat, l);
    else
        for (std::int64_t l = 0; l <= b.lmax; ++l)
            for (std::int64_t iat = 1; iat <= b.natoms; ++iat)
                file(iat, l);
    M = std::move(out);
}

} // namespace

npa_basis make_npa_basis(const calculation& c) {
    const basis_view& v = c.view;
    if (!v.pure && v.max_l >= 2)
        quit("natural population analysis needs a basis over real spherical functions");
    npa_basis b;
    b.n = v.nbf;
    b.natoms = c.mol.natoms;
    b.lmax = std::max(v.max_l, 0);
    if (b.lmax >= npa_nl) {
        std::string t = fstr("(a,i4)", "lmaximum=", b.lmax);
        t.pop_back();
        quit("<mknao> lmaximum greater than 10 => Stop, " + t + ": Error in pno_mknao");
    }
    b.nbfstep.assign(std::size_t(b.natoms * npa_nl), 0);
    b.nshllidxstart.assign(b.nbfstep.size(), 0);
    b.nshllidxend.assign(b.nbfstep.size(), -1);
    for (std::int64_t l = 0; l <= b.lmax; ++l)
        for (std::int64_t iat = 1; iat <= b.natoms; ++iat)
            for (std::int64_t k = 1; k <= v.nshell(); ++k) {
                if (v[k].l != l || v.shell2atom[std::size_t(k - 1)] != iat) continue;
                const std::int64_t nf = v[k].size();
                ++b.nshell;
                auto& s0 = b.nshllidxstart[std::size_t(b.at(iat, l))];
                if (b.nbfstep[std::size_t(b.at(iat, l))] == 0) s0 = b.nshell;
                b.nshllidxend[std::size_t(b.at(iat, l))] = b.nshell;
                b.nfunsh.push_back(nf);
                b.krbfn.push_back(std::int64_t(b.ao.size()) + 1);
                for (std::int64_t m = 0; m < nf; ++m)
                    b.ao.push_back(v.shell2bf[std::size_t(k - 1)] - 1 + m);
                b.nbfstep[std::size_t(b.at(iat, l))] += nf;
            }
    for (auto x : b.nbfstep)
        b.maxblk = std::max(b.maxblk, x);
    return b;
}

npa_result npa_bookkeeping(const calculation& c, const npa_settings& s) {
    npa_result r;
    r.basis = make_npa_basis(c);
    const npa_basis& b = r.basis;
    r.ecp_core.assign(std::size_t(b.natoms), 0);
    if (c.ecp.necp > 0)
        for (std::int64_t a = 0; a < b.natoms && a < std::int64_t(c.ecp.ncore.size()); ++a)
            r.ecp_core[std::size_t(a)] = c.ecp.ncore[std::size_t(a)];
    for (std::int64_t a = 0; a < b.natoms; ++a) {
        std::string sym = c.mol.symbol[std::size_t(a)];
        for (auto& ch : sym)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        r.symbols.push_back(sym);
    }
    r.mb = nbo_getorbitals(r.symbols, r.ecp_core, b, s.nbonmb);
    return r;
}

npa_result natural_population_analysis(const calculation& c, const std::vector<double>& D,
                                       const std::vector<double>& S, const npa_settings& s) {
    npa_result r = npa_bookkeeping(c, s);
    nbo_check_nrb(r.basis, r.mb, nullptr);
    return natural_population_analysis(c, D, S, s, std::move(r));
}

npa_result natural_population_analysis(const calculation& c, const std::vector<double>& D,
                                       const std::vector<double>& S, const npa_settings& s, npa_result r) {
    const npa_basis& b = r.basis;
    const npa_minimal_basis& m = r.mb;
    const std::int64_t n = b.n, nbf = c.nbf();
    if (std::int64_t(D.size()) != nbf * nbf || std::int64_t(S.size()) != nbf * nbf)
        quit("natural population analysis: density or overlap of the wrong size");

    // Named step timers when the print level asks for them.
    auto timed = [&](const char* name, auto&& step) {
        if (s.idbgl > 0) timex("init", name);
        step();
        if (s.idbgl > 0) timex("measure", name);
    };
    npa_work w{b, m, n,
               std::vector<std::int64_t>(std::size_t(b.natoms * npa_nl * std::max<std::int64_t>(b.maxblk, 1)), 0),
               vec(std::size_t(n), 0.0), s.idbgl, {}};
    std::string& dump = w.dumps;
    // Renormalised overlap and density in analysis order (the caller's matrices stay as they are), and
    // P = S D S.
    sq Sm(n), Dm(n);
    vec f(static_cast<std::size_t>(n));
    // The overlap as it came in (analysis order): printed before the renormalisation and, at the end,
    // the metric of the unit-matrix check.
    const auto overlap_as_given = [&] {
        sq S0(n);
        for (std::int64_t j = 1; j <= n; ++j)
            for (std::int64_t i = 1; i <= n; ++i)
                S0(i, j) = S[std::size_t(b.ao[std::size_t(i - 1)] + nbf * b.ao[std::size_t(j - 1)])];
        return S0;
    };
    if (s.idbgl > 1) dump += outsym("smat ohne renorm", overlap_as_given());
    timed("renorm", [&] {
        for (std::int64_t i = 0; i < n; ++i)
            f[std::size_t(i)] = std::sqrt(S[std::size_t(b.ao[std::size_t(i)] * (nbf + 1))]);
        for (std::int64_t j = 1; j <= n; ++j)
            for (std::int64_t i = 1; i <= n; ++i) {
                const auto ai = b.ao[std::size_t(i - 1)], aj = b.ao[std::size_t(j - 1)];
                const double fij = f[std::size_t(i - 1)] * f[std::size_t(j - 1)];
                Sm(i, j) = S[std::size_t(ai + nbf * aj)] / fij;
                Dm(i, j) = D[std::size_t(ai + nbf * aj)] * fij;
            }
    });
    sq P;
    timed("getPSDS", [&] { P = transform(Dm, Sm); });
    if (s.idbgl > 1) dump += outsym("dema mit renorm", Dm) + outsym("smat mit renorm", Sm) + outsym("P=SDS", P);

    sq omat, omatnew, omatsmat, Pn, omatges;
    timed("first2b2c", [&] { step2band2c(w, false, P, Sm, b.nbfstep, omat, omatnew, s.floor); });
    if (s.idbgl > 10) dump += outmat("omat", omat);
    timed("1 s tritrn", [&] { omatsmat = transform(Sm, omat); });
    if (s.idbgl > 3) dump += outsym("PreNAO", transform(P, omat)) + outsym("omatsmat overlp of PreNAOs", omatsmat);
    std::vector<double> length(static_cast<std::size_t>(n));
    for (std::int64_t k = 1; k <= n; ++k)
        length[std::size_t(k - 1)] = omatsmat(k, k);
    timed("orthogonalize", [&] { orthonrbnmb(m.nnmb, n, omatsmat, omat); });
    if (s.idbgl > 3) dump += outmat("omat after orthonrb", omat);
    timed("2 s tritrn", [&] { omatsmat = transform(Sm, omat); });
    check_rydberg_span(w, omatsmat, length);
    if (s.idbgl > 3) dump += outsym("omatsmat after schmidt NRB", omatsmat);
    timed("1 P tritrn", [&] { Pn = transform(P, omat); });
    if (s.idbgl > 3) dump += outsym("PpreNAO before restoration", Pn);
    timed("secnd22c", [&] { step2band2c(w, true, Pn, omatsmat, m.nrb, omat, omatnew, s.floor); });
    timed("3 s tritrn", [&] { omatsmat = transform(Sm, omatnew); });
    if (s.idbgl > 3)
        dump += outsym("omatsmat after restoration", omatsmat) + outmat("omat after restoration", omat) +
                outmat("omatnew after restoration", omatnew);
    for (auto& x : w.occ)
        x += s.tw;
    timed("formation", [&] { omatges = formation(n, m.nnmb, w.occ, omatsmat, omatnew, s.floor, w); });
    timed("reorder", [&] { reorder(w, omatges, false); });
    timed("4 s tritrn", [&] { omatsmat = transform(Sm, omatges); });
    timed("2 P tritrn", [&] { Pn = transform(P, omatges); });
    if (s.idbgl > 3)
        dump += outmat("omatges after reorder", omatges) + outsym("omatsmat", omatsmat) +
                outsym("Density matrix after A16", Pn);
    timed("third 2bc", [&] { step2band2c(w, false, Pn, omatsmat, b.nbfstep, omat, omatnew, s.floor); });
    omatnew = product(omatges, omat);
    timed("3 P tritrn", [&] { Pn = transform(P, omatnew); });
    if (s.idbgl > 3) dump += outmat("omatges at the end", omatges) + outmat("omat at the end", omat);

    // Radial functions of every selected atom and l by falling summed occupancy (the index table keeps its
    // positions; the columns move). The other atoms keep their minimal functions first and their Rydberg
    // functions after them, as the block passes left them.
    const auto selected = [&](std::int64_t iat) {
        return s.selection.empty() || s.selection[std::size_t(iat - 1)] == 1;
    };
    const auto block_occupancies = [&](std::int64_t iat, std::int64_t l) {
        std::vector<double> q(std::size_t(b.nbfstep[std::size_t(b.at(iat, l))]));
        for (std::size_t k = 0; k < q.size(); ++k)
            q[k] = Pn(w.index(iat, l, std::int64_t(k) + 1), w.index(iat, l, std::int64_t(k) + 1));
        return q;
    };
    for (std::int64_t iat = 1; iat <= b.natoms; ++iat)
        for (std::int64_t l = 0; l <= b.lmax && selected(iat); ++l) {
            const std::int64_t g2 = 2 * l + 1;
            auto q = block_occupancies(iat, l);
            const auto swaps = falling_radial_order(q, g2);
            for (std::size_t i = 0; i < swaps.size(); ++i) {
                const std::int64_t j = swaps[i];
                if (j == std::int64_t(i)) continue;
                const auto ti = w.index(iat, l, std::int64_t(i) * g2 + 1), tj = w.index(iat, l, j * g2 + 1);
                for (std::int64_t q = 0; q < g2; ++q)
                    std::swap_ranges(omatnew.col(ti + q), omatnew.col(ti + q) + n, omatnew.col(tj + q));
            }
        }
    reorder(w, omatnew, true);
    Pn = transform(P, omatnew);
    if (s.idbgl > 0) {
        double tr = 0;
        for (std::int64_t i = 1; i <= n; ++i)
            tr += Pn(i, i);
        r.debug += lstr("trace(D S)=", tr);
    }
    if (s.idbgl > 3) {
        // The check takes the overlap restored to the functions as given, while the coefficients stay those
        // of the renormalised functions: it reports a unit matrix only for normalised functions.
        const sq O = transform(overlap_as_given(), omatnew);
        bool unit = true;
        for (std::int64_t i = 1; i <= n; ++i)
            for (std::int64_t j = 1; j <= n; ++j) {
                const double d = i == j ? O(i, j) - 1.0 : O(i, j);
                if (std::abs(d) <= 1.0e-5) continue;
                unit = false;
                r.debug += fstr("(a,d9.2,a,i5,a,i5,a)", "OSO=", O(i, j), " at i=", i, ",j=", j,
                                i == j ? " not equal one  !" : " not equal zero  !");
            }
        r.debug += unit ? "\nOSO is an unit matrix !\n\n" : "\nOSO not an unit matrix !!!\n\n";
    }

    r.dumps = std::move(w.dumps);
    r.omatnew = omatnew.a;
    r.nao_density.resize(std::size_t(n * (n + 1) / 2));
    for (std::int64_t i = 1; i <= n; ++i)
        for (std::int64_t j = 1; j <= i; ++j)
            r.nao_density[std::size_t(nbo_getidx(i, j) - 1)] = Pn(i, j);
    r.coef.assign(std::size_t(n * n), 0.0);
    for (std::int64_t k = 1; k <= n; ++k)
        for (std::int64_t i = 1; i <= n; ++i)
            r.coef[std::size_t(b.ao[std::size_t(i - 1)] + n * (k - 1))] =
                omatnew(i, k) / f[std::size_t(i - 1)];

    // Populations in the final order: atom by atom, l by l, radial functions by falling occupancy (also
    // for the atoms whose columns kept their order).
    const std::int64_t na = b.natoms;
    r.total.assign(std::size_t(na), 0.0);
    r.core = r.valence = r.rydberg = r.charge = r.total;
    r.per_l.assign(std::size_t(na * npa_nl), 0.0);
    std::int64_t k = 0;
    for (std::int64_t iat = 1; iat <= na; ++iat)
        for (std::int64_t l = 0; l <= b.lmax; ++l) {
            std::vector<double> occ(std::size_t(b.nbfstep[std::size_t(b.at(iat, l))]));
            for (std::size_t i = 0; i < occ.size(); ++i)
                occ[i] = Pn(k + std::int64_t(i) + 1, k + std::int64_t(i) + 1);
            falling_radial_order(occ, 2 * l + 1);
            for (std::int64_t p = 1; p <= std::int64_t(occ.size()); ++p) {
                ++k;
                const double q = occ[std::size_t(p - 1)];
                const std::string& lab = m.labels[std::size_t(b.at(iat, l) + na * npa_nl * (p - 1))];
                r.nao_atom.push_back(iat);
                r.nao_l.push_back(l);
                r.nao_label.push_back(lab);
                r.occupancy.push_back(q);
                r.table.push_back({iat, l, lab, q});
                r.trace += q;
                const auto a = std::size_t(iat - 1);
                r.total[a] += q;
                r.per_l[std::size_t(b.at(iat, l))] += q;
                if (lab.compare(0, 3, "Cor") == 0) {
                    r.core[a] += q;
                    r.core_total += q;
                    ++r.ncore_nao;
                } else if (lab.compare(0, 3, "Val") == 0) {
                    r.valence[a] += q;
                    r.valence_total += q;
                } else if (lab.compare(0, 3, "Ryd") == 0) {
                    r.rydberg[a] += q;
                }
                (p <= m.nmb[std::size_t(b.at(iat, l))] ? r.nmb_total : r.nrb_total) += q;
            }
        }
    for (std::int64_t a = 0; a < na; ++a) {
        std::string sym = r.symbols[std::size_t(a)];
        const double z = double(nuchar(sym));
        const double p = r.core[std::size_t(a)] + r.valence[std::size_t(a)] + r.rydberg[std::size_t(a)];
        const double nc = double(r.ecp_core[std::size_t(a)]);
        r.population += p;
        // The ECP core holds both spins: a spin-resolved density sees half of the nuclear charge and half
        // of the core electrons.
        r.charge[std::size_t(a)] = s.spin_resolved ? (z - nc) / 2.0 - p : z - p - nc;
    }

    // Configurations: core shells and subshells below 0.005 are left out; Rydberg groups continue the
    // principal numbers upward.
    static constexpr char letters[] = "spdfghijklm";
    std::int64_t pos = 0;
    for (std::int64_t iat = 1; iat <= na; ++iat) {
        std::string line(100, ' ');
        const std::int64_t nc = r.ecp_core[std::size_t(iat - 1)];
        const auto ecp = nbo_provecp(nc);
        std::string prefix = fstr("(i4)", iat);
        prefix.pop_back();
        const std::string sym2 = (r.symbols[std::size_t(iat - 1)] + "  ").substr(0, 2);
        if (nc > 0) {
            std::string e = fstr("(i2)", nc);
            e.pop_back();
            prefix += " " + sym2 + " [ecp-" + e + "] [core]";
        } else {
            prefix += " " + sym2 + (sym2 == "h " ? std::string(10, ' ') : std::string("   [core] "));
        }
        line.replace(0, std::min<std::size_t>(prefix.size(), 23), prefix.substr(0, 23));
        std::size_t wpos = 23;
        for (std::int64_t l = 0; l <= b.lmax; ++l) {
            const std::int64_t nb = b.nbfstep[std::size_t(b.at(iat, l))], g2 = 2 * l + 1;
            if (nb == 0) continue;
            const std::int64_t p0 = ecp[std::size_t(l)] / g2 + l;
            for (std::int64_t g = 1; g <= (nb + 2 * l) / g2; ++g) {
                double q = 0;
                for (std::int64_t t = 0; t < g2 && (g - 1) * g2 + t < nb; ++t)
                    q += r.occupancy[std::size_t(pos + (g - 1) * g2 + t)];
                const std::string& lab = r.nao_label[std::size_t(pos + (g - 1) * g2)];
                if (q >= 0.005 && lab.compare(0, 3, "Cor") != 0 && wpos < 100) {
                    std::string item = fstr("(i2,a1,'(',f5.2,')')", p0 + g, std::string(1, letters[l]), q);
                    item.pop_back();
                    line.replace(wpos, std::min<std::size_t>(item.size(), 100 - wpos),
                                 item.substr(0, 100 - wpos));
                    wpos += 10;
                }
            }
            pos += nb;
        }
        r.configuration.push_back(line);
    }
    return r;
}

} // namespace qx
