/*
 * Carries results of earlier SCF passes into the next one, with the long vectors in work files and
 * their inner products, weights and counters in records the caller owns. Files and records
 * describe the same history, so they must be kept, restarted and restored together. In newcnv the
 * error vector of the pass updates the matrix of inner products, a small linear system gives the
 * mixing coefficients, and the stored Fock matrices are summed with them. On the
 * difference-density path ddmat runs first and leaves its weights and count behind; the increment
 * built from its result then goes to dfmat, which needs exactly those values. rmsdd_old stands
 * apart and compares each density with the one in its own file.
 */
#include "orvexlib/scf_diis.hpp"

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/rdiag.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <span>

namespace qx::scf {

namespace {

double dot(const double* a, const double* b, i64 n) {
    return ddot(n, a, 1, b, 1);
}

// X of order n from two or three packed symmetric factors: X = A B C (full squares).
std::vector<double> product3(const double* a, const double* b, const double* c, i64 n) {
    std::vector<double> fa(zu(n * n)), fb(zu(n * n)), fc(zu(n * n)), t(zu(n * n)), x(zu(n * n));
    unpack_square(a, fa.data(), n);
    unpack_square(b, fb.data(), n);
    unpack_square(c, fc.data(), n);
    dgemm('n', 'n', n, n, n, 1.0, fa.data(), n, fb.data(), n, 0.0, t.data(), n);
    dgemm('n', 'n', n, n, n, 1.0, t.data(), n, fc.data(), n, 0.0, x.data(), n);
    return x;
}

// X is stored by columns, so the element added for p > q is X(q,p) - X(p,q), the lower triangle of
// X^T - X. The diagonal of an antisymmetric matrix is zero and is left as it is.
void add_antisym(double* e, const std::vector<double>& x, i64 n) {
    for (i64 p = 1; p <= n; ++p)
        for (i64 q = 1; q < p; ++q) e[p * (p - 1) / 2 + q - 1] += x[zu((p - 1) * n + q - 1)] - x[zu((q - 1) * n + p - 1)];
}

void rewind_unit(i64 unit) {
    if (fio::rewind(unit) != 0) quit("rewind of a work file of the SCF failed (" + fio::failure_text(unit) + ")");
}

// Access to a packed symmetric matrix with indices from 1; the swap makes (i, j) and (j, i) the
// same element, so (2, 3) and (3, 2) both reach entry 4 counted from 0.
double& gel(std::vector<double>& g, i64 i, i64 j) {
    if (i < j) std::swap(i, j);
    return g[zu(i * (i - 1) / 2 + j - 1)];
}

} // namespace

// Cyclic number in 1 .. p for a counter from 1: with p = 4 the counters 4, 5, 6 give 4, 1, 2. p
// must not be zero.
i64 iqlim(i64 j, i64 p) {
    return (j - 1) % p + 1;
}

void ml3dgm(double* e, const double* f, const double* d, const double* s, i64 n) {
    add_antisym(e, product3(f, d, s, n), n);
}

// With X = U s^(-1/2) the matrix wanted is X^T F D S X. As S U = U s, it reduces to s^(-1/2) U^T F
// D U s^(1/2), so S itself is not needed here.
void ml4dgm(double* e, const double* f, const double* d, const double* u, const double* sv, i64 n) {
    std::vector<double> ff(zu(n * n)), fd(zu(n * n)), t(zu(n * n)), x(zu(n * n));
    unpack_square(f, ff.data(), n);
    unpack_square(d, fd.data(), n);
    dgemm('n', 'n', n, n, n, 1.0, ff.data(), n, fd.data(), n, 0.0, t.data(), n); // F D
    dgemm('n', 'n', n, n, n, 1.0, t.data(), n, u, n, 0.0, x.data(), n);         // F D U
    dgemm('t', 'n', n, n, n, 1.0, u, n, x.data(), n, 0.0, t.data(), n);         // U^T F D U
    // Row p is divided by and column q multiplied by the root of its eigenvalue, which needs every
    // eigenvalue of the overlap to be above zero.
    for (i64 q = 0; q < n; ++q)
        for (i64 p = 0; p < n; ++p) t[zu(q * n + p)] *= std::sqrt(sv[q]) / std::sqrt(sv[p]);
    add_antisym(e, t, n);
}

void prep_diis(const double* s, const sao_blocks& b, std::vector<double>& u, std::vector<double>& sv,
               const mpiparam& mpinodes, std::ostream& out) {
    u.assign(zu(b.nsq()), 0.0);
    sv.assign(zu(b.nmo()), 0.0);
    out << lstr("Eigenvalues of the S matrix (done only for errvec=sFDs):")
        << fstr("(A,1X,A,1X,A,2X,A)", "    Irrep", " maximum  ", "minimum value", "condition number");
    i64 otri = 0, osq = 0, omo = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        if (n == 0) continue;
        // The packed block is copied because the overlap is read-only here, and the diagonaliser
        // works on its argument.
        std::vector<double> w(s + otri, s + otri + n * (n + 1) / 2);
        double* ui = u.data() + osq;
        // The eigenvector block starts as the unit matrix and comes back with the eigenvectors in
        // its columns.
        for (i64 k = 0; k < n; ++k) ui[k * n + k] = 1.0;
        rdiag(w.data(), ui, sv.data() + omo, n, 1.0e-14, true, 1, mpinodes);
        const double mx = *std::max_element(sv.begin() + omo, sv.begin() + omo + n);
        const double mn = *std::min_element(sv.begin() + omo, sv.begin() + omo + n);
        out << fstr("(5X,A,2X,G11.5,2X,G11.5,3X,G11.5)", pad_to(b.labels[zu(i)], 4), mx, mn, mx / mn);
        otri += n * (n + 1) / 2;
        osq += n * n;
        omo += n;
    }
}

// One DIIS pass: shift the window if it is full, form the error vector, extend the inner products,
// solve for the coefficients, then mix the Fock matrices. The two files hold only m - 1 earlier
// vectors, since the current one is in memory, so m must be at least 2 as soon as k exceeds 1. The
// result lists the coefficients from the oldest window position to the current one.
std::vector<double> newcnv(const newcnv_input& in, double* fock, diis_history& h, std::ostream& out) {
    const sao_blocks& b = *in.blocks;
    const i64 ntri = b.ntri(), nspin = in.uhf ? 2 : 1, m = in.m, k = in.k;
    const i64 ne = nspin * ntri, nf = in.nshls * ntri;
    if (zu(m * (m + 1) / 2) > h.bmat.size()) h.bmat.resize(zu((m + 1) * (m + 2) / 2), 0.0);
    if (zu(m) > h.energy.size()) h.energy.resize(zu(m + 1), 0.0);
    double q = in.qscal;
    const i64 n = std::min(k, m);
    // Window position 1 is the oldest. With m = 5 and k = 7 the window holds passes 3 to 7; first
    // is 3, and positions 1 to 4 lie in records 3, 4, 1, 2.
    const i64 first = k <= m ? 1 : iqlim(k, m - 1);
    const auto rec = [&](i64 j) { return iqlim(first + j - 1, m - 1); }; // record of window position j < n
    const auto bel = [&](i64 i, i64 j) -> double& { return gel(h.bmat, i, j); };
    const auto packed = [](const double* x, i64 len) { return fstr("(6f13.8)", std::span<const double>(x, zu(len))); };
    if (in.print >= 2) {
        out << lstr();
        for (i64 sset = 0; sset < in.nshls; ++sset)
            out << lstr(" INPUT DENSITY MATRIX:") << packed(in.dens + sset * ntri, ntri) << lstr()
                << lstr(" INPUT FOCK MATRIX:") << packed(fock + sset * ntri, ntri) << lstr();
        out << lstr(" OVERLAP MATRIX:") << packed(in.overlap, ntri);
    }
    // A full window loses its oldest position: energies and inner products move down by one. Going
    // upwards in i is needed, because row i + 1 must be read before it is overwritten itself. Row
    // n is filled again below.
    if (k > m) {
        for (i64 j = 1; j <= m - 1; ++j) h.energy[zu(j - 1)] = h.energy[zu(j)];
        for (i64 i = 1; i <= m - 1; ++i)
            for (i64 j = 1; j <= i; ++j) bel(i, j) = bel(i + 1, j + 1);
    }
    h.energy[zu(n - 1)] = in.energy;

    // error vector
    std::vector<double> e(zu(ne), 0.0), work(zu(std::max(ne, nf)), 0.0);
    i64 otri = 0, osq = 0, omo = 0;
    std::vector<double> da, db;
    if (in.uhf) {
        da.resize(zu(ntri));
        db.resize(zu(ntri));
        // The two input densities are total and spin density, while the Fock matrices are alpha
        // and beta, so the spin densities are formed first: half the sum and half the difference.
        for (i64 x = 0; x < ntri; ++x) {
            da[zu(x)] = 0.5 * (in.dens[x] + in.dens[ntri + x]);
            db[zu(x)] = 0.5 * (in.dens[x] - in.dens[ntri + x]);
        }
    }
    // Takes the offsets by reference, so it always uses the overlap or eigenvector block of the
    // irrep the loop below has reached.
    const auto ml = [&](double* ei, const double* f, const double* d, i64 ni) {
        if (in.u == nullptr) {
            ml3dgm(ei, f, d, in.overlap + otri, ni);
        } else {
            ml4dgm(ei, f, d, in.u + osq, in.sv + omo, ni);
        }
    };
    std::string beta_rows;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 ni = b.n[zu(i)], nt = ni * (ni + 1) / 2;
        if (ni == 0) continue;
        const double g = double(b.deg[zu(i)]);
        if (!in.uhf) {
            ml(e.data() + otri, fock + otri, in.dens + otri, ni);
            // Shell s adds (F_s - F_1) D_s to F_1 D_1. The sum equals F_1 (D_1 - sum of D_s) + sum
            // of F_s D_s, so each further density is paired with its own Fock matrix.
            for (i64 s = 2; s <= in.nshls; ++s) {
                for (i64 x = 0; x < nt; ++x) work[zu(x)] = fock[(s - 1) * ntri + otri + x] - fock[otri + x];
                ml(e.data() + otri, work.data(), in.dens + (s - 1) * ntri + otri, ni);
            }
            dscal(nt, g / in.scale, e.data() + otri, 1);
        } else {
            ml(e.data() + otri, fock + otri, da.data() + otri, ni);
            // The root of the degeneracy enters each vector once, so an inner product of two error
            // vectors weights the irrep by the degeneracy itself.
            dscal(nt, std::sqrt(g), e.data() + otri, 1);
            ml(e.data() + ntri + otri, fock + ntri + otri, db.data() + otri, ni);
            dscal(nt, std::sqrt(g), e.data() + ntri + otri, 1);
        }
        if (in.print >= 2) {
            const std::string label = i < i64(b.labels.size()) ? b.labels[zu(i)] : std::string();
            const auto rows = [&](const char* head, const double* x) {
                std::string t = lstr() + lstr(head, label);
                for (i64 p = 1; p <= ni; ++p)
                    t += fstr("(8f10.6)", std::span<const double>(x + p * (p - 1) / 2, zu(p)));
                return t;
            };
            if (!in.uhf) {
                out << rows("ERROR VECTOR for IRREP ", e.data() + otri);
            } else {
                // the alpha blocks of all irreps come first, then the beta blocks
                out << rows(" ALPHA ERROR VECTOR for IRREP ", e.data() + otri);
                beta_rows += rows(" BETA ERROR VECTOR for IRREP ", e.data() + ntri + otri);
            }
        }
        otri += nt;
        osq += ni * ni;
        omo += ni;
    }
    out << beta_rows;

    // The full file names: two long temporary paths that agree in a leading part stay two files.
    if (n == 1) {
        // With one position there is nothing to mix: record 1 of both files is started, the Fock
        // matrices stay as they came, and the empty result tells the caller so.
        bel(1, 1) = dot(e.data(), e.data(), ne);
        i64 u1 = file_utils::open_da(in.errvec, ne * sizeof_real8(), {.no_follow = true});
        putrec(u1, e, ne, 1);
        file_utils::releaseunit(u1, "keep");
        i64 u2 = file_utils::open_da(in.oldfock, nf * sizeof_real8(), {.no_follow = true});
        putrec(u2, std::span<const double>(fock, zu(nf)), nf, 1);
        file_utils::releaseunit(u2, "keep");
        return {};
    }
    i64 u1 = file_utils::open_da(in.errvec, ne * sizeof_real8(), {.no_follow = true});
    // The older vectors are read before the new one is written, because from k = m on the new one
    // takes the record of window position 1.
    for (i64 j = 1; j <= n - 1; ++j) {
        getrec(u1, work, ne, rec(j));
        bel(n, j) = dot(e.data(), work.data(), ne);
    }
    bel(n, n) = dot(e.data(), e.data(), ne);
    putrec(u1, e, ne, iqlim(k, m - 1));
    file_utils::releaseunit(u1, "keep");
    out << fstr("(10X,A,G11.5)", "Norm of current diis error: ", std::sqrt(bel(n, n)));
    if (in.print >= 1) {
        i64 low = 1;
        // On equal energies the later position wins, here and in the system below.
        for (i64 j = 1; j <= n; ++j)
            if (h.energy[zu(j - 1)] <= h.energy[zu(low - 1)]) low = j;
        out << lstr("ITERATION WITH THE LOWEST ENERGY:", low)
            << lstr("Its diagonal element (GG MATRIX):", bel(low, low));
    }
    // Once the error norm is below the threshold, the extra weight on the diagonal is switched
    // off; a threshold of zero leaves it on throughout.
    if (in.thrd > 0.0 && std::sqrt(bel(n, n)) < in.thrd) {
        q = 1.0;
        out << fstr("(10X,A,F5.3)", "qscal changed to:  ", 1.0);
    }

    // The bordered system over window positions lo .. n. A singular or ill-conditioned system drops the
    // oldest position and tries again; with the current position alone nothing is extrapolated.
    std::vector<double> c(zu(n), 0.0);
    bool solved = false;
    // Each retry starts one position later but still uses the stored inner products. A position
    // dropped here is left out of this pass only, and the next pass tries its full window again.
    for (i64 lo = 1; lo < n && !solved; ++lo) {
        const i64 nw = n - lo + 1, na = nw + 1;
        i64 low = lo;
        for (i64 j = lo; j <= n; ++j)
            if (h.energy[zu(j - 1)] <= h.energy[zu(low - 1)]) low = j;
        std::vector<double> a(zu(na * na), 0.0);
        for (i64 i = 1; i <= nw; ++i) {
            const i64 pi = lo + i - 1;
            for (i64 j = 1; j < i; ++j) {
                const i64 pj = lo + j - 1;
                a[zu((j - 1) * na + i - 1)] = bel(pi, pj);
                a[zu((i - 1) * na + j - 1)] = bel(pi, pj);
            }
            // Scaling every diagonal but that of the lowest energy favours that position. For G =
            // diag(4, 1) with position 2 lowest, q = 1 gives coefficients 0.2 and 0.8, while q =
            // 1.2 turns the 4 into 4.8 and gives about 0.172 and 0.828. The tiny addend keeps a
            // vanishing error from leaving a zero diagonal.
            a[zu((i - 1) * na + i - 1)] = pi == low ? bel(pi, pi) + 1.0e-20 : (bel(pi, pi) + 1.0e-20) * q;
            // The border of -1 makes the last equation read: minus the sum of the coefficients is
            // -1, so they add up to one.
            a[zu((na - 1) * na + i - 1)] = -1.0;
            a[zu((i - 1) * na + na - 1)] = -1.0;
        }
        if (in.print >= 1 && lo == 1) {
            out << lstr() << lstr("GG MATRIX of iteration no. ", k);
            for (i64 j = 0; j < na; ++j)
                out << fstr("(6f13.8)", std::span<const double>(a.data() + j * na, zu(na)));
        }
        // The inversion overwrites its matrix, and the check of the solution below needs the
        // system as it was.
        const std::vector<double> a0 = a;
        std::vector<i64> l(zu(na)), mm(zu(na));
        double det = 0.0;
        // The pivot limit is relative to the squared norm of the current error, so it shrinks
        // along with the errors as the run converges.
        osinv1(a.data(), na, det, in.pivot * bel(n, n), l.data(), mm.data());
        if (det == 0.0 || !std::isfinite(det)) continue;
        std::vector<double> x(zu(na));
        // The right-hand side is zero except for -1 at the end, so the solution is minus the last
        // column of the inverse; its last entry is the Lagrange multiplier.
        for (i64 j = 0; j < na; ++j) x[zu(j)] = -a[zu((na - 1) * na + j)];
        // the solution must reproduce the right-hand side (0, ..., 0, -1)
        double res = 0.0, scale = 0.0;
        for (i64 i = 0; i < na; ++i) {
            double r = i == na - 1 ? 1.0 : 0.0;
            for (i64 j = 0; j < na; ++j) {
                r += a0[zu(j * na + i)] * x[zu(j)];
                scale = std::max(scale, std::abs(a0[zu(j * na + i)] * x[zu(j)]));
            }
            res = std::max(res, std::abs(r));
        }
        bool finite = true;
        for (double v : x) finite = finite && std::isfinite(v);
        // The residual is measured against the largest single product in it, as large terms that
        // cancel leave a larger rounding error.
        if (!finite || res > 1e-8 * std::max(1.0, scale)) continue;
        // Coefficients go to their place in the whole window; dropped positions keep the zero they
        // started with.
        for (i64 i = 1; i <= nw; ++i) c[zu(lo + i - 2)] = x[zu(i - 1)];
        solved = true;
        if (in.print >= 1) {
            double sum = 0.0;
            for (double v : c) sum += v;
            out << lstr() << lstr(" APPLIED VECTOR of DIIS COEFFICIENTS :") << fstr("(6E13.7)", c)
                << fstr("(2(A,F13.8))", " SUM OF DIIS COEFFICIENTS: ", sum,
                        " LAGRANGE MULTIPLIER: ", -a[zu((na - 1) * na + na - 1)]);
        }
    }
    if (!solved) {
        std::fill(c.begin(), c.end(), 0.0);
        c[zu(n - 1)] = 1.0;
    }

    // The file must receive the Fock matrices as they came in, not the mixture, so they are saved
    // before the scaling.
    std::vector<double> incoming(fock, fock + nf);
    dscal(nf, c[zu(n - 1)], fock, 1);
    i64 u2 = file_utils::open_da(in.oldfock, nf * sizeof_real8(), {.no_follow = true});
    // As with the error vectors, the reads come before the write that reuses the oldest record
    // from k = m on.
    for (i64 j = 1; j <= n - 1; ++j) {
        if (c[zu(j - 1)] == 0.0) continue;
        getrec(u2, work, nf, rec(j));
        daxpy(nf, c[zu(j - 1)], work.data(), 1, fock, 1);
    }
    putrec(u2, incoming, nf, iqlim(k, m - 1));
    file_utils::releaseunit(u2, "keep");
    if (in.print >= 2) {
        out << lstr(" OUTPUT FOCK MATRIX:");
        for (i64 sset = 0; sset < in.nshls; ++sset)
            out << packed(fock + sset * ntri, ntri);
    }
    return c;
}

void init_diffden(diffden_settings& r) {
    r.n = 0;
    r.d = {1000.0, 10.0, 1000.0};
    const i64 l = std::max<i64>(r.maxlin, 0);
    r.triangle.assign(zu((l + 1) * (l + 2) / 2), 0.0);
    // After the L-th combination the history holds L + 1 densities, and the restart dump writes a weight
    // for each and one value more of the third list.
    r.weights.assign(zu(l + 1), 0.0);
    r.third.assign(zu(l + 2), 0.0);
}

void restore_diffden_room(diffden_settings& r) {
    // Taking the larger of capacity and stored count keeps resize from cutting off values that
    // were read back.
    const i64 l = std::max<i64>(r.maxlin, r.n);
    r.triangle.resize(zu((l + 1) * (l + 2) / 2), 0.0);
    r.weights.resize(zu(l + 1), 0.0);
    r.third.resize(zu(l + 2), 0.0);
}

// Works in one of three modes set by nlin. With 0 every pass restarts with the full density, with
// 1 the previous density is subtracted, and with 2 or more the best combination of the stored
// differences is subtracted. The file holds the last full density in mode 1 and the differences in
// the higher modes.
bool ddmat(double* dd, const double* d, i64 n, diffden_settings& r, double& norm, i64 unit,
           std::ostream& out) {
    const i64 p = r.nlin;
    // With nlin = 3 a restart leaves n = 1 and the next three passes raise it to 4; the pass after
    // that finds 4 > 3 and restarts.
    if (r.n > p) r.n = 0;
    std::copy(d, d + n, dd);
    r.third[zu(r.n)] = 1.0;
    const double d2 = dot(d, d, n);
    std::vector<double> work(zu(n));
    // Makes the full density the only entry of the history. The norm is not touched, and the older
    // records lose their meaning as the count goes back to 1.
    const auto restart = [&]() {
        r.n = 1;
        std::copy(d, d + n, dd);
        rewind_unit(unit);
        if (p != 1) gel(r.triangle, 1, 1) = d2;
        putvec(unit, std::span<const double>(d, zu(n)), n);
        if (p != 1) rewind_unit(unit);
        return true;
    };
    const std::string scratch_message = fstr("(\" subr. ddmat can not establish optimal\",\" linear combination "
                                             "of delta densities !\",/,\" next fock matrix will be calculated from "
                                             "scratch !\")");
    if (r.n == 0) return restart();
    const i64 k = r.n;
    if (p == 1) {
        r.weights[0] = 1.0;
    } else {
        // The combination that leaves the smallest remainder of d solves G w = v, where v holds
        // the inner products of d with the stored differences.
        std::vector<double> v(zu(k));
        rewind_unit(unit);
        for (i64 t = 1; t <= k; ++t) {
            getvec(unit, work, n);
            v[zu(t - 1)] = dot(work.data(), d, n);
        }
        r.weights[zu(k - 1)] = 1.0;
        // Largest accepted value of xa, which is 1 plus the sum of (w z)^2 and grows with large
        // weights. If the free solution exceeds it by more than 1 %, a damping parameter is
        // searched that brings xa to within 1 % of it.
        const double target = r.d[0];
        double lam = 0.0, lam_p = 0.0, x_p = 0.0, x_first = 0.0;
        bool accepted = false;
        std::vector<double> wsol(zu(k));
        for (i64 attempt = 1; attempt <= 200 && !accepted; ++attempt) {
            std::vector<double> a(zu(k * k)), sc(zu(k));
            for (i64 i = 1; i <= k; ++i)
                for (i64 j = 1; j <= k; ++j) a[zu((j - 1) * k + i - 1)] = gel(r.triangle, i, j);
            // lam is negative in the search, so this raises the diagonal and pulls the weights
            // towards zero, most strongly where z is large.
            if (attempt > 1)
                for (i64 j = 1; j <= k; ++j) a[zu((j - 1) * k + j - 1)] -= lam * r.third[zu(j - 1)] * r.third[zu(j - 1)];
            // Scaling to a unit diagonal makes the determinant test independent of the size of the
            // densities, which falls by orders of magnitude during a run. It needs positive
            // diagonal elements.
            for (i64 j = 0; j < k; ++j) sc[zu(j)] = 1.0 / std::sqrt(a[zu(j * k + j)]);
            for (i64 i = 0; i < k; ++i)
                for (i64 j = 0; j < k; ++j) a[zu(j * k + i)] *= sc[zu(i)] * sc[zu(j)];
            const std::vector<double> a0 = a;
            std::vector<i64> l(zu(k)), mm(zu(k));
            double det = 0.0;
            osinv1(a.data(), k, det, 1.0e-25, l.data(), mm.data());
            if (std::abs(det) < 1.0e-25 || !std::isfinite(det)) {
                out << "density matrices became linear dependent...\n" << scratch_message;
                return restart();
            }
            std::vector<double> y(zu(k)), x(zu(k), 0.0), res(zu(k));
            for (i64 i = 0; i < k; ++i) y[zu(i)] = sc[zu(i)] * v[zu(i)];
            dgemv('n', k, k, 1.0, a.data(), k, y.data(), 1, 0.0, x.data(), 1);
            double delta = 0.0, prev = 0.0;
            // Refines the solution with the inverse already at hand until the squared residual is
            // at most 1e-15, stops falling, or 50 corrections are made.
            for (i64 step = 0;; ++step) {
                res = y;
                dgemv('n', k, k, -1.0, a0.data(), k, x.data(), 1, 1.0, res.data(), 1);
                prev = delta;
                delta = dot(res.data(), res.data(), k);
                if (!(delta > 1.0e-15) || (step > 0 && delta >= prev) || step >= 50) break;
                dgemv('n', k, k, 1.0, a.data(), k, res.data(), 1, 1.0, x.data(), 1);
            }
            // A solution that stays this inexact is given up for a restart, here without a
            // message.
            if (delta > 1.0e-12) return restart();
            for (i64 i = 0; i < k; ++i) wsol[zu(i)] = sc[zu(i)] * x[zu(i)];
            double xa = 1.0, mmin = 0.0;
            bool have_min = false;
            for (i64 j = 0; j < k; ++j) {
                const double wz = wsol[zu(j)] * r.third[zu(j)];
                xa += wz * wz;
                if (wz != 0.0) {
                    const double mv = 1.0 / (wz * wz);
                    mmin = have_min ? std::min(mmin, mv) : mv;
                    have_min = true;
                }
            }
            if (attempt == 1) {
                x_first = xa;
                accepted = xa <= 1.01 * target;
                if (!accepted) {
                    lam_p = 0.0;
                    x_p = xa;
                    // First guess of the damping, scaled by the smallest 1 / (w z)^2, that is by
                    // the entry that contributes most to xa.
                    lam = -mmin * std::sqrt((xa - target) / target);
                }
            } else {
                accepted = std::abs(xa - target) < 0.01 * target;
                if (!accepted) {
                    double lam_new;
                    // Equal values at two points would make the secant below divide by zero, so
                    // the damping is doubled or cut to three quarters instead.
                    if (xa == x_p) {
                        lam_new = xa > target ? 2.0 * lam : 0.75 * lam;
                    } else {
                        // Secant step in 1 / sqrt(xa) as a function of lam. With target 1000, xa =
                        // 4000 at lam = 0 and xa = 2000 at lam = -1, the next lam is about -2.41.
                        lam_new = lam + (lam - lam_p) * (1.0 / std::sqrt(xa) - 1.0 / std::sqrt(target)) /
                                            (1.0 / std::sqrt(x_p) - 1.0 / std::sqrt(xa));
                    }
                    // A value of zero or more would no longer damp. The current lam is halved
                    // instead, and the secant starts again from the undamped point.
                    if (lam_new >= 0.0) {
                        lam *= 0.5;
                        lam_p = 0.0;
                        x_p = x_first;
                    } else {
                        lam_p = lam;
                        x_p = xa;
                        lam = lam_new;
                    }
                }
            }
            if (accepted) {
                for (i64 j = 0; j < k; ++j) r.weights[zu(j)] = wsol[zu(j)];
                // The accuracy weight of the new difference falls as xa grows: with d[1] = 10 it
                // is 1 for xa = 1 and about 0.13 for xa = 1000. xa is never below 1, so the
                // logarithm is not negative.
                r.third[zu(k)] = 0.1 * r.d[1] / (1.0 + std::pow(std::log(xa), 1.0 + 1.0 / xa));
            }
        }
        if (!accepted) {
            out << scratch_message;
            return restart();
        }
    }
    rewind_unit(unit);
    for (i64 t = 1; t <= k; ++t) {
        getvec(unit, work, n);
        // dd starts as the full density, so after the loop it holds what the stored entries cannot
        // describe.
        daxpy(n, -r.weights[zu(t - 1)], work.data(), 1, dd, 1);
    }
    norm = std::sqrt(dot(dd, dd, n));
    r.n = k + 1;
    if (p == 1) {
        rewind_unit(unit);
        putvec(unit, std::span<const double>(d, zu(n)), n);
        return false;
    }
    gel(r.triangle, r.n, r.n) = dot(dd, dd, n);
    rewind_unit(unit);
    // Reading the k stored differences also moves the file to its end, so the write after the loop
    // appends the new one as record n.
    for (i64 t = 1; t <= r.n - 1; ++t) {
        getvec(unit, work, n);
        gel(r.triangle, r.n, t) = dot(dd, work.data(), n);
    }
    putvec(unit, std::span<const double>(dd, zu(n)), n);
    rewind_unit(unit);
    return false;
}

void dfmat(double* f, i64 n, diffden_settings& r, i64 unit, std::string_view scratch) {
    dfmat_stored(f, n, r, r.n, unit, scratch);
    // In this mode one record replaces the history, so the count goes back to 1 and the next ddmat
    // does not take it for a full history.
    if (r.nlin == 1) r.n = 1;
}

// Must see the weights of the ddmat call that formed the increment's density. A count of 1, as
// after a restart, reads no stored entry, so the result is the increment alone and the file begins
// anew with it.
void dfmat_stored(double* f, i64 n, const diffden_settings& r, i64 count, i64 unit, std::string_view scratch) {
    // The increment waits in the scratch file while the stored ones are summed into f, so that one work
    // vector besides f serves; without a scratch file it waits in memory.
    std::vector<double> work(zu(n)), held;
    i64 park = -1;
    if (scratch.empty()) {
        held.assign(f, f + n);
    } else {
        park = file_utils::open_seq(scratch, {.form = "unformatted"});
        putvec(park, std::span<const double>(f, zu(n)), n);
    }
    std::fill(f, f + n, 0.0);
    rewind_unit(unit);
    for (i64 t = 1; t <= count - 1; ++t) {
        getvec(unit, work, n);
        daxpy(n, r.weights[zu(t - 1)], work.data(), 1, f, 1);
    }
    if (park >= 0) {
        rewind_unit(park);
        getvec(park, work, n);
    } else {
        work = std::move(held);
    }
    // For nlin of 2 or more the increment itself is appended behind the count - 1 entries just
    // read, which keeps Fock and density histories in the same order. For nlin = 1 the finished
    // sum replaces the single record, and for 0 nothing is stored.
    if (r.nlin >= 2) {
        putvec(unit, work, n);
        daxpy(n, 1.0, work.data(), 1, f, 1);
    } else {
        daxpy(n, 1.0, work.data(), 1, f, 1);
        if (r.nlin == 1) {
            rewind_unit(unit);
            putvec(unit, std::span<const double>(f, zu(n)), n);
        }
    }
    if (park >= 0) file_utils::releaseunit(park, "delete");
}

std::string history_matrix_lines(const char* heading, const double* x, i64 ntri, i64 nsets) {
    std::string s;
    for (i64 set = 0; set < nsets; ++set)
        s += fstr("(a,/,1(7g18.8))", heading, std::span<const double>(x + set * ntri, zu(ntri)));
    return s;
}

void rmsdd_old(const double* d, const sao_blocks& b, i64 iter, double& change, const std::string& file,
               std::ostream& out, bool from_no_density) {
    const i64 ntri = b.ntri();
    i64 unit = file_utils::open_seq(file, {.no_follow = true});
    // a failed step names itself, the file and the status code before the run stops
    const auto check = [&](int ios, const char* step) {
        if (ios == 0) return;
        out << lstr(step, file, " iostat =", ios, " <rmsdd>");
        quit("I/O error in <rmsdd>");
    };
    check(fio::rewind(unit), "Error rewinding file");
    // The first pass of a run from start vectors measures nothing: its density is the start density. From
    // the core start the density before it is none at all, so its change is the whole density, as its
    // difference density is; a test in that pass (an iteration limit of 1) then no longer takes the start
    // for a converged density.
    if (iter <= 1 && !from_no_density) {
        check(fio::rewind(unit), "Error rewinding file");
        check(fio::write_record(unit, std::as_bytes(std::span<const double>(d, zu(ntri)))), "Error writing file");
        file_utils::releaseunit(unit, "keep");
        return;
    }
    // In iteration 1 the old density stays zero, so the change measured is the whole density.
    std::vector<double> old(zu(ntri), 0.0);
    if (iter > 1) {
        std::vector<std::byte> rec;
        int ios = fio::read_record(unit, rec);
        // a record shorter than one density is an error of the read (an empty file ends it at once)
        if (ios == 0 && rec.size() < zu(ntri) * sizeof(double)) ios = iostat_error;
        check(ios, "Error reading file");
        if (ntri > 0) std::memcpy(old.data(), rec.data(), zu(ntri) * sizeof(double));
    }
    double mx = 0.0;
    i64 off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        if (n == 0) continue;
        double s = 0.0;
        i64 kk = off;
        for (i64 p = 1; p <= n; ++p)
            for (i64 q = 1; q <= p; ++q, ++kk) {
                const double x = d[kk] - old[zu(kk)];
                // An off-diagonal element stands for two of the full matrix, so it counts twice.
                // Differences 0.1, 0.2, 0.1 of a block of order 2 sum to 0.1, and the root divided
                // by 2 gives about 0.158.
                s += (p == q ? 1.0 : 2.0) * x * x;
            }
        mx = std::max(mx, std::sqrt(s) / double(n));
        off += n * (n + 1) / 2;
    }
    change = mx;
    // The new density overwrites the old one only after the comparison, ready for the next
    // iteration.
    check(fio::rewind(unit), "Error rewinding file");
    check(fio::write_record(unit, std::as_bytes(std::span<const double>(d, zu(ntri)))), "Error writing file");
    file_utils::releaseunit(unit, "keep");
}

} // namespace qx::scf
