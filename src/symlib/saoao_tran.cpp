/*
 * Turns a sparse transformation stored by symmetry-adapted function into one stored by basis
 * function, and uses the latter to fold integrals into packed triangles. getaosao runs the same
 * walk over the SAO rows twice, first to count and then to fill, so both passes must meet the same
 * entries. saoijsh reads the finished record through its offsets, counts and parallel entry
 * arrays. Rows, function indices and irreps count from 1, while stored offsets count from 0.
 */
#include "symlib/saoao_tran.hpp"

#include "utilib/quit.hpp"

#include <algorithm>
#include <string>

namespace qx {

using i64 = std::int64_t;

namespace saoao_tran {

// The old contents are dropped first, so irrtab and irrcnt must not point into tran itself.
// Negative sizes give empty arrays. A null irrep table leaves zeros; a given one must hold nirr
// values.
void allocate_saoaotran(i64 ntot, i64 nrow, saoaotran& tran, bool zerobased, std::optional<i64> nirr,
                        const i64* irrtab, const i64* irrcnt) {
    deallocate_saoaotran(tran);
    tran.ntot = ntot;
    tran.nrow = nrow;
    tran.zerobased = zerobased;
    const std::size_t rows = static_cast<std::size_t>(std::max<i64>(nrow, 0));
    const std::size_t ents = static_cast<std::size_t>(std::max<i64>(ntot, 0));
    // The zero-based form has one more count, so that nent(0) exists: with 5 rows nent(5) is
    // element 5 of 6, otherwise element 4 of 5. ioff has no such extra element and is indexed by
    // row - 1 in both forms.
    tran.nent_.assign(rows + (zerobased ? 1 : 0), 0);
    tran.ioff.assign(rows, 0);
    tran.ient.assign(ents, 0);
    tran.ipart.assign(ents, 0);
    tran.iirr.assign(ents, 0);
    tran.coef.assign(ents, 0.0);
    if (nirr) {
        tran.nirr = *nirr;
        const std::size_t n = static_cast<std::size_t>(std::max<i64>(*nirr, 0));
        tran.irrtab.assign(n, 0);
        tran.irrcnt.assign(n, 0);
        if (irrtab) std::copy(irrtab, irrtab + n, tran.irrtab.begin());
        if (irrcnt) std::copy(irrcnt, irrcnt + n, tran.irrcnt.begin());
    }
    tran.allocated = true;
}

// A running sum over the counts, which must be set before the call: counts 2, 0, 3 give offsets 0,
// 2, 2 and ntot = 5. The entry arrays are not resized here.
void saoaotran_offsets(saoaotran& tran) {
    i64 s = 0;
    for (i64 i = 1; i <= tran.nrow; ++i) {
        tran.ioff[static_cast<std::size_t>(i - 1)] = s;
        s += tran.nent(i);
    }
    tran.ntot = s;
}

void deallocate_saoaotran(saoaotran& tran) {
    tran.irrtab.clear();
    tran.irrcnt.clear();
    tran.nent_.clear();
    tran.ioff.clear();
    tran.ient.clear();
    tran.ipart.clear();
    tran.iirr.clear();
    tran.coef.clear();
    tran.irrtab.shrink_to_fit();
    tran.irrcnt.shrink_to_fit();
    tran.allocated = false;
}

// Counts stored elements, not bytes; an integer and a double weigh the same.
i64 sizeof_saoaotran(const saoaotran& t) {
    return 2 + static_cast<i64>(t.irrtab.size() + t.irrcnt.size() + t.nent_.size() + t.ioff.size() +
                                t.ient.size() + t.ipart.size() + t.iirr.size() + t.coef.size());
}

} // namespace saoao_tran

void getaosao(saoaotran& aotran, const saoaotran& saotran, std::span<const bool> select, i64 iopte,
              const i64* nsao, i64 nbf, i64 lbound, const point_group& group) {
    (void)lbound; // the tables are sized by counting, not by an angular-momentum bound
    const std::vector<i64>* dimtab = nullptr;
    switch (iopte) {
    case 0:
        dimtab = &group.irdim;
        break;
    case 1:
        dimtab = &group.ircdim;
        break;
    case 2:
        dimtab = &group.irdeg;
        break;
    default:
        quit("Illegal iopte in getaosao");
    }
    const i64 nsym = group.nsym;
    if (static_cast<i64>(dimtab->size()) < nsym || static_cast<i64>(select.size()) < nsym)
        quit("getaosao: irrep tables shorter than the number of irreps");
    if (nbf < 0) quit("getaosao: negative number of basis functions");
    // Walks the SAO rows in order; visit(a, m, tag, irrep, c) for every entry.
    auto walk = [&](auto&& visit) {
        // r is the number of SAO rows before the current partner. A deselected irrep still owns n
        // * d rows in saotran, so they are stepped over; otherwise the later irreps would read the
        // wrong rows.
        i64 r = 0;
        for (i64 g = 1; g <= nsym; ++g) {
            const i64 n = nsao[g - 1], d = (*dimtab)[static_cast<std::size_t>(g - 1)];
            if (!select[static_cast<std::size_t>(g - 1)]) {
                r += n * d;
                continue;
            }
            for (i64 l = 1; l <= d; ++l) {
                // With iepair set, both partners of a two-dimensional irrep get tag 1 and form one
                // block of 2n functions: for n = 4, row 3 of the second partner becomes index 3 +
                // 4 = 7. In the other cases t equals l and the index stays m.
                const i64 t = (group.iepair != 0 && d == 2) ? 1 : l;
                for (i64 m = 1; m <= n; ++m) {
                    const i64 row = r + m;
                    if (row < 1 || row > saotran.nrow)
                        quit("getaosao: SAO rows exceed the transformation record");
                    const i64 first = saotran.ioff[static_cast<std::size_t>(row - 1)];
                    const i64 cnt = saotran.nent(row);
                    if (first < 0 || cnt < 0 || first + cnt > static_cast<i64>(saotran.ient.size()))
                        quit("getaosao: entry run of a SAO row outside the transformation record");
                    for (i64 e = first; e < first + cnt; ++e) {
                        const i64 a = saotran.ient[static_cast<std::size_t>(e)];
                        // Checked before visit, because both visitors use a as an array index.
                        if (a < 1 || a > nbf) quit("getaosao: function index of a SAO entry out of range");
                        visit(a, t == l ? m : m + n, t, g, saotran.coef[static_cast<std::size_t>(e)]);
                    }
                }
                r += n;
            }
        }
    };
    // First pass: count the entries of every AO, so the tables hold exactly what is needed.
    std::vector<i64> count(static_cast<std::size_t>(nbf) + 1, 0);
    walk([&](i64 a, i64, i64, i64, double) { ++count[static_cast<std::size_t>(a)]; });
    i64 total = 0;
    for (i64 a = 1; a <= nbf; ++a)
        total += count[static_cast<std::size_t>(a)];
    // A deselected irrep gets count 0 but keeps its place, so irrep numbers remain valid indices
    // into the tables.
    std::vector<i64> cnt(static_cast<std::size_t>(nsym), 0);
    for (i64 g = 1; g <= nsym; ++g)
        cnt[static_cast<std::size_t>(g - 1)] = select[static_cast<std::size_t>(g - 1)] ? nsao[g - 1] : 0;
    // This clears aotran before the second walk reads saotran, so the two must be different
    // records.
    saoao_tran::allocate_saoaotran(total, nbf, aotran, true, nsym, dimtab->data(), cnt.data());
    i64 s = 0;
    for (i64 a = 1; a <= nbf; ++a) {
        aotran.ioff[static_cast<std::size_t>(a - 1)] = s;
        aotran.nent(a) = count[static_cast<std::size_t>(a)];
        s += count[static_cast<std::size_t>(a)];
    }
    // Second pass: fill in stored order.
    std::vector<i64> fill(static_cast<std::size_t>(nbf) + 1, 0);
    // f is the number of entries already placed for function a. With offset 10 and two entries
    // placed, the next one goes to position 12, so each function keeps its entries in SAO row
    // order.
    walk([&](i64 a, i64 m, i64 t, i64 g, double c) {
        i64& f = fill[static_cast<std::size_t>(a)];
        const std::size_t pos = static_cast<std::size_t>(aotran.ioff[static_cast<std::size_t>(a - 1)] + f);
        ++f;
        aotran.ient[pos] = m;
        aotran.ipart[pos] = t;
        aotran.iirr[pos] = g;
        aotran.coef[pos] = c;
    });
}

// Each nonzero integral v(i, k) is spread over the pairs of entries of rows i and k that share
// irrep and partner tag. The block is read in sequence, k fastest; with triangle the inner range
// ends at i and klast is not used.
void saoijsh(double* sao, const i64* irroff, const double* block, const saoaotran& aotran, i64 divide,
             double transfac, i64 ifirst, i64 ilast, i64 kfirst, i64 klast, bool triangle, double scale,
             i64 nirrlim, const i64* divisor) {
    if (ilast < ifirst) return;
    if (ifirst < 1 || kfirst < 1 || ilast > aotran.nrow || (!triangle && klast > aotran.nrow))
        quit("saoijsh: basis function range outside the AO transformation");
    i64 j = 0;
    for (i64 i = ifirst; i <= ilast; ++i) {
        const i64 kend = triangle ? i : klast;
        const i64 i0 = aotran.ioff[static_cast<std::size_t>(i - 1)], ni = aotran.nent(i);
        for (i64 k = kfirst; k <= kend; ++k) {
            const double v = block[j++];
            // j has already moved on, so skipping a zero keeps the block in step.
            if (v == 0.0) continue;
            const i64 k0 = aotran.ioff[static_cast<std::size_t>(k - 1)], nk = aotran.nent(k);
            const bool diag = triangle && i == k;
            for (i64 l = i0; l < i0 + ni; ++l) {
                const i64 S = aotran.ient[static_cast<std::size_t>(l)],
                          t = aotran.ipart[static_cast<std::size_t>(l)],
                          g = aotran.iirr[static_cast<std::size_t>(l)];
                const i64 base = g <= nirrlim ? irroff[g - 1] : 0;
                // divisor is read just when divide is at least 1 and may be null otherwise.
                const double w = divide >= 1 ? scale / static_cast<double>(divisor[g - 1]) : scale;
                const double x = aotran.coef[static_cast<std::size_t>(l)] * v * w;
                // On the diagonal i == k both rows are the same list, so m stops at l and each
                // pair of entries is taken once.
                const i64 last = diag ? l : k0 + nk - 1;
                for (i64 m = k0; m <= last; ++m) {
                    if (aotran.iirr[static_cast<std::size_t>(m)] != g ||
                        aotran.ipart[static_cast<std::size_t>(m)] != t)
                        continue;
                    const i64 Sp = aotran.ient[static_cast<std::size_t>(m)];
                    const double cm = aotran.coef[static_cast<std::size_t>(m)];
                    // Packed lower triangle: S = 4, Sp = 2 gives 4 * 3 / 2 + 2 - 1 = 7. A pair
                    // above the diagonal is swapped and takes transfac. For S == Sp an
                    // off-diagonal integral counts twice, since (k, i) is not visited separately.
                    if (Sp < S)
                        sao[base + S * (S - 1) / 2 + Sp - 1] += cm * x;
                    else if (Sp > S)
                        sao[base + Sp * (Sp - 1) / 2 + S - 1] += cm * x * transfac;
                    else
                        sao[base + S * (S + 1) / 2 - 1] += cm * x * (diag ? 1.0 : 2.0);
                }
            }
        }
    }
}

} // namespace qx
