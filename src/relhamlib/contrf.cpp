// Contraction of a decontracted matrix back into the SAO triangles of the orbital basis.
#include <limits>

#include "algebralib/lapack.hpp"
#include "intlib/shellpairs.hpp"
#include "intlib/stv.hpp"
#include "relhamlib/decontracted_basis.hpp"
#include "relhamlib/relham.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Per l the Cartesian functions (rows) of each spherical one (columns) in the form that carries a matrix
// over spherical functions to one over Cartesian functions whose SAO transfer gives the same SAO matrix:
// the spherical coefficients times the Cartesian metric of one primitive, so that T^T (S T) = 1.
std::vector<std::vector<double>> cartesian_lift(int lmax) {
    std::vector<i64> off;
    const auto tab = sphtrn_full(lmax + 1, off);
    std::vector<std::vector<double>> c(std::size_t(lmax + 1));
    for (int l = 0; l <= lmax; ++l) {
        const i64 nc = ncart(l), ns = nsph(l);
        auto& C = c[std::size_t(l)];
        C.assign(std::size_t(nc * ns), 0.0);
        if (l < 2) {
            for (i64 i = 0; i < nc; ++i)
                C[std::size_t(i * nc + i)] = 1.0;
            continue;
        }
        const auto S = cartesian_metric(l);
        for (i64 m = 0; m < ns; ++m)
            for (i64 u = 0; u < nc; ++u) {
                double s = 0.0;
                for (i64 v = 0; v < nc; ++v)
                    s += S[std::size_t(v * nc + u)] * tab[std::size_t(off[std::size_t(l)] + m * nc + v)];
                C[std::size_t(m * nc + u)] = s;
            }
    }
    return c;
}

} // namespace

void contrf(const std::vector<double>& x, const decontracted_basis& d, const basis_view& orbital,
            const structure& mol, const sao_layer& layer, std::vector<double>& out, double mirror) {
    modtrace("init", "contrf");
    timex("init", "contrf");
    out.assign(std::size_t(layer.packed_size()), 0.0);
    const auto lift = cartesian_lift(std::max(orbital.max_l, 0));
    std::vector<std::vector<double>> unit;
    for (int l = 0; l <= std::max(orbital.max_l, 0); ++l) {
        unit.emplace_back(std::size_t(ncart(l) * ncart(l)), 0.0);
        for (i64 i = 0; i < ncart(l); ++i)
            unit.back()[std::size_t(i * ncart(l) + i)] = 1.0;
    }
    std::vector<i64> first_dec(std::size_t(orbital.nshell()) + 1, 0);
    for (std::size_t e = d.contracted.size(); e-- > 0;)
        first_dec[std::size_t(d.contracted[e])] = i64(e);
    // contraction weights of the normalised primitives
    std::vector<std::vector<double>> a(std::size_t(orbital.nshell()));
    for (i64 s = 1; s <= orbital.nshell(); ++s) {
        const shell& sh = orbital[s];
        for (std::size_t p = 0; p < sh.nprim(); ++p)
            a[std::size_t(s - 1)].push_back(sh.contr[p] / primitive_norm(sh.l, sh.alpha[p]));
    }
    const auto X = [&x, mirror](i64 r, i64 c) {
        if (r < c) return mirror * x[std::size_t(c * (c + 1) / 2 + r)];
        return x[std::size_t(r * (r + 1) / 2 + c)];
    };
    const auto pairs = screened_shellpairs(orbital, mol, std::numeric_limits<double>::max(),
                                           layer.shell_pair_table());
    const double g = double(layer.group_order());
    std::vector<double> bs, half, bc, packed;
    for_each_shellpair(pairs, g, [&](i64 I, i64 J, double w) {
        const shell& A = orbital[I];
        const shell& B = orbital[J];
        const i64 sa = A.size(), sb = B.size(), ca = ncart(A.l), cb = ncart(B.l);
        bs.assign(std::size_t(sa * sb), 0.0);
        for (std::size_t p = 0; p < A.nprim(); ++p)
            for (std::size_t q = 0; q < B.nprim(); ++q) {
                const double f = a[std::size_t(I - 1)][p] * a[std::size_t(J - 1)][q];
                const i64 r0 = d.first_sph[std::size_t(first_dec[std::size_t(I)] + i64(p))];
                const i64 c0 = d.first_sph[std::size_t(first_dec[std::size_t(J)] + i64(q))];
                for (i64 m = 0; m < sa; ++m)
                    for (i64 n = 0; n < sb; ++n)
                        bs[std::size_t(m * sb + n)] += f * X(r0 + m, c0 + n);
            }
        // to the Cartesian functions, bc = C_A bs C_B^T (bs and bc row-major, so their transposes by columns)
        // a Cartesian shell is contracted over its own functions
        const auto& CA = A.pure ? lift[std::size_t(A.l)] : unit[std::size_t(A.l)];
        const auto& CB = B.pure ? lift[std::size_t(B.l)] : unit[std::size_t(B.l)];
        half.assign(std::size_t(cb * sa), 0.0);
        bc.assign(std::size_t(ca * cb), 0.0);
        dgemm('N', 'N', cb, sa, sb, 1.0, CB.data(), cb, bs.data(), sb, 0.0, half.data(), cb);
        dgemm('N', 'T', cb, ca, sa, 1.0, half.data(), cb, CA.data(), ca, 0.0, bc.data(), cb);
        const bool same = I == J;
        const double* blk = bc.data();
        if (same) {
            packed.clear();
            for (i64 u = 0; u < ca; ++u)
                for (i64 v = 0; v <= u; ++v)
                    packed.push_back(bc[std::size_t(u * cb + v)]);
            blk = packed.data();
        }
        const i64 ra = orbital.shell2cart[std::size_t(I - 1)], rb = orbital.shell2cart[std::size_t(J - 1)];
        layer.saoijsh_signed(out, blk, ra, ra + ca - 1, rb, rb + cb - 1, same, w, mirror);
    });
    // An antisymmetric matrix has a zero diagonal in any basis, but the transfer adds the element of two
    // different functions of one SAO there twice instead of letting its two orders cancel.
    if (mirror < 0.0) {
        std::size_t o = 0;
        for (i64 g = 1; g <= layer.nirrep(); ++g) {
            const i64 n = layer.nsao(g);
            for (i64 i = 1; i <= n; ++i)
                out[o + std::size_t(i * (i + 1) / 2 - 1)] = 0.0;
            o += std::size_t(n * (n + 1) / 2);
        }
    }
    timex("measure", "contrf");
    modtrace("exit", "contrf");
}

void syredu_antisymmetric(const point_group& g, const i64* nsao, double* mat) {
    if (g.iepair == 0) return;
    std::size_t off = 0;
    for (i64 r = 0; r < g.nsym; ++r) {
        const i64 n = nsao[r];
        double* b = mat + off;
        off += std::size_t(n * (n + 1) / 2);
        if (g.irlab[std::size_t(r)].empty() || g.irlab[std::size_t(r)][0] != 'e' || g.irdim[std::size_t(r)] != 1)
            continue;
        const i64 q = n / 2;
        // element (p, s) from 1, either triangle, as stored
        const auto el = [b](i64 p, i64 s) -> double& {
            return p >= s ? b[p * (p - 1) / 2 + s - 1] : b[s * (s - 1) / 2 + p - 1];
        };
        for (i64 i = 1; i <= q; ++i)
            for (i64 j = 1; j <= i; ++j) {
                const double partners = 0.5 * (el(i, j) + el(q + i, q + j));
                el(i, j) = el(q + i, q + j) = partners;
                const double coupling = 0.5 * (el(q + i, j) + el(q + j, i));
                el(q + i, j) = el(q + j, i) = coupling;
            }
    }
}

} // namespace qx
