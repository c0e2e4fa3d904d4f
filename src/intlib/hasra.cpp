/*
 * Computes two-electron integrals over a shell quartet with the gradients of both functions of one
 * electron contracted, summed over the two electrons. For each orientation shellsdpt has hasra
 * build up to four blocks with raised or lowered degrees on the first pair, and formpgp combines
 * them. Within shifted_quartet each primitive quartet goes through frstlg (bra recursion), thrdlih
 * (ket recursion) and thrdlh (weighted sum into the blocks); transfers follow once the sums are
 * complete. The recursions share dpt_tables and a scratch array that the transfers later
 * overwrite, so this order is fixed.
 */
#include "intlib/hasra.hpp"

#include "intlib/boys.hpp"
#include "intlib/eri_general.hpp"
#include "intlib/eri_transfers.hpp"
#include "intlib/indgen.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qx {

namespace {

using i64 = std::int64_t;

inline std::size_t z(i64 v) {
    return static_cast<std::size_t>(v);
}

// Components of the degrees lo .. hi.
inline i64 ncomp(i64 lo, i64 hi) {
    return ncum_dpt(hi) - ncum_dpt(lo - 1);
}

// Where the values [e0|f0]^(m) of ket component f (cumulative, from 1) stand: one value per e (index
// e - 1) from the returned pointer on.
struct ket_view {
    // Degree 0 lives in tab.aux, degrees 1 to 4 in tab.ket and higher ones in scratch. frstlg must
    // have set tab.ld before at() is used, and reader and writer must pass the same le and lf,
    // since both fix the layout.
    const dpt_tables* tab;
    double* scratch;
    i64 le, lf, cle, blk;
    ket_view(const dpt_tables& t, double* s, i64 le_, i64 lf_)
        : tab(&t), scratch(s), le(le_), lf(lf_), cle(ncum_dpt(le_)),
          blk(lf_ >= 5 ? (ncum_dpt(lf_) - 10) * ncum_dpt(le_) : 0) {}
    double* at(i64 f, i64 level, i64 m) const {
        if (level == 0) return const_cast<double*>(tab->aux.data()) + m * tab->ld;
        const i64 first = ncum_dpt(level - 1) + 1;
        if (level <= 4)
            return const_cast<double*>(tab->ket[level - 1].data()) +
                   (m * ncart(level) + (f - first)) * tab->ld;
        // Rows count from component 11, so component 36, the first of degree 5, stands at row 25
        // of its order.
        return scratch + m * blk + (f - 11) * cle;
    }
};

} // namespace

void dpt_tables::size_for(i64 le, i64 lf) {
    // Capacity only grows. Growing clears the tables, so it must happen before a recursion starts,
    // not between its steps.
    if (le <= le_max && lf <= lf_max && !aux.empty()) return;
    le_max = std::max(le, le_max);
    lf_max = std::max(lf, lf_max);
    aux.assign(z((le_max + lf_max + 1) * dpt_aux_block), 0.0);
    // Degree k is needed at orders 0 to lf - k, hence lf - k + 1 order blocks.
    for (i64 k = 1; k <= 4; ++k)
        ket[k - 1].assign(z(std::max<i64>(lf_max - k + 1, 0) * ncart(k) * dpt_aux_block), 0.0);
    boys.assign(z(std::max<i64>(le_max + lf_max + 1, 10)), 0.0);
}

i64 ket_scratch_words(i64 le, i64 lf) {
    // For lf = 5 this is (56 - 10) * 4 = 184 vectors of ncum_dpt(le) words; below 5 the tables in
    // dpt_tables hold everything.
    return lf >= 5 ? (ncum_dpt(lf) - 10) * ncum_dpt(le) * (lf - 1) : 0;
}

void frstlg(const double pa[3], const double wp[3], double r2z, double mrz, i64 le, i64 lf, i64 mmax, double t,
            double k, double rs, dpt_tables& tab) {
    (void)lf;
    const index_tables& it = global_index_tables();
    // one order block holds the components up to degree le: short strides for small quartets
    const i64 ld = ncum_dpt(le);
    tab.ld = ld;
    double* aux = tab.aux.data();
    double* f = tab.boys.data();
    fnboys(t, k, rs, f, mmax);
    // Order m of the s function seeds block m; component e of that order is at aux[m * ld + e -
    // 1].
    for (i64 m = 0; m <= mmax; ++m)
        aux[m * ld] = f[m];
    for (i64 l = 1; l <= le; ++l) {
        // Each degree reads order m + 1 of the degree below and so loses one order. With mmax = le
        // + lf, degree le still reaches order lf, which the ket recursion starts from.
        const i64 mtop = mmax - l;
        for (i64 n = ncum_dpt(l - 1) + 1; n <= ncum_dpt(l); ++n) {
            const auto u = z(n - 1);
            // Component n is its parent p raised once in direction d, and np is the power the
            // parent already has there. Parents have a lower degree, so they are complete by now.
            const i64 d = it.idirec[u] - 1, p = it.iparnt[u];
            const double np = it.xyzexp[z(p - 1)][z(d)];
            const double pad = pa[d], wpd = wp[d];
            double* dst = aux + (n - 1);
            const double* sp = aux + (p - 1);
            // Without a power in direction d there is no lowered component to look up, and the
            // term drops out.
            if (np > 0.0) {
                const double* spp = aux + (it.lowidx[z(p - 1)][z(d)] - 1);
                const double h = np * r2z;
                for (i64 m = 0; m <= mtop; ++m)
                    dst[m * ld] = pad * sp[m * ld] + wpd * sp[(m + 1) * ld] +
                                             h * (spp[m * ld] + mrz * spp[(m + 1) * ld]);
            } else {
                for (i64 m = 0; m <= mtop; ++m)
                    dst[m * ld] = pad * sp[m * ld] + wpd * sp[(m + 1) * ld];
            }
        }
    }
}

void thrdlih(const double qc[3], const double wq[3], double r2e, double mre, double r2s, const dpt_range& range,
             double* scratch, i64 le, i64 lf, dpt_tables& tab) {
    const index_tables& it = global_index_tables();
    const ket_view kv(tab, scratch, le, lf);
    const i64 elast = ncum_dpt(le);
    for (i64 l = 1; l <= lf; ++l) {
        // As in the bra recursion each degree costs one order, so only order 0 remains at degree
        // lf.
        for (i64 m = 0; m <= lf - l; ++m) {
            // Values below e0 are not computed and may be left over from an earlier quartet;
            // nothing may read them.
            const i64 e0 = range[z(m)];
            for (i64 n = ncum_dpt(l - 1) + 1; n <= ncum_dpt(l); ++n) {
                const auto u = z(n - 1);
                const i64 d = it.idirec[u] - 1, p = it.iparnt[u];
                const double np = it.xyzexp[z(p - 1)][z(d)];
                const double qcd = qc[d], wqd = wq[d];
                // The pointers are moved back by one so that e, which counts from 1, indexes them
                // directly.
                double* dst = kv.at(n, l, m) - 1;
                const double* a0 = kv.at(p, l - 1, m) - 1;
                const double* a1 = kv.at(p, l - 1, m + 1) - 1;
                if (np > 0.0) {
                    const double* b0 = kv.at(it.lowidx[z(p - 1)][z(d)], l - 2, m) - 1;
                    const double* b1 = kv.at(it.lowidx[z(p - 1)][z(d)], l - 2, m + 1) - 1;
                    const double h = np * r2e;
                    for (i64 e = e0; e <= elast; ++e)
                        dst[e] = qcd * a0[e] + wqd * a1[e] + h * (b0[e] + mre * b1[e]);
                } else {
                    for (i64 e = e0; e <= elast; ++e)
                        dst[e] = qcd * a0[e] + wqd * a1[e];
                }
                // electron coupling: only the e with a positive power in direction d
                for (i64 e = std::max<i64>(e0, 2); e <= elast; ++e) {
                    const double ne = it.xyzexp[z(e - 1)][z(d)];
                    if (ne > 0.0) dst[e] += ne * r2s * a1[it.lowidx[z(e - 1)][z(d)]];
                }
            }
        }
    }
}

// Adds w times the order 0 values of one primitive quartet to acc, with f fastest and ldacc words
// from one e to the next. The caller must clear acc before the first quartet, and thrdlih must
// have run with the same le and lf when f goes beyond degree 0.
void thrdlh(double w, double* acc, i64 ldacc, i64 elow, i64 nlev, i64 lc, i64 ld, i64 le, i64 lf,
            const dpt_tables& tab, const double* scratch) {
    const ket_view kv(tab, const_cast<double*>(scratch), le, lf);
    const i64 e0 = ncum_dpt(elow - 1) + 1, e1 = ncum_dpt(elow + nlev), f0 = ncum_dpt(lc - 1) + 1;
    for (i64 l = lc; l <= lc + ld; ++l)
        for (i64 f = ncum_dpt(l - 1) + 1; f <= ncum_dpt(l); ++f) {
            const double* v = kv.at(f, l, 0) - 1;
            // The offset takes out the first e and f, so the loop can use the cumulative e as it
            // stands.
            double* a = acc + (f - f0) - e0 * ldacc;
            for (i64 e = e0; e <= e1; ++e)
                a[e * ldacc] += w * v[e];
        }
}

// Lists the primitive pairs whose Gaussian product exponent mu stays within thr. Only the first
// out.n entries are valid; the arrays are sized for all pairs and can hold old values behind them.
void dpt_pair_list(const shell& a, const shell& b, double thr, dpt_pairs& out) {
    const i64 cap = i64(a.nprim() * b.nprim());
    for (auto* v : {&out.zeta, &out.mu, &out.px, &out.py, &out.pz, &out.kab, &out.rzeta, &out.ratio})
        v->resize(z(std::max<i64>(cap, 1)));
    out.mbab.resize(z(3 * std::max<i64>(cap, 1)));
    const double ab[3] = {a.O[0] - b.O[0], a.O[1] - b.O[1], a.O[2] - b.O[2]};
    const double ab2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    out.n = 0;
    // mumin keeps this large start value when no pair survives, and callers use it to skip whole
    // ket pairs.
    out.mumin = 10000.0;
    for (std::size_t p = 0; p < a.nprim(); ++p) {
        const double al = a.alpha[p];
        for (std::size_t q = 0; q < b.nprim(); ++q) {
            const double be = b.alpha[q], zeta = al + be, rz = 1.0 / zeta, mu = al * be * rz * ab2;
            if (mu > thr) continue;
            const auto k = z(out.n++);
            const double t = (al - be) * rz;
            out.zeta[k] = zeta;
            out.rzeta[k] = rz;
            out.mu[k] = mu;
            // This is (al A + be B)/zeta written around the midpoint; for coinciding centres the
            // second term is zero.
            out.px[k] = 0.5 * (a.O[0] + b.O[0]) + 0.5 * t * ab[0];
            out.py[k] = 0.5 * (a.O[1] + b.O[1]) + 0.5 * t * ab[1];
            out.pz[k] = 0.5 * (a.O[2] + b.O[2]) + 0.5 * t * ab[2];
            out.kab[k] = a.contr[p] * b.contr[q] * std::exp(-mu) * rz;
            for (int x = 0; x < 3; ++x)
                out.mbab[3 * k + z(x)] = -be * ab[x];
            // Lets shifted_quartet recover al without storing it: al = 3, be = 1 gives zeta = 4
            // and ratio = -4/3, and 16/(4 + 4/3) = 3.
            out.ratio[k] = -be * zeta / al;
            out.mumin = std::min(out.mumin, mu);
        }
    }
}

namespace {

// Differentiating a Gaussian gives a raised function times twice its exponent, up to sign. The
// exponents differ per primitive, so the factor has to go in before the contraction; formpgp adds
// the signs.
double weight_of(dpt_weight w, double al, double be, double ga, double de) {
    switch (w) {
    case dpt_weight::one:
        return 1.0;
    case dpt_weight::four_ab:
        return 4.0 * al * be;
    case dpt_weight::two_a:
        return 2.0 * al;
    case dpt_weight::two_b:
        return 2.0 * be;
    case dpt_weight::four_ac:
        return 4.0 * al * ga;
    case dpt_weight::two_c:
        return 2.0 * ga;
    case dpt_weight::four_bd:
        return 4.0 * be * de;
    case dpt_weight::two_d:
        return 2.0 * de;
    }
    return 1.0;
}

// The shape of one block: degrees of a', b', c', d', its e and f ranges and the accumulator's leading
// dimension.
struct block_shape {
    // nab and ncd count the products after the transfers, ne and nf the functions before them.
    i64 ap, bp, cp, dp, ne, nab, nf, ncd, ldf;
};
block_shape shape_of(const hasra_quartet& q, const shifted_block& b) {
    block_shape s{};
    s.ap = q.la1 - 1 + b.da;
    s.bp = q.lb1 - 1 + b.db;
    s.cp = q.lc1 - 1 + b.dc;
    s.dp = q.ld1 - 1 + b.dd;
    s.ne = ncomp(s.ap, s.ap + s.bp);
    s.nab = ncart(s.ap) * ncart(s.bp);
    s.nf = ncomp(s.cp, s.cp + s.dp);
    s.ncd = ncart(s.cp) * ncart(s.dp);
    // Either side of the ket transfer can be wider: degrees 2 and 2 have 6 + 10 + 15 = 31
    // functions f but 36 products, so ldf is 36.
    s.ldf = std::max(s.nf, s.ncd);
    return s;
}

// Finds the joint limits of all blocks, so that one pass of the recursions per primitive quartet
// serves them all. elow is the smallest degree on a, below which no block reads.
void degree_ranges(const hasra_quartet& q, const shifted_block* blocks, int nb, i64& le, i64& lf, i64& elow) {
    le = lf = 0;
    elow = 1000;
    for (int k = 0; k < nb; ++k) {
        const block_shape s = shape_of(q, blocks[k]);
        le = std::max(le, s.ap + s.bp);
        lf = std::max(lf, s.cp + s.dp);
        elow = std::min(elow, s.ap);
    }
}

// The four blocks of the pgp quartet, those present for the shells' degrees.
int pgp_blocks(const hasra_quartet& q, double* const out[4], shifted_block b[4]) {
    // la1 and lb1 are degrees plus one. An s function has no lowered partner, so blocks that lower
    // it are left out.
    const bool la = q.la1 >= 2, lb = q.lb1 >= 2;
    const shifted_block all[4] = {{1, 1, 0, 0, dpt_weight::four_ab, out[0]},
                                  {1, -1, 0, 0, dpt_weight::two_a, out[1]},
                                  {-1, 1, 0, 0, dpt_weight::two_b, out[2]},
                                  {-1, -1, 0, 0, dpt_weight::one, out[3]}};
    const bool present[4] = {true, lb, la, la && lb};
    int n = 0;
    // The list is packed but each entry keeps its own output: for s on a and p on b it holds the
    // blocks for out[0] and out[1].
    for (int k = 0; k < 4; ++k)
        if (present[k]) b[n++] = all[k];
    return n;
}

} // namespace

i64 shifted_need(const hasra_quartet& q, const shifted_block* blocks, int nb) {
    i64 le = 0, lf = 0, elow = 0;
    degree_ranges(q, blocks, nb, le, lf, elow);
    // The uses of scratch follow one another, so the largest counts, not the sum. The bra transfer
    // needs a copy of its input, the ket transfer a transposed input and its output side by side.
    i64 need = ket_scratch_words(le, lf);
    for (int k = 0; k < nb; ++k) {
        const block_shape s = shape_of(q, blocks[k]);
        if (s.bp >= 1) need = std::max(need, s.ne * s.ldf);
        if (s.dp >= 1) need = std::max(need, (s.nf + s.ncd) * s.nab);
    }
    return need;
}

// Computes all blocks of one contracted quartet. Needs nb of at most 8, scratch of at least
// shifted_need words, and room in each out for max(ne, nab) * ldf words. On return a block has the
// (c, d) products fastest with ncd words per (a, b) product.
void shifted_quartet(const shifted_block* blocks, int nb, double thr, const hasra_quartet& q, dpt_tables& tab,
                     hasra_work& work, double* scratch) {
    i64 le = 0, lf = 0, elow = 0;
    degree_ranges(q, blocks, nb, le, lf, elow);
    const i64 mmax = le + lf;
    tab.size_for(le, lf);
    block_shape shp[8];
    for (int k = 0; k < nb; ++k) {
        shp[k] = shape_of(q, blocks[k]);
        // The sums add to out, and the transfers reuse it for their results, so it is cleared to
        // the larger of both sizes.
        std::fill(blocks[k].out, blocks[k].out + std::max(shp[k].ne, shp[k].nab) * shp[k].ldf, 0.0);
    }

    // the ket recursion carries at order m the e from degree elow - m on
    dpt_range range{};
    for (i64 m = 0; m <= lf; ++m)
        range[z(m)] = ncum_dpt(std::max<i64>(0, elow - m) - 1) + 1;

    const dpt_pairs& pr = *q.pairs;
    work.pa.resize(z(3 * std::max<i64>(pr.n, 1)));
    work.alpha.resize(z(std::max<i64>(pr.n, 1)));
    // These depend on the bra pair alone and are prepared before the ket loops.
    for (i64 k = 0; k < pr.n; ++k) {
        const auto u = z(k);
        work.alpha[u] = pr.zeta[u] * pr.zeta[u] / (pr.zeta[u] - pr.ratio[u]);
        for (int x = 0; x < 3; ++x)
            work.pa[3 * u + z(x)] = pr.rzeta[u] * pr.mbab[3 * u + z(x)];
    }

    for (i64 ic = 0; ic < q.c.nprim; ++ic) {
        const double gam = q.c.expo[ic];
        for (i64 jd = 0; jd < q.d.nprim; ++jd) {
            const double del = q.d.expo[jd], eta = gam + del, reta = 1.0 / eta;
            const double mucd = gam * del * reta * q.cd2;
            // If even the closest bra pair fails with this ket pair, all of them do, and the
            // exponential is saved.
            if (mucd + pr.mumin > thr) continue;
            const double ecd = q.c.coef[ic] * q.d.coef[jd] * std::exp(-mucd) * reta;
            const double tq = (gam - del) * reta;
            double qq[3], qc[3];
            for (int x = 0; x < 3; ++x) {
                qq[x] = 0.5 * (q.c.centre[z(x)] + q.d.centre[z(x)]) + 0.5 * tq * q.cd[z(x)];
                qc[x] = -del * reta * q.cd[z(x)];
            }
            for (i64 k = 0; k < pr.n; ++k) {
                const auto u = z(k);
                if (pr.mu[u] + mucd > thr) continue;
                const double zeta = pr.zeta[u], rs = 1.0 / (zeta + eta);
                const double pq[3] = {pr.px[u] - qq[0], pr.py[u] - qq[1], pr.pz[u] - qq[2]};
                // With W the centre of all four Gaussians, wp is W - P and wq is W - Q, both
                // expressed through P - Q.
                const double wp[3] = {-eta * rs * pq[0], -eta * rs * pq[1], -eta * rs * pq[2]};
                const double wq[3] = {zeta * rs * pq[0], zeta * rs * pq[1], zeta * rs * pq[2]};
                const double t = zeta * eta * rs * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
                frstlg(&work.pa[3 * u], wp, 0.5 * pr.rzeta[u], -eta * rs, le, lf, mmax, t, pr.kab[u] * ecd, rs, tab);
                // With only s functions on the ket, thrdlh reads the bra values directly.
                if (lf > 0) thrdlih(qc, wq, 0.5 * reta, -zeta * rs, 0.5 * rs, range, scratch, le, lf, tab);
                const double al = work.alpha[u], be = zeta - al;
                for (int b = 0; b < nb; ++b) {
                    const block_shape& s = shp[b];
                    thrdlh(weight_of(blocks[b].weight, al, be, gam, del), blocks[b].out, s.ldf, s.ap, s.bp, s.cp,
                           s.dp, le, lf, tab, scratch);
                }
            }
        }
    }

    // transfers: within the (a, b) side on vectors over f, then within the (c, d) side
    const double ab[3] = {q.ab[0], q.ab[1], q.ab[2]}, cd[3] = {q.cd[0], q.cd[1], q.cd[2]};
    for (int b = 0; b < nb; ++b) {
        const block_shape& s = shp[b];
        double* acc = blocks[b].out;
        if (s.bp >= 1) {
            // hrr_vectors must not work in place, so the input moves to scratch, where the ket
            // recursion's values are no longer needed. With bp = 0 the block already has its final
            // form.
            std::copy(acc, acc + s.ne * s.ldf, scratch);
            eri::hrr_vectors(scratch, s.ldf, int(s.ap), int(s.bp), ab, acc, work.s1, work.s2);
        }
        if (s.dp >= 1) {
            double* tr = scratch;
            double* out = scratch + s.nf * s.nab;
            // The transfer works on whole vectors per f, so f has to become the slow index first.
            // The second transpose makes (c, d) fastest again and packs the rows to ncd words, the
            // stride formpgp expects.
            eri::transpose_rows(acc, s.nab, s.nf, s.ldf, tr);
            eri::hrr_vectors(tr, s.nab, int(s.cp), int(s.dp), cd, out, work.s1, work.s2);
            eri::transpose_rows(out, s.ncd, s.nab, s.nab, acc);
        }
    }
}

i64 hasra_need(i64 la1, i64 lb1, i64 lc1, i64 ld1) {
    hasra_quartet q;
    q.la1 = la1;
    q.lb1 = lb1;
    q.lc1 = lc1;
    q.ld1 = ld1;
    // Only degrees enter the sizes, so null outputs and an otherwise unset quartet are enough
    // here.
    double* const none[4] = {nullptr, nullptr, nullptr, nullptr};
    shifted_block b[4];
    const int n = pgp_blocks(q, none, b);
    return shifted_need(q, b, n);
}

void hasra(double* const blocks[4], double thr, const hasra_quartet& q, dpt_tables& tab, hasra_work& work,
           double* scratch, i64 lscr) {
    // Checked before anything is written; the blocks' own lengths are the caller's responsibility.
    if (lscr < hasra_need(q.la1, q.lb1, q.lc1, q.ld1)) quit("insufficient scratch memory in <hasra>");
    shifted_block b[4];
    const int n = pgp_blocks(q, blocks, b);
    shifted_quartet(b, n, thr, q, tab, work, scratch);
}

// Estimates scratch as the largest of three needs: the ket recursion, the transfer on a and b, and
// that on c and d. The arguments are degrees plus one, and T(m + 3) is ncum_dpt(m).
void hasrastat(i64& length, i64 a, i64 b, i64 c, i64 d) {
    const auto T = [](i64 m) { return ncum_dpt(m - 3); };
    const i64 ab1 = T(c + 3), ab0 = T(c + 2);
    const i64 x1 = std::max((c + 2) * (c + 3) / 2 * (d * (d + 1) / 2) + ab1, T(c + d + 3));
    const i64 x0 = std::max(d * (d + 1) / 2 * ((c + 1) * (c + 2) / 2) + ab0, T(c + d + 2));
    i64 s = c + d >= 5 ? (T(c + d + 3) - 10) * T(a + b + 3) * (c + d - 1) : 0;
    if (a + b > 5 || a <= b) {
        const i64 t = T(std::max<i64>(a - 2, 0) + 2);
        i64 e = 0;
        if (b == 0) {
            e = T(a + 3) - t + 2;
        } else {
            i64 v = T(a + b + 2) - t, u = T(a + b + 2) - T(a + b + 1);
            // Each step moves one degree to the second centre, with k(k+1)/2 components there. The
            // highest remaining degree drops out of v, and u passes to the next lower degree's
            // count, for example from 15 to 10.
            for (i64 k = 2; k <= b + 1; ++k) {
                e += v * (k * (k + 1) / 2);
                v -= u;
                u = u - (a + b + 2) + k;
            }
        }
        s = std::max(s, e * std::max(x0 - ab0, x1 - ab1));
    }
    if (d <= 1 || (c + d <= 5 && c > d && d <= 3)) {
        length = s;
        return;
    }
    i64 f = 0;
    if (d == 2) {
        f = T(c + 5) - ab1 + 2;
    } else {
        i64 v = T(c + d + 2) - ab1, u = T(c + d + 2) - T(c + d + 1);
        for (i64 k = 2; k <= d - 1; ++k) {
            f += v * (k * (k + 1) / 2);
            v -= u;
            u = u - (c + d) + k - 2;
        }
    }
    // Two extra degrees may sit both on b, both on a, or one on each; for a = b = 1 the products
    // are 6, 6 and 9.
    const i64 n = std::max({(b + 2) * (b + 3) / 2 * (a * (a + 1) / 2), (a + 2) * (a + 3) / 2 * (b * (b + 1) / 2),
                            (a + 1) * (a + 2) / 2 * ((b + 1) * (b + 2) / 2)});
    length = std::max(n * f, s);
}

// Sums the product of the derivatives of a and b over x, y and z. The derivative of x^n exp(-al
// x^2) is n x^(n-1) - 2 al x^(n+1), and the exponent factors are already in the blocks. Results
// are added to out, with a fastest, then b, c and d.
void formpgp(const double* b4, const double* b3, const double* b2, const double* b1, i64 la1, i64 lb1, i64 nc,
             i64 nd, double* out) {
    const index_tables& it = global_index_tables();
    const i64 la = la1 - 1, lb = lb1 - 1, na = ncart(la), nb = ncart(lb);
    const i64 nbu = ncart(lb + 1), nbd = ncart(lb - 1);
    const i64 ia0 = ncum_dpt(la - 1), ib0 = ncum_dpt(lb - 1);
    // lowidx is cumulative from 1, so the components below the lowered degree and one more are
    // subtracted; uprel is used as it stands.
    const i64 lowa = ncum_dpt(la - 2), lowb = ncum_dpt(lb - 2);
    const i64 ncd = nc * nd;
    // block element (a', b', c, d) with the (c, d) pair index r
    const auto at = [ncd](const double* x, i64 nbp, i64 ap, i64 bp, i64 r) { return x[r + ncd * (bp + nbp * ap)]; };
    i64 o = 0;
    for (i64 id = 0; id < nd; ++id)
        for (i64 ic = 0; ic < nc; ++ic) {
            const i64 r = id + nd * ic;
            for (i64 ib = 0; ib < nb; ++ib) {
                const auto& eb = it.xyzexp[z(ib0 + ib)];
                const auto& ub = it.uprel[z(ib0 + ib)];
                const auto& db = it.lowidx[z(ib0 + ib)];
                for (i64 ia = 0; ia < na; ++ia, ++o) {
                    const auto& ea = it.xyzexp[z(ia0 + ia)];
                    const auto& ua = it.uprel[z(ia0 + ia)];
                    const auto& da = it.lowidx[z(ia0 + ia)];
                    double v = 0.0;
                    // For a = x^2 and b = x the x term is b1(x^3, x^2) - 2 b3(x, x^2) - b2(x^3, 1)
                    // + 2 b4(x, 1), while y and z give only their b1 term.
                    for (int x = 0; x < 3; ++x) {
                        const double px = ea[z(x)], qx = eb[z(x)];
                        v += at(b1, nbu, ua[z(x)], ub[z(x)], r);
                        // The power tests also guard the pointers: b2, b3 and b4 may be null when
                        // the shell concerned is an s shell.
                        if (px > 0.0) v -= px * at(b3, nbu, da[z(x)] - lowa - 1, ub[z(x)], r);
                        if (qx > 0.0) v -= qx * at(b2, nbd, ua[z(x)], db[z(x)] - lowb - 1, r);
                        if (px > 0.0 && qx > 0.0)
                            v += px * qx * at(b4, nbd, da[z(x)] - lowa - 1, db[z(x)] - lowb - 1, r);
                    }
                    out[o] += v;
                }
            }
        }
}

// Gives one length lb for each of the four blocks and ls for scratch, for shells up to degree r -
// 1. For r = 1, first is 1 * 10 and second is 4 * 3, so lb is 12.
void shellsdpt_sizes(i64 r, i64& lb, i64& ls) {
    const i64 lmax = r - 1, S = ncart(lmax);
    const i64 Y = ncum_dpt(lmax - 1), B = ncum_dpt(lmax), E0 = ncum_dpt(2 * lmax), E1 = ncum_dpt(2 * lmax + 1),
              E2 = ncum_dpt(2 * lmax + 2);
    const i64 t1 = S + r + 1, p1 = S * t1, p2 = S * (r + t1 + 2);
    const i64 first = std::max(S * S, E0 - Y) * std::max(std::max(p2, E2 - Y), std::max(t1 * t1, E2 - B));
    const i64 second = std::max(p1, E1 - Y) * (std::max(E1, B + p1) - B);
    lb = std::max(first, second);
    i64 h = 0;
    hasrastat(h, r, r, r, r);
    ls = std::max(lb, h);
}

shellsdpt_work::shellsdpt_work(const basis_view& basis) {
    const i64 r = std::max(basis.max_l, 0) + 1;
    const index_tables& it = global_index_tables();
    // Raising both bra functions of the highest degree reaches 2 max_l + 2 = 2r, so the index
    // tables must go that far.
    if (it.lqq < 2 * r) indgen(2 * r);
    shellsdpt_sizes(r, lb, ls);
    for (auto& b : blocks)
        b.assign(z(lb), 0.0);
    scratch.assign(z(ls), 0.0);
    inter.assign(z(std::max<i64>(ncart(r - 1) * ncart(r - 1) * ncart(r - 1) * ncart(r - 1), 1)), 0.0);
    tab.size_for(2 * r, 2 * r - 2);
}

namespace {

// One orientation: hasra for (a b | c d) with the (a b) list, formpgp into work.inter (a fastest).
void one_orientation(const shell& a, const shell& b, const shell& c, const shell& d, const dpt_pairs& pairs,
                     double thr, shellsdpt_work& w) {
    hasra_quartet q;
    q.la1 = a.l + 1;
    q.lb1 = b.l + 1;
    q.lc1 = c.l + 1;
    q.ld1 = d.l + 1;
    for (int x = 0; x < 3; ++x) {
        q.ab[z(x)] = a.O[z(x)] - b.O[z(x)];
        q.cd[z(x)] = c.O[z(x)] - d.O[z(x)];
    }
    q.cd2 = q.cd[0] * q.cd[0] + q.cd[1] * q.cd[1] + q.cd[2] * q.cd[2];
    q.c = {c.alpha.data(), c.contr.data(), i64(c.nprim()), c.O};
    q.d = {d.alpha.data(), d.contr.data(), i64(d.nprim()), d.O};
    q.pairs = &pairs;
    double* const blk[4] = {w.blocks[0].data(), w.blocks[1].data(), w.blocks[2].data(), w.blocks[3].data()};
    hasra(blk, thr, q, w.tab, w.hw, w.scratch.data(), w.ls);
    const i64 n = ncart(a.l) * ncart(b.l) * ncart(c.l) * ncart(d.l);
    // formpgp adds to its output, so what the previous orientation left must go.
    std::fill(w.inter.begin(), w.inter.begin() + n, 0.0);
    formpgp(a.l >= 1 && b.l >= 1 ? blk[3] : nullptr, a.l >= 1 ? blk[2] : nullptr, b.l >= 1 ? blk[1] : nullptr,
            blk[0], a.l + 1, b.l + 1, ncart(c.l), ncart(d.l), w.inter.data());
}

} // namespace

void shellsdpt(double* batch, i64 n, i64 i, i64 j, i64 k, i64 l, double thr, const basis_view& basis, double w,
               shellsdpt_work& work) {
    const shell &si = basis[i], &sj = basis[j], &sk = basis[k], &sl = basis[l];
    const i64 ni = ncart(si.l), nj = ncart(sj.l), nk = ncart(sk.l), nl = ncart(sl.l);
    dpt_pair_list(si, sj, thr, work.ij);
    dpt_pair_list(sk, sl, thr, work.kl);
    one_orientation(si, sj, sk, sl, work.ij, thr, work);
    const double* v = work.inter.data();
    // Stores i slowest and l fastest. This copy has to come before the second orientation, which
    // overwrites work.inter, and it assigns, so batch needs no clearing.
    for (i64 c = 0; c < nl; ++c)
        for (i64 b = 0; b < nk; ++b)
            for (i64 a = 0; a < nj; ++a)
                for (i64 p = 0; p < ni; ++p)
                    batch[c + nl * (b + nk * (a + nj * p))] = v[p + ni * (a + nj * (b + nk * c))];
    // The pairs change places, so the gradients now act on k and l. The result has k fastest, then
    // l, i and j, and is added at the matching places.
    one_orientation(sk, sl, si, sj, work.kl, thr, work);
    for (i64 c = 0; c < nj; ++c)
        for (i64 b = 0; b < ni; ++b)
            for (i64 a = 0; a < nl; ++a)
                for (i64 p = 0; p < nk; ++p)
                    batch[a + nl * (p + nk * (c + nj * b))] += v[p + nk * (a + nl * (b + ni * c))];
    // w scales the sum of both orientations over n words, so n should equal ni * nj * nk * nl.
    for (i64 x = 0; x < n; ++x)
        batch[x] *= w;
}

} // namespace qx
