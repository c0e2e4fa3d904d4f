#include "intlib/eri_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "intlib/eri_lowl_kernels.hpp"
#include "intlib/eri_tables.hpp"

namespace qx::eri {

namespace {

constexpr double two_pi_52 = 34.986836655249725; // 2 pi^(5/2)

} // namespace

void ijprim(double bound, bool lsame, const shell& a, const shell& b, bra_pairs& out) {
    double ab[3] = {a.O[0] - b.O[0], a.O[1] - b.O[1], a.O[2] - b.O[2]};
    if (lsame) ab[0] = ab[1] = ab[2] = 0;
    const double absq = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    out.abvec[0] = ab[0];
    out.abvec[1] = ab[1];
    out.abvec[2] = ab[2];
    out.absq = absq;
    const auto npa = static_cast<std::int64_t>(a.nprim()), npb = static_cast<std::int64_t>(b.nprim());
    out.resize(npa * npb);
    out.expabmin = 10000.0;
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < npa; ++i) {
        const double al = a.alpha[i];
        for (std::int64_t j = 0; j < npb; ++j) {
            const double be = b.alpha[j];
            const double z = al + be, rz = 1.0 / z;
            const double ex = al * be * rz * absq;
            if (ex > bound) continue;
            out.zetab[n] = z;
            out.expab[n] = ex;
            if (lsame) {
                out.pabx[n] = a.O[0];
                out.paby[n] = a.O[1];
                out.pabz[n] = a.O[2];
            } else {
                out.pabx[n] = (al * a.O[0] + be * b.O[0]) * rz;
                out.paby[n] = (al * a.O[1] + be * b.O[1]) * rz;
                out.pabz[n] = (al * a.O[2] + be * b.O[2]) * rz;
            }
            out.prefab[n] = a.contr[i] * b.contr[j] * std::exp(-ex) * rz;
            out.rzetab[n] = rz;
            for (int k = 0; k < 3; ++k) {
                out.aab[3 * n + k] = al * ab[k];
                out.bab[3 * n + k] = -be * ab[k];
            }
            out.ratab[n] = -be * z / al;
            out.expabmin = std::min(out.expabmin, ex);
            ++n;
        }
    }
    out.nabpr = n;
}

void ishlls(std::int64_t s, shell_unpacked& out, const basis_view& bas) {
    const shell& g = bas[s];
    out.sh = &g;
    out.ioff = bas.shell2cart[static_cast<std::size_t>(s - 1)] - 1;
    out.nc = g.cartesian_size();
    out.iat = bas.shell2atom[static_cast<std::size_t>(s - 1)];
    out.l1 = g.l + 1;
    out.s = s;
    out.nfs = nfcum(g.l) + 1;
    out.nfe = nfcum(g.l + 1);
}

void ijshel(std::int64_t sb, double bound, const shell_unpacked& a, shell_unpacked& b, bool& lsamab,
            bra_pairs& pairs, const basis_view& bas) {
    ishlls(sb, b, bas);
    lsamab = (b.iat == a.iat);
    ijprim(bound, lsamab, *a.sh, *b.sh, pairs);
}

namespace {

// The primitive-pair values of ket pair (c, d), made at the first meeting; null when the store is full.
const double* kept_ket_pair(const ket_pair& k, std::int64_t c, std::int64_t d, const basis_view& bas,
                            shells_work& w) {
    // another basis, or one that took the place of the last: its count keeps the index in range
    if (w.kept_for != &bas || w.kept_ns != bas.nshell()) {
        w.kept_for = &bas;
        w.kept_ns = bas.nshell();
        w.kept_at.assign(static_cast<std::size_t>(w.kept_ns * w.kept_ns), -1);
        w.prim.clear();
    }
    const std::int64_t ns = w.kept_ns;
    std::int32_t& at = w.kept_at[static_cast<std::size_t>((c - 1) * ns + d - 1)];
    if (at < 0) {
        const auto words = static_cast<std::size_t>(ket_prim_words * k.nprc * k.nprd);
        if (w.prim.size() + words > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return nullptr;
        at = static_cast<std::int32_t>(w.prim.size());
        w.prim.resize(w.prim.size() + words);
        double* out = w.prim.data() + at;
        for (std::int64_t ic = 0; ic < k.nprc; ++ic)
            for (std::int64_t jd = 0; jd < k.nprd; ++jd, out += ket_prim_words)
                ket_prim_fill(k, ic, jd, out);
    }
    return w.prim.data() + at;
}

} // namespace

void shells(const shells_args& q) {
    const shell& c = *q.c->sh;
    const shell& d = (*q.basis)[q.d];
    const auto nprd = static_cast<std::int64_t>(d.nprim());
    shells_work& w = *q.work;
    if (static_cast<std::int64_t>(w.coefd.size()) < nprd) w.coefd.resize(static_cast<std::size_t>(nprd));
    // The kernels leave out 2 pi^(5/2); it comes back here with the caller's weight.
    const double qscale = two_pi_52 * q.weight;
    for (std::int64_t m = 0; m < nprd; ++m)
        w.coefd[m] = d.contr[m] * qscale;
    // the work's record, every member set here (a record made afresh would be cleared first, at every
    // quartet)
    const bool lsamcd = q.c->iat == q.basis->shell2atom[static_cast<std::size_t>(q.d - 1)];
    ket_pair& k = w.ket;
    k.expc = c.alpha.data();
    k.coefc = c.contr.data();
    k.expd = d.alpha.data();
    k.coefd = w.coefd.data();
    k.nprc = static_cast<std::int64_t>(c.nprim());
    k.nprd = nprd;
    if (lsamcd) {
        for (int i = 0; i < 3; ++i) {
            k.cdvec[i] = 0;
            k.cdmid[i] = c.O[i];
            k.cdhalf[i] = 0;
        }
        k.cdsq = 0;
    } else {
        for (int i = 0; i < 3; ++i) {
            k.cdvec[i] = c.O[i] - d.O[i];
            k.cdmid[i] = (c.O[i] + d.O[i]) * 0.5;
            k.cdhalf[i] = (c.O[i] - d.O[i]) * 0.5;
        }
        k.cdsq = k.cdvec[0] * k.cdvec[0] + k.cdvec[1] * k.cdvec[1] + k.cdvec[2] * k.cdvec[2];
    }
    k.prim = nullptr;
    const std::int64_t la1 = q.a->l1, lb1 = q.b->l1, lc1 = q.c->l1, ld1 = d.l + 1;
    if (q.keep_ket_pairs && q.c->s > 0) k.prim = kept_ket_pair(k, q.c->s, q.d, *q.basis, w);
    const std::int64_t nca = q.a->nc, ncb = q.b->nc, ncc = q.c->nc, ncd = d.cartesian_size();
    double* gint = q.gint;
    const std::int64_t ngint = q.ngint;
    const double threxp = q.threxp;
    const bra_pairs& bra = *q.bra;
    const std::int64_t itype = quartet_type_code(la1, lb1, lc1, ld1, q.ldkern);
    switch (route_of(itype)) {
    case quartet_route::s0000:
        s0000(gint, ngint, threxp, k, bra);
        return;
    case quartet_route::s1000:
        s1000(gint, ngint, threxp, k, bra);
        return;
    case quartet_route::s1010:
        s1010(gint, ngint, threxp, k, bra);
        return;
    case quartet_route::sn2000:
        sn2000(gint, ngint, threxp, k, la1, bra);
        return;
    case quartet_route::s1011:
        s1011(gint, ngint, threxp, k, la1, bra);
        return;
    case quartet_route::s1110:
        s1110(gint, ngint, threxp, k, la1, bra);
        return;
    case quartet_route::s1111:
        s1111(gint, ngint, threxp, k, bra);
        return;
    case quartet_route::s2110:
        s2110(gint, ngint, threxp, k, lb1, bra);
        return;
    case quartet_route::s2200:
        s2200(gint, ngint, threxp, k, lb1, bra);
        return;
    case quartet_route::asra:
        break;
    }
    asra(gint, ngint, threxp, k, la1, lb1, lc1, ld1, bra, nca, ncb, ncc, ncd, w.asra);
}

void icost_init(std::int64_t* cost, std::int64_t n) {
    static constexpr int fixed[15][15] = {
        {7, 4, 2, 3, 2, 2, 3, 3, 15, 15, 6, 15, 15, 10, 10}, {4, 2, 1, 2, 2, 2, 2, 2, 7, 7, 4, 7, 7, 5, 5},
        {3, 1, 1, 2, 1, 1, 1, 1, 3, 3, 2, 3, 3, 3, 3},       {4, 3, 3, 3, 2, 2, 2, 2, 3, 3, 4, 3, 3, 3, 3},
        {3, 2, 2, 2, 1, 1, 1, 1, 3, 3, 2, 3, 3, 3, 3},       {3, 2, 1, 2, 1, 1, 1, 1, 3, 3, 1, 3, 3, 3, 3},
        {5, 2, 1, 2, 1, 1, 2, 2, 3, 3, 4, 3, 3, 3, 3},       {4, 2, 1, 2, 1, 1, 2, 1, 3, 3, 2, 3, 3, 3, 3},
        {15, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},      {15, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {8, 5, 2, 4, 2, 1, 4, 2, 3, 3, 4, 3, 3, 3, 3},       {15, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {15, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},      {10, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {10, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
    for (std::int64_t i = 0; i < n * n; ++i)
        cost[i] = 10;
    const std::int64_t m = std::min<std::int64_t>(n, 15);
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < m; ++j)
            cost[i + n * j] = fixed[i][j];
}

} // namespace qx::eri
