#include "intlib/eri_dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "intlib/eri_lowl_kernels.hpp"

namespace qx::eri {

basis_shells basis_shells_of(const basis& b, const double* xyz) {
    // the record's arrays keep element 0 unused; the view starts at shell / primitive 1
    basis_shells v;
    v.iatsh = b.iatsh.data() + 1;
    v.lqsh = b.lsh.data() + 1;
    v.ipbas = b.iptsh.data() + 1;
    v.ishfst = b.ibfsh.data() + 1;
    v.nfsta = b.icmp1.data() + 1;
    v.nfend = b.icmp2.data() + 1;
    v.nprimsh = b.nprsh.data() + 1;
    v.ncartsh = b.ncfsh.data() + 1;
    v.expbas = b.ex.data() + 1;
    v.cofbas = b.cs.data() + 1;
    v.xyzat = xyz;
    return v;
}

void ijprim(double bound, bool lsame, const shell_unpacked& a, const shell_unpacked& b, bra_pairs& out) {
    double ab[3] = {a.xyz[0] - b.xyz[0], a.xyz[1] - b.xyz[1], a.xyz[2] - b.xyz[2]};
    if (lsame) ab[0] = ab[1] = ab[2] = 0;
    const double absq = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    out.abvec[0] = ab[0];
    out.abvec[1] = ab[1];
    out.abvec[2] = ab[2];
    out.absq = absq;
    out.resize(a.npr * b.npr);
    out.expabmin = 10000.0;
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < a.npr; ++i) {
        const double al = a.exps[i];
        for (std::int64_t j = 0; j < b.npr; ++j) {
            const double be = b.exps[j];
            const double z = al + be, rz = 1.0 / z;
            const double ex = al * be * rz * absq;
            if (ex > bound) continue;
            out.zetab[n] = z;
            out.expab[n] = ex;
            if (lsame) {
                out.pabx[n] = a.xyz[0];
                out.paby[n] = a.xyz[1];
                out.pabz[n] = a.xyz[2];
            } else {
                out.pabx[n] = (al * a.xyz[0] + be * b.xyz[0]) * rz;
                out.paby[n] = (al * a.xyz[1] + be * b.xyz[1]) * rz;
                out.pabz[n] = (al * a.xyz[2] + be * b.xyz[2]) * rz;
            }
            out.prefab[n] = a.coefs[i] * b.coefs[j] * std::exp(-ex) * rz;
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

void ishlls(std::int64_t s, shell_unpacked& out, const basis_shells& bas) {
    const std::int64_t i = s - 1;
    out.ioff = bas.ishfst[i] - 1;
    out.nc = bas.ncartsh[i];
    out.iat = bas.iatsh[i];
    out.npr = bas.nprimsh[i];
    out.l1 = bas.lqsh[i];
    out.nfs = bas.nfsta[i];
    out.nfe = bas.nfend[i];
    for (int k = 0; k < 3; ++k)
        out.xyz[k] = bas.xyzat[3 * (out.iat - 1) + k];
    const std::int64_t p0 = bas.ipbas[i] - 1;
    out.exps.assign(bas.expbas + p0, bas.expbas + p0 + out.npr);
    out.coefs.assign(bas.cofbas + p0, bas.cofbas + p0 + out.npr);
}

void ijshel(std::int64_t sb, double bound, const shell_unpacked& a, shell_unpacked& b, bool& lsamab,
            bra_pairs& pairs, const basis_shells& bas) {
    ishlls(sb, b, bas);
    lsamab = (b.iat == a.iat);
    ijprim(bound, lsamab, a, b, pairs);
}

std::int64_t quartet_type_code(std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1,
                               bool ldkern) {
    std::int64_t itype = la1 * 1000 + lb1 * 100 + lc1 * 10 + ld1;
    const bool high = la1 > 9 || lc1 > 9;
    if (ldkern) {
        if (high) itype += 10000;
    } else if (!(la1 <= 2 && lb1 <= 2 && lc1 <= 2 && ld1 <= 2)) {
        itype += 10000;
        if (high) itype += 10000;
    }
    return itype;
}

quartet_route route_of(std::int64_t itype) {
    switch (itype) {
    case 1111:
        return quartet_route::s0000;
    case 2111:
        return quartet_route::s1000;
    case 2121:
        return quartet_route::s1010;
    case 2211:
    case 3111:
        return quartet_route::sn2000;
    case 2122:
    case 3211:
        return quartet_route::s1011;
    case 2221:
    case 3121:
        return quartet_route::s1110;
    case 2222:
        return quartet_route::s1111;
    case 3122:
    case 3221:
        return quartet_route::s2110;
    case 3131:
    case 3311:
        return quartet_route::s2200;
    default:
        return quartet_route::asra;
    }
}

void shells(double* gint, std::int64_t ngint, std::int64_t ishd, double qscale, double threxp, bool ldkern,
            std::int64_t nca, std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, std::int64_t la1,
            std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, std::int64_t icd, bool lsamcd,
            const shell_unpacked& c, const bra_pairs& bra, const basis_shells& bas, shells_work& w) {
    const std::int64_t nprd = bas.nprimsh[ishd - 1];
    const std::int64_t p0 = bas.ipbas[ishd - 1] - 1;
    if (static_cast<std::int64_t>(w.expd.size()) < nprd) {
        w.expd.resize(static_cast<std::size_t>(nprd));
        w.coefd.resize(static_cast<std::size_t>(nprd));
    }
    for (std::int64_t m = 0; m < nprd; ++m) {
        w.expd[m] = bas.expbas[p0 + m];
        w.coefd[m] = bas.cofbas[p0 + m] * qscale;
    }
    ket_pair k;
    k.expc = c.exps.data();
    k.coefc = c.coefs.data();
    k.nprc = c.npr;
    k.expd = w.expd.data();
    k.coefd = w.coefd.data();
    k.nprd = nprd;
    const double* D = bas.xyzat + 3 * (icd - 1);
    if (lsamcd) {
        for (int i = 0; i < 3; ++i) {
            k.cdvec[i] = 0;
            k.cdmid[i] = c.xyz[i];
            k.cdhalf[i] = 0;
        }
        k.cdsq = 0;
    } else {
        for (int i = 0; i < 3; ++i) {
            k.cdvec[i] = c.xyz[i] - D[i];
            k.cdmid[i] = (c.xyz[i] + D[i]) * 0.5;
            k.cdhalf[i] = (c.xyz[i] - D[i]) * 0.5;
        }
        k.cdsq = k.cdvec[0] * k.cdvec[0] + k.cdvec[1] * k.cdvec[1] + k.cdvec[2] * k.cdvec[2];
    }
    const std::int64_t itype = quartet_type_code(la1, lb1, lc1, ld1, ldkern);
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
