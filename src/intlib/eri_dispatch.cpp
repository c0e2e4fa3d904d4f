#include "intlib/eri_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "intlib/eri_lowl_kernels.hpp"
#include "intlib/eri_tables.hpp"
#include "intlib/ijprim.hpp"

namespace qx::eri {

namespace {

constexpr double two_pi_52 = 34.986836655249725; // 2 pi^(5/2)

} // namespace

void ijprim(double bound, bool lsame, const shell& a, const shell& b, bra_pairs& out) {
    const auto npa = static_cast<std::int64_t>(a.nprim()), npb = static_cast<std::int64_t>(b.nprim());
    out.resize(npa * npb);
    const prim_pair_arrays to{out.zetab,  out.expab,  out.pabx, out.paby, out.pabz,
                              out.prefab, out.rzetab, out.aab,  out.bab,  out.ratab};
    qx::ijprim(bound, out.nabpr, lsame, out.abvec[0], out.abvec[1], out.abvec[2], a.alpha.data(),
               a.contr.data(), b.alpha.data(), b.contr.data(), a.O.data(), b.O.data(), out.absq, npa, npb, to,
               out.expabmin);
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

void keep_ket_pairs_for(const basis_view& bas, shells_work& w) {
    // another basis, or one that took the place of the last: its count keeps the index in range
    if (w.kept_for != &bas || w.kept_ns != bas.nshell()) {
        w.kept_for = &bas;
        w.kept_ns = bas.nshell();
        w.kept_at.assign(static_cast<std::size_t>(w.kept_ns * w.kept_ns), -1);
        w.prim.clear();
    }
}

quartet_class class_of(std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, bool ldkern) {
    quartet_class c;
    c.route = route_of(quartet_type_code(la1, lb1, lc1, ld1, ldkern));
    c.la1 = la1;
    c.lb1 = lb1;
    c.lc1 = lc1;
    c.ld1 = ld1;
    c.nca = la1 * (la1 + 1) / 2;
    c.ncb = lb1 * (lb1 + 1) / 2;
    c.ncc = lc1 * (lc1 + 1) / 2;
    c.ncd = ld1 * (ld1 + 1) / 2;
    c.ngint = c.nca * c.ncb * c.ncc * c.ncd;
    return c;
}

namespace {

// The primitive-pair values of the kept ket pair at `place` in the table, made at the first meeting;
// null when the store is full.
const double* kept_ket_pair(const ket_pair& k, std::int64_t place, shells_work& w) {
    std::int32_t& at = w.kept_at[static_cast<std::size_t>(place)];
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

// The work's ket record for shells c and d, every member but the geometry (set_ket_geometry) set here (a
// record made afresh would be cleared first, at every quartet), with d's coefficients carrying the factor
// of the block.
ket_pair& set_ket(const shell& c, const shell& d, double weight, shells_work& w) {
    const auto nprd = static_cast<std::int64_t>(d.nprim());
    if (static_cast<std::int64_t>(w.coefd.size()) < nprd) w.coefd.resize(static_cast<std::size_t>(nprd));
    // The kernels leave out 2 pi^(5/2); it comes back here with the caller's weight.
    const double qscale = two_pi_52 * weight;
    for (std::int64_t m = 0; m < nprd; ++m)
        w.coefd[m] = d.contr[m] * qscale;
    ket_pair& k = w.ket;
    k.expc = c.alpha.data();
    k.coefc = c.contr.data();
    k.expd = d.alpha.data();
    k.coefd = w.coefd.data();
    k.nprc = static_cast<std::int64_t>(c.nprim());
    k.nprd = nprd;
    k.prim = nullptr;
    return k;
}
// The centres' part of the ket record: what the primitive-pair values are made from, and what the
// general engine reads besides them.
void set_ket_geometry(const shell& c, const shell& d, bool lsamcd, ket_pair& k) {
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
}

void run_class(const quartet_class& cls, double* gint, double threxp, const ket_pair& k, const bra_pairs& bra,
               shells_work& w) {
    const std::int64_t ngint = cls.ngint;
    switch (cls.route) {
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
        sn2000(gint, ngint, threxp, k, cls.la1, bra);
        return;
    case quartet_route::s1011:
        s1011(gint, ngint, threxp, k, cls.la1, bra);
        return;
    case quartet_route::s1110:
        s1110(gint, ngint, threxp, k, cls.la1, bra);
        return;
    case quartet_route::s1111:
        s1111(gint, ngint, threxp, k, bra);
        return;
    case quartet_route::s2110:
        s2110(gint, ngint, threxp, k, cls.lb1, bra);
        return;
    case quartet_route::s2200:
        s2200(gint, ngint, threxp, k, cls.lb1, bra);
        return;
    case quartet_route::asra:
        break;
    }
    asra(gint, ngint, threxp, k, cls.la1, cls.lb1, cls.lc1, cls.ld1, bra, cls.nca, cls.ncb, cls.ncc, cls.ncd,
         w.asra);
}

} // namespace

void shells(const shells_args& q) {
    const shell& d = (*q.basis)[q.d];
    shells_work& w = *q.work;
    const bool lsamcd = q.c->iat == q.basis->shell2atom[static_cast<std::size_t>(q.d - 1)];
    ket_pair& k = set_ket(*q.c->sh, d, q.weight, w);
    set_ket_geometry(*q.c->sh, d, lsamcd, k);
    if (q.keep_ket_pairs && q.c->s > 0) {
        keep_ket_pairs_for(*q.basis, w);
        k.prim = kept_ket_pair(k, (q.c->s - 1) * w.kept_ns + q.d - 1, w);
    }
    quartet_class cls = class_of(q.a->l1, q.b->l1, q.c->l1, d.l + 1, q.ldkern);
    // the caller's block length, as before (the kernels check the block against it)
    cls.ngint = q.ngint;
    run_class(cls, q.gint, q.threxp, k, *q.bra, w);
}

void shells_in_class(const quartet_class& cls, const class_quartet& q, double weight, double threxp,
                     shells_work& w) {
    ket_pair& k = set_ket(*q.c->sh, *q.d->sh, weight, w);
    // The dedicated kernels read a kept pair's values instead of the centres; the general engine reads
    // both, and a pair met for the first time is made from them.
    const std::int32_t at = q.ket >= 0 ? w.kept_at[static_cast<std::size_t>(q.ket)] : -1;
    if (at < 0 || cls.route == quartet_route::asra)
        set_ket_geometry(*q.c->sh, *q.d->sh, q.c->iat == q.d->iat, k);
    if (at >= 0)
        k.prim = w.prim.data() + at;
    else if (q.ket >= 0)
        k.prim = kept_ket_pair(k, q.ket, w);
    run_class(cls, q.gint, threxp, k, *q.bra, w);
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
