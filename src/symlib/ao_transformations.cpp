/*
 * Carries packed symmetric or antisymmetric matrices between function sets, rebuilds a packed
 * matrix from weighted vectors, and sets up the plain transformations of a basis without symmetry
 * adaptation. The three routines stand alone and share only conventions: packed lower triangles
 * stored row by row, and function indices that count from 1. caoao adds to its result while udukb
 * overwrites its own, so a caller of caoao must clear B when no sum is wanted.
 */
#include "symlib/ao_transformations.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

void caoao(const double* l, double* b, const double* t, const std::int64_t* c, const std::int64_t* k,
           std::int64_t nt, std::int64_t ns, bool doubled, double s) {
    using i64 = std::int64_t;
    // Halving applies off the diagonal only, since the doubled form leaves diagonal elements
    // single.
    const double off = doubled ? 0.5 : 1.0;
    // element (r, j) of the full source, 1-based
    const auto a = [&](i64 r, i64 j) {
        if (r > j) return off * l[r * (r - 1) / 2 + j - 1];
        if (r == j) return s * l[r * (r + 1) / 2 - 1];
        return s * off * l[j * (j - 1) / 2 + r - 1];
    };
    // Running sums of k: row counts 2, 0, 1 give 0, 2, 2, 3, so row i owns entries first[i - 1] up
    // to but not including first[i].
    std::vector<i64> first(std::size_t(nt) + 1, 0);
    for (i64 i = 0; i < nt; ++i) first[std::size_t(i + 1)] = first[std::size_t(i)] + k[i];
    std::vector<double> w(std::size_t(std::max<i64>(ns, 0)) + 1, 0.0);
    // The bounds grow with i and need no reset: row i is paired only with rows ip <= i, whose
    // source indices are already inside them.
    i64 jmin = ns + 1, jmax = 0; // source indices met in rows 1..i
    for (i64 i = 1; i <= nt; ++i) {
        const i64 e0 = first[std::size_t(i - 1)], e1 = first[std::size_t(i)];
        for (i64 e = e0; e < e1; ++e) {
            jmin = std::min(jmin, c[e]);
            jmax = std::max(jmax, c[e]);
        }
        if (e0 == e1) continue; // an empty row adds nothing
        // First half of the product: w(j) is row i of T times column j of A. The second half below
        // needs w only at source indices of rows up to i.
        for (i64 j = jmin; j <= jmax; ++j) {
            double sum = 0.0;
            for (i64 e = e0; e < e1; ++e) sum += t[e] * a(c[e], j);
            w[std::size_t(j)] = sum;
        }
        // Start of packed row i: row 3 begins at offset 3, behind the 1 + 2 elements before it.
        double* bi = b + i * (i - 1) / 2;
        for (i64 ip = 1; ip <= i; ++ip) {
            double sum = 0.0;
            for (i64 f = first[std::size_t(ip - 1)]; f < first[std::size_t(ip)]; ++f) sum += t[f] * w[std::size_t(c[f])];
            bi[ip - 1] += sum;
        }
    }
}

void udukb(const double* u, const double* d, double* p, std::int64_t n) {
    if (n == 0) return;
    std::fill(p, p + n * (n + 1) / 2, 0.0);
    // The row-wise lower triangle is the column-wise upper one: one symmetric rank-2 update per vector,
    // x x^T + x x^T at half the weight.
    for (std::int64_t k = 0; k < n; ++k)
        if (d[k] != 0.0) dspr2('U', n, 0.5 * d[k], u + k * n, 1, u + k * n, 1, p);
}

void mksac1(const sym_shells& sh, std::int64_t ngroup, const std::vector<std::int64_t>& group, std::int64_t keep_order,
            bool want_ao, bool want_cao, saoaotran& saoao, saoaotran& saocao) {
    using i64 = std::int64_t;
    const i64 nsh = sh.nshell, nbf = sh.ifunc[std::size_t(nsh)];
    // every function its own SAO: the function's number and its shell, in SAO order
    std::vector<i64> function, owner;
    function.reserve(std::size_t(nbf));
    owner.reserve(std::size_t(nbf));
    // Shell m owns the functions from ifunc[m - 1] + 1 to ifunc[m]. Each is appended with its
    // shell, keeping function and owner in step.
    const auto take = [&](i64 m) {
        for (i64 f = sh.ifunc[std::size_t(m - 1)] + 1; f <= sh.ifunc[std::size_t(m)]; ++f) {
            function.push_back(f);
            owner.push_back(m);
        }
    };
    if (keep_order == 1)
        for (i64 m = 1; m <= nsh; ++m) take(m);
    else
        for (i64 g = 1; g <= ngroup; ++g)
            for (i64 m = 1; m <= nsh; ++m)
                if (group[std::size_t(m - 1)] == g) take(m);
    // A shell whose group is not in 1 to ngroup is never taken, which shows as a short count.
    if (i64(function.size()) != nbf) quit("mksac1: a shell outside the groups 1 to " + std::to_string(ngroup));

    saoaotran desc;
    saoao_tran::allocate_saoaotran(nbf, nbf, desc);
    for (i64 u = 1; u <= nbf; ++u) {
        desc.nent(u) = 1;
        desc.ient[std::size_t(u - 1)] = function[std::size_t(u - 1)];
        desc.coef[std::size_t(u - 1)] = 1.0;
    }
    saoao_tran::saoaotran_offsets(desc);
    if (want_cao) {
        i64 L = 1, mxcao = 0;
        for (i64 m = 1; m <= nsh; ++m) L = std::max(L, sh.lang[std::size_t(m - 1)]);
        // Upper bound on entries: each function may use all Cartesian components of its shell, so
        // a shell of 5 functions with ncart 6 adds 30.
        for (i64 m : owner) mxcao += sh.ncart[std::size_t(m - 1)];
        saoao_tran::allocate_saoaotran(mxcao, nbf, saocao);
        std::vector<i64> isonxt(static_cast<std::size_t>(nsh));
        for (i64 m = 1; m <= nsh; ++m)
            isonxt[std::size_t(m - 1)] = m; // every shell its own orbit
        // without printing makcao has nothing to say but a capacity stop, which mxcao rules out
        makcao(sh, isonxt, L, 1.0e-8, desc, owner, nbf, saocao, mxcao, 0, false, fio::output_stream());
        // The lengths follow mxcao as it stands after makcao, and must be set before the offsets
        // are worked out.
        saocao.ntot = mxcao;
        saocao.ient.resize(std::size_t(mxcao));
        saocao.coef.resize(std::size_t(mxcao));
        saocao.ipart.resize(std::size_t(mxcao));
        saocao.iirr.resize(std::size_t(mxcao));
        saoao_tran::saoaotran_offsets(saocao);
    }
    // Moved only now, because makcao above still reads desc.
    if (want_ao) saoao = std::move(desc);
}

} // namespace qx
