// One decoupling block, orthogonalised: the decontracted basis is close to linearly dependent, so the
// block is decoupled over the eigenvectors of its overlap that carry an eigenvalue above 1e-14 and
// projected back onto its functions afterwards.
#include <filesystem>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "pdummylib/mpiparam.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/dkh_evaluation.hpp"
#include "relhamlib/dkh_files.hpp"
#include "relhamlib/packed_matrices.hpp"
#include "relhamlib/relham.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

constexpr double dropped_overlap = 1e-14;

// U A U^T (n x n) of a square k x k matrix A, U n x k.
std::vector<double> back_projected(const std::vector<double>& a, const double* U, i64 n, i64 k) {
    // Both buffers start at zero, so k = 0 gives a zero matrix without a dgemm call that would
    // have a leading dimension of 0.
    std::vector<double> tmp(std::size_t(k * n)), b(std::size_t(n * n));
    if (k > 0) {
        dgemm('N', 'T', k, n, k, 1.0, a.data(), k, U, n, 0.0, tmp.data(), k);
        dgemm('N', 'N', n, n, k, 1.0, U, n, tmp.data(), k, 0.0, b.data(), n);
    }
    return b;
}

// The same for packed triangles, symmetric and (spin-orbit parts) antisymmetric, and U^T X U into the
// retained basis.
std::vector<double> project_back(const std::vector<double>& x, const double* U, i64 n, i64 k) {
    return packed_of_square(back_projected(square_of_packed(x, k), U, n, k), n);
}
std::vector<double> project_back_antisymmetric(const double* x, const double* U, i64 n, i64 k) {
    return packed_of_square_antisymmetric(back_projected(square_of_packed_antisymmetric(x, k), U, n, k), n);
}
std::vector<double> project_in_antisymmetric(const double* x, const double* U, i64 n, i64 k) {
    const auto a = square_of_packed_antisymmetric(x, n);
    std::vector<double> tmp(std::size_t(k * n)), b(std::size_t(k * k));
    dgemm('T', 'N', k, n, n, 1.0, U, n, a.data(), n, 0.0, tmp.data(), k);
    dgemm('N', 'N', k, k, n, 1.0, tmp.data(), k, U, n, 0.0, b.data(), k);
    return packed_of_square_antisymmetric(b, k);
}

} // namespace

// Diagonalises the overlap, carries T, V, W and the spin-orbit parts into the retained
// eigenvectors, decouples there and writes S, T and the parts back over all n functions. T leaves
// with what the chosen route left in t, which for a kernel is the decoupled Hamiltonian. The
// matrices are packed triangles of n(n+1)/2 elements, and so, when given, holds three of them end
// to end.
void decouple_block(const block_decoupling& b, i64 n, std::vector<double>& S, std::vector<double>& T,
                    std::vector<double>& V, std::vector<double>& W, std::ostream& out, std::vector<double>* so) {
    const rel_settings& set = *b.settings;
    const i64 np = n * (n + 1) / 2;
    // dspev destroys the triangle it is given, so it works on a copy and S stays whole until the
    // results are written back.
    std::vector<double> ap(S.begin(), S.begin() + np), ew(static_cast<std::size_t>(n)), U(std::size_t(n * n)),
        work(std::size_t(3 * n));
    i64 info = 0;
    dspev('V', 'U', n, ap.data(), ew.data(), U.data(), n, work.data(), info);
    if (info != 0) {
        out << lstr("Error in DSPEV: ierr = ", info);
        quit("Error in DSPEV in routine symstandv_rel");
    }
    i64 nd = 0;
    // dspev returns the eigenvalues in ascending order, so the dropped ones are the first nd. With
    // 3e-16, 2e-5 and 1.1, nd is 1, two vectors are kept and Uk starts at element 3 of U.
    while (nd < n && ew[std::size_t(nd)] <= dropped_overlap)
        ++nd;
    if (nd == n)
        quit("relativistic decoupling: the overlap of block " + std::to_string(b.irrep) +
             " has no eigenvalue above 1e-14");
    const i64 nk = n - nd, pk = nk * (nk + 1) / 2;
    const double* Uk = U.data() + nd * n;
    std::vector<double> s(std::size_t(pk), 0.0), t(static_cast<std::size_t>(pk)), v(t), w(t);
    // Over the retained eigenvectors the overlap is diagonal and holds the eigenvalues themselves,
    // not ones; the packed diagonal lies at elements 0, 2, 5 and so on.
    for (i64 i = 1; i <= nk; ++i)
        s[std::size_t(i * (i + 1) / 2 - 1)] = ew[std::size_t(nd + i - 1)];
    const mpiparam serial{};
    tritrn(n, nk, t.data(), T.data(), Uk, -1, serial);
    tritrn(n, nk, v.data(), V.data(), Uk, -1, serial);
    tritrn(n, nk, w.data(), W.data(), Uk, -1, serial);
    std::vector<double> kso;
    if (so != nullptr) {
        // The parts lie np apart in so but pk apart in kso: for n = 4 and nk = 3 that is 10
        // against 6.
        for (i64 c = 0; c < 3; ++c) {
            const auto x = project_in_antisymmetric(so->data() + c * np, Uk, n, nk);
            kso.insert(kso.end(), x.begin(), x.end());
        }
    }

    if (set.olddkh) {
        const std::string code = dkh_param_code(set.paramtype);
        double c = set.speed_of_light;
        const dkh::dkh_scratch files;
        dkh::parser1(set.dkh_order, code, c, files, out);
        dkh::dkh_driver(true, nk, set.dkh_order, s, t, v, w, c, code, files, out);
    } else {
        if (set.symmetry)
            out << lstr("Constructing 1c X2C-Dirac matrix of irrep", b.irrep, "in ", b.group_symbol);
        // A kernel that is set takes precedence over the spin-orbit driver. It works on full
        // squares, so the triangles are expanded for it and its result is packed into t.
        if (b.kernel != nullptr && *b.kernel) {
            const auto ss = square_of_packed(s, nk), ts = square_of_packed(t, nk), vs = square_of_packed(v, nk),
                       ws = square_of_packed(w, nk);
            std::vector<double> h(std::size_t(nk * nk));
            (*b.kernel)(nk, ss.data(), ts.data(), vs.data(), ws.data(), h.data());
            t = packed_of_square(h, nk);
        } else if (so != nullptr) {
            relham_driver_2c(nk, set.dkh_order, s, t, v, w, kso.data(), kso.data() + pk, kso.data() + 2 * pk, set.x2c,
                             set.bss, out);
        } else {
            relham_driver_1c(nk, set.dkh_order, s, t, v, w, set.x2c, set.bss, out);
        }
    }
    // The columns of Uk are orthonormal, so U A U^T is the matrix over the original functions
    // whose part along the dropped vectors is zero.
    const auto sb = project_back(s, Uk, n, nk), tb = project_back(t, Uk, n, nk);
    std::copy(sb.begin(), sb.end(), S.begin());
    std::copy(tb.begin(), tb.end(), T.begin());
    if (so != nullptr) {
        for (i64 c = 0; c < 3; ++c) {
            const auto x = project_back_antisymmetric(kso.data() + c * pk, Uk, n, nk);
            std::copy(x.begin(), x.end(), so->begin() + c * np);
        }
    }
}

} // namespace qx
