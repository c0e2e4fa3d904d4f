/*
 * Moves packed matrices between the spherical functions of a decontracted basis and per-irrep SAO
 * blocks, and back. decontracted_saos first builds the sparse definition that the other functions
 * take as an argument; mksact then derives the inverse transformation from the overlap and tells
 * by its return value whether blocking may be used. After that, sao_blocks carries a matrix
 * forward through caoao and drueck, and spherical_from_blocks carries a block list back through
 * zieh and the inverse. Both directions need the same definition, because block offsets are
 * recomputed from its a and b lists and are not stored with the data.
 */
#include "relhamlib/symmetry_blocks.hpp"

#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "relhamlib/packed_matrices.hpp"
#include "symlib/ao_transformations.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Dense D (n x n, row j = SAO j over the functions).
std::vector<double> dense(const sao_definition& def) {
    const i64 n = def.n;
    std::vector<double> D(std::size_t(n * n), 0.0);
    for (i64 j = 0; j < n; ++j)
        for (i64 e = def.first[std::size_t(j)]; e < def.first[std::size_t(j)] + def.count[std::size_t(j)]; ++e)
            D[std::size_t((def.index[std::size_t(e)] - 1) * n + j)] += def.coef[std::size_t(e)];
    return D;
}

} // namespace

// out is assigned after the last size check, so a false return leaves the caller's definition as
// it was.
bool decontracted_saos(const calculation& c, const decontracted_basis& d, sao_definition& out) {
    const basis_view& v = c.view;
    const saoaotran& t = c.sao.saoao;
    if (c.sao.nsaotot != v.nbf) return false;
    std::vector<i64> bf2shell(std::size_t(v.nbf) + 1, 0), first_dec(std::size_t(v.nshell()) + 1, 0);
    for (i64 s = 1; s <= v.nshell(); ++s)
        for (i64 k = 0; k < v[s].size(); ++k)
            bf2shell[std::size_t(v.shell2bf[std::size_t(s - 1)] + k)] = s;
    // Walking backwards makes the last write for a contracted shell its lowest decontracted index.
    // The primitives of a shell must follow one another in d, since primitive q is later looked up
    // at first_dec + q: with first_dec = 4 and three primitives the shells are 4, 5 and 6.
    for (std::size_t e = d.contracted.size(); e-- > 0;)
        first_dec[std::size_t(d.contracted[e])] = i64(e);
    sao_definition r;
    i64 sao = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g) {
        const i64 ns = c.nsao[g], dim = c.group.irdim[g];
        i64 per_partner = 0;
        for (i64 part = 0; part < dim; ++part)
            for (i64 k = 0; k < ns; ++k, ++sao) {
                const i64 f0 = t.ioff[std::size_t(sao)], cnt = t.nent(sao + 1);
                if (cnt < 1) return false;
                const i64 np = i64(v[bf2shell[std::size_t(t.ient[std::size_t(f0)])]].nprim());
                for (i64 e = f0; e < f0 + cnt; ++e)
                    if (i64(v[bf2shell[std::size_t(t.ient[std::size_t(e)])]].nprim()) != np) return false;
                // One SAO of the orbital basis becomes np SAOs with unchanged coefficients, the
                // q-th taken over the q-th primitive of its shells. This is why the shells of an
                // SAO must agree in their primitive count.
                for (i64 q = 0; q < np; ++q) {
                    r.first.push_back(i64(r.index.size()));
                    r.count.push_back(cnt);
                    for (i64 e = f0; e < f0 + cnt; ++e) {
                        const i64 f = t.ient[std::size_t(e)], s = bf2shell[std::size_t(f)];
                        const i64 dec = first_dec[std::size_t(s)] + q;
                        r.index.push_back(d.first_sph[std::size_t(dec)] + (f - v.shell2bf[std::size_t(s - 1)]) + 1);
                        r.coef.push_back(t.coef[std::size_t(e)]);
                    }
                }
                // Counted for the first partner alone, because block_size multiplies by the irrep
                // dimension.
                if (part == 0) per_partner += np;
            }
        r.a.push_back(per_partner);
        r.b.push_back(dim);
    }
    r.n = i64(r.first.size());
    if (r.n != d.n_s) return false;
    out = std::move(r);
    return true;
}

// Column j of W is gathered from the columns of M that SAO j names, so no dense D is needed. Sums
// of magnitudes are compared: W with diagonal 1, 1 and off-diagonal 1e-5, 1e-5 gives 2e-5 / 2 =
// 1e-5.
double testra(const sao_definition& def, const std::vector<double>& M, double thr) {
    const i64 n = def.n;
    double off = 0.0, diag = 0.0;
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            double w = 0.0;
            for (i64 e = def.first[std::size_t(j)]; e < def.first[std::size_t(j)] + def.count[std::size_t(j)]; ++e) {
                const double m = M[std::size_t((def.index[std::size_t(e)] - 1) * n + i)];
                if (std::fabs(m) > thr) w += def.coef[std::size_t(e)] * m;
            }
            (i == j ? diag : off) += std::fabs(w);
        }
    return off / diag;
}

bool mksact(const sao_definition& def, const std::vector<double>& overlap, std::vector<double>& cinv,
            std::ostream& out) {
    const i64 n = def.n;
    const auto D = dense(def);
    const auto Sao = square_of_packed(overlap, n);
    std::vector<double> X(std::size_t(n * n)), Ssao(X.size());
    // X = D S is kept because it serves twice, in S_SAO = X D^T and in the final product for c^-1.
    dgemm('N', 'N', n, n, n, 1.0, D.data(), n, Sao.data(), n, 0.0, X.data(), n);
    dgemm('N', 'T', n, n, n, 1.0, X.data(), n, D.data(), n, 0.0, Ssao.data(), n);
    std::vector<double> inv(std::size_t(n * n), 0.0);
    i64 o = 0;
    for (std::size_t g = 0; g < def.a.size(); ++g) {
        const i64 m = def.block_size(g);
        if (m == 0) continue;
        std::vector<double> blk(std::size_t(m * m)), w(static_cast<std::size_t>(m));
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i)
                blk[std::size_t(j * m + i)] = Ssao[std::size_t((o + j) * n + o + i)];
        double q = 0.0;
        i64 info = 0;
        dsyev('V', 'L', m, blk.data(), m, w.data(), &q, -1, info);
        std::vector<double> work(std::size_t(q) + 1);
        dsyev('V', 'L', m, blk.data(), m, w.data(), work.data(), i64(work.size()), info);
        // A tiny eigenvalue would blow up in the reciprocal, and a failed diagonalisation ends the
        // same way. This return comes before cinv is assigned, so the caller's array is unchanged.
        for (i64 k = 0; k < m; ++k) {
            if (info != 0 || std::fabs(w[std::size_t(k)]) < 5.0e-7) {
                out << lstr("detected linear dependencies in decontracted basis");
                out << lstr("switching to symmetry-non-exploiting algorithm");
                return false;
            }
            w[std::size_t(k)] = 1.0 / w[std::size_t(k)];
        }
        std::vector<double> p(std::size_t(m * (m + 1) / 2), 0.0);
        udukb(blk.data(), w.data(), p.data(), m);
        const auto sq = square_of_packed(p, m);
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i)
                inv[std::size_t((o + j) * n + o + i)] = sq[std::size_t(j * m + i)];
        o += m;
    }
    cinv.assign(std::size_t(n * n), 0.0);
    dgemm('N', 'N', n, n, n, 1.0, inv.data(), n, X.data(), n, 0.0, cinv.data(), n);
    // c^-1 D^T should be the unit matrix. Overlap left between irreps, which the blockwise inverse
    // ignores, would show up here as off-diagonal weight.
    const double ratio = testra(def, cinv, 0.0);
    out << lstr("For c^(-1)*c the ratio nondiag/diag is:", ratio);
    if (ratio > 1.0e-4) {
        out << lstr("c^(-1)*c is not unity. Switching to no-sym algorithm");
        return false;
    }
    return true;
}

// For blocks of 2 and 1 functions the whole triangle has 6 elements and the list has 4: positions
// 0, 1, 2 and 5 are kept, while 3 and 4, which couple the irreps, are dropped.
std::vector<double> drueck(const std::vector<double>& whole, const sao_definition& def) {
    std::vector<double> blocks;
    i64 o = 0;
    for (std::size_t g = 0; g < def.a.size(); ++g) {
        const i64 m = def.block_size(g);
        for (i64 e = 1; e <= m; ++e)
            for (i64 k = 1; k <= e; ++k) {
                const i64 r = o + e, c = o + k;
                blocks.push_back(whole[std::size_t(r * (r - 1) / 2 + c - 1)]);
            }
        o += m;
    }
    return blocks;
}

// The loops must run in the same order as in drueck, since pos is the sole link between list and
// triangle.
std::vector<double> zieh(const std::vector<double>& blocks, const sao_definition& def) {
    std::vector<double> whole(std::size_t(def.n * (def.n + 1) / 2), 0.0);
    i64 o = 0;
    std::size_t pos = 0;
    for (std::size_t g = 0; g < def.a.size(); ++g) {
        const i64 m = def.block_size(g);
        for (i64 e = 1; e <= m; ++e)
            for (i64 k = 1; k <= e; ++k) {
                const i64 r = o + e, c = o + k;
                whole[std::size_t(r * (r - 1) / 2 + c - 1)] = blocks[pos++];
            }
        o += m;
    }
    return whole;
}

std::vector<double> sao_blocks(const sao_definition& def, const std::vector<double>& x) {
    std::vector<double> whole(std::size_t(def.n * (def.n + 1) / 2), 0.0);
    caoao(x.data(), whole.data(), def.coef.data(), def.index.data(), def.count.data(), def.n, def.n, false, 1.0);
    return drueck(whole, def);
}

// With D invertible, c^-1 equals the inverse transpose of D, so this product undoes D X D^T and
// returns X itself.
std::vector<double> spherical_from_blocks(const sao_definition& def, const std::vector<double>& blocks,
                                          const std::vector<double>& cinv) {
    const i64 n = def.n;
    const auto B = square_of_packed(zieh(blocks, def), n);
    std::vector<double> tmp(std::size_t(n * n)), r(tmp.size());
    dgemm('N', 'N', n, n, n, 1.0, B.data(), n, cinv.data(), n, 0.0, tmp.data(), n);
    dgemm('T', 'N', n, n, n, 1.0, cinv.data(), n, tmp.data(), n, 0.0, r.data(), n);
    return packed_of_square(r, n);
}

} // namespace qx
