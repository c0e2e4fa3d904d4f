/*
 * Picks out the shell pairs, centres and shell quartets that stand for their symmetry orbit, the
 * member with the largest index, and counts the operations that keep it in place. smpair fills the
 * table of pair representatives that quadsm reads. For quartets the order of calls is fixed:
 * pairsm lists the operations that keep the bra pair and splits the shells into orbits under them,
 * tripsm sorts these operations by where they send the third shell, and quadsm uses both results
 * to accept or skip the fourth. tripat handles a centre beside an atom pair on its own.
 */
#include "symlib/unique_pairs.hpp"

#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace qx {

using i64 = std::int64_t;

void require_pair_table_memory(i64 n, i64 itrig) {
    // The size is formed in double, because the integer product could overflow for the very shell
    // counts this has to refuse.
    require_memory("smpair: the table of the pairs of " + std::to_string(n) + " shells",
                   double(n) * double(n + 1) / (itrig == 1 ? 2 : 1) * sizeof(i64));
}

void smpair(type_symshell::symshell& rec) {
    const i64 n = rec.nshell, nt = rec.ntrans;
    if (rec.itrig == 0)
        rec.npair = n * (n + 1);
    else if (rec.itrig == 1)
        rec.npair = n * (n + 1) / 2;
    else
        quit("Illegal value for itrig in smpair!");
    if (static_cast<i64>(rec.iso.size()) < nt * n) quit("smpair: shell exchange table missing");
    require_pair_table_memory(n, rec.itrig);
    rec.pairrep.assign(static_cast<std::size_t>(rec.npair), 0);
    std::vector<i64> img(static_cast<std::size_t>(nt));
    // Ordered pairs start at n + 1, since i counts from 1: with n = 3, (1, 1) is 4 and (3, 3) is
    // 12, the last of the n(n + 1) slots. The first n slots stay 0.
    auto index = [&](i64 i, i64 j) { return rec.itrig == 1 ? shell_pair_index(i, j) : i * n + j; };
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= (rec.itrig == 1 ? i : n); ++j) {
            const i64 p = index(i, j);
            // A nonzero slot was written with the orbit of an earlier pair, so an orbit is walked
            // once.
            if (rec.pairrep[static_cast<std::size_t>(p - 1)] != 0) continue;
            i64 zmax = p;
            for (i64 k = 1; k <= nt; ++k) {
                img[static_cast<std::size_t>(k - 1)] = index(rec.img(k, i), rec.img(k, j));
                zmax = std::max(zmax, img[static_cast<std::size_t>(k - 1)]);
            }
            // This needs a second pass, as zmax is known only after the last image.
            for (i64 k = 1; k <= nt; ++k)
                rec.pairrep[static_cast<std::size_t>(img[static_cast<std::size_t>(k - 1)] - 1)] = zmax;
        }
}

void tripat(i64 a, i64 b, i64 nat, i64 ntrans, i64 ld, const i64* nucimage, i64* irepc, double* wcent,
            const i64* list, i64 nlist, i64 mode) {
    auto im = [&](i64 c, i64 g) { return nucimage[(g - 1) * ld + c - 1]; };
    std::vector<i64> stab;
    // Operation 1 is taken as the identity and added back as the 1 in the weight. An operation
    // that swaps two different atoms does not count, because a * nat + b depends on their order.
    for (i64 g = 2; g <= ntrans; ++g)
        if (a * nat + b == im(a, g) * nat + im(b, g)) stab.push_back(g);
    const i64 ncent = mode == 1 ? nlist : nat;
    for (i64 t = 1; t <= ncent; ++t) {
        const i64 c = mode == 1 ? list[t - 1] : t;
        i64 rep = c, fix = 0;
        for (i64 g : stab) {
            rep = std::max(rep, im(c, g));
            if (im(c, g) == c) ++fix;
        }
        irepc[c - 1] = rep;
        // The weight is the orbit size of c: with three operations in stab, one of them fixing c,
        // it is 4 / 2 = 2.
        wcent[c - 1] = static_cast<double>(1 + static_cast<i64>(stab.size())) / static_cast<double>(1 + fix);
    }
}

void pairsm(i64 i, i64 j, i64 ij, i64 ntrans, i64 ldiso, i64* korbit, i64* kpos, i64* krep, const i64* iso,
            i64* oplist, i64* pairimg, const i64* ishrep, i64& nops, i64 N) {
    auto isoat = [&](i64 g, i64 s) { return iso[(s - 1) * ldiso + g - 1]; };
    nops = 0;
    for (i64 g = 1; g <= ntrans; ++g) {
        pairimg[g - 1] = shell_pair_index(isoat(g, i), isoat(g, j));
        // ij must be the largest index of its orbit. Then >= can only mean equal, and oplist holds
        // the operations that keep the pair, the identity first.
        if (pairimg[g - 1] >= ij) oplist[nops++] = g;
    }
    std::fill(kpos, kpos + N, 0);
    for (i64 s = 1; s <= N; ++s) {
        // A shell passed over for its ishrep keeps kpos 0 and an unset krep; tripsm tests ishrep
        // first and so never reads that krep.
        if (kpos[s - 1] != 0 || ishrep[s - 1] > N) continue;
        i64 len = 1;
        korbit[0] = s;
        // The identity in oplist[0] would only give s again. Images are inserted in ascending
        // order without duplicates, so the last entry is the largest member.
        for (i64 o = 1; o < nops; ++o) {
            const i64 t = isoat(oplist[o], s);
            i64* pos = std::lower_bound(korbit, korbit + len, t);
            if (pos != korbit + len && *pos == t) continue;
            std::copy_backward(pos, korbit + len, korbit + len + 1);
            *pos = t;
            ++len;
        }
        for (i64 p = 1; p <= len; ++p) {
            const i64 m = korbit[p - 1];
            if (m > N) continue;
            krep[m - 1] = korbit[len - 1];
            kpos[m - 1] = p;
        }
    }
}

void tripsm(i64 k, i64 i, const i64* iso, const i64* ishrep, const i64* krep, const i64* kpos, i64* counters,
            const i64* oplist, i64* koptab, const i64* invop, i64 ldiso, i64 nops, i64& kstab, i64& kfirst,
            i64& status) {
    if (ishrep[k - 1] > i || krep[k - 1] > k || kpos[k - 1] < 1) {
        status = -1;
        return;
    }
    status = 0;
    const i64 m = kpos[k - 1];
    // k is the largest of its orbit, so its position m is also the orbit length. With nops = 4 and
    // m = 2, kstab is 2 and kfirst is 4: row 3 opens the last column with the identity, and quadsm
    // starts just after it.
    kstab = nops / m;
    kfirst = kstab * (m - 1) + 2;
    std::fill(counters, counters + m, 0);
    for (i64 o = 0; o < nops; ++o) {
        const i64 g = oplist[o];
        const i64 s = kpos[iso[(k - 1) * ldiso + g - 1] - 1];
        if (s < 1 || s > m || counters[s - 1] >= kstab)
            quit("tripsm: orbit of the third shell is inconsistent");
        // Column s gathers the inverses of the operations that send k to member s, so an entry
        // there brings that member back to k.
        koptab[(s - 1) * kstab + counters[s - 1]] = invop[g - 1];
        ++counters[s - 1];
    }
}

i64 quadsm(i64 k, i64 l, i64 ij, i64 kl, i64 ldiso, i64 ntrans, const i64* iso, const i64* pairrep,
           const i64* krep, const i64* kpos, const i64* koptab, const i64* pairimg, i64 nops, i64 kstab,
           i64 kfirst, i64 mode, i64& status, double& weight) {
    auto isoat = [&](i64 g, i64 s) { return iso[(s - 1) * ldiso + g - 1]; };
    i64 count = 1;
    status = 0;
    // When the whole ket orbit lies below ij, only operations that keep the bra can reproduce or
    // exceed the quartet, so koptab is enough. Mode 1 takes this path without the test.
    if (mode == 1 || ij > pairrep[kl - 1]) {
        const i64 kr = krep[l - 1];
        if (k < kr) {
            status = -1;
            weight = 0.0;
            return count;
        }
        if (k == kr && k == l) {
            count = kstab;
        } else {
            if (k == kr) {
                const i64 col = kpos[l - 1];
                for (i64 r = 0; r < kstab; ++r) {
                    // h brings l to k and k to t, so the ket becomes (k, t): larger when t > l,
                    // and the same pair with its shells swapped when t == l.
                    const i64 h = koptab[(col - 1) * kstab + r];
                    const i64 t = isoat(h, k);
                    if (t > l) {
                        status = -1;
                        weight = 0.0;
                        return count;
                    }
                    if (t == l) ++count;
                }
            }
            // These are the other operations that keep k; the identity is already in count.
            for (i64 p = kfirst; p <= nops; ++p) {
                const i64 h = koptab[p - 1];
                const i64 t = isoat(h, l);
                if (t > l) {
                    status = -1;
                    weight = 0.0;
                    return count;
                }
                if (t == l) ++count;
            }
        }
    } else {
        // Bra and ket may trade places here, so the whole group is tried and images are compared
        // by larger, then smaller pair index. kl must not exceed ij for a match.
        for (i64 g = 2; g <= ntrans; ++g) {
            const i64 t = pairimg[g - 1];
            const i64 u = shell_pair_index(isoat(g, k), isoat(g, l));
            const i64 hi = std::max(t, u), lo = std::min(t, u);
            if (hi > ij || (hi == ij && lo > kl)) {
                status = -1;
                weight = 0.0;
                return count;
            }
            if (hi == ij && lo == kl) ++count;
        }
    }
    // Times the group order this gives the number of distinct images: 4 operations and a count of
    // 2 give 4 * 0.5 = 2.
    weight = 1.0 / static_cast<double>(count);
    return count;
}

} // namespace qx
