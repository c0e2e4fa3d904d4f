/*
 * Builds the list of shell pairs that the integral loops walk: pairs that pass a distance bound,
 * reduced by symmetry to representatives and cut into batches by estimated cost. bndone first
 * gathers pairs and batch starts in temporary vectors, because the list sizes are known only after
 * screening; it then allocates the result to the exact size and copies them over. Shell, pair and
 * batch numbers in the result count from 1 while the vectors count from 0, hence the shifts by
 * one. Symmetry tables that are too short or numbered the wrong way stop the run before they are
 * read.
 */
#include "intlib/shellpairs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "utilib/quit.hpp"

namespace qx {

namespace type_shellpairs_ops {

// Sets the capacities and zeroes the arrays; the counters nineqv and nprs are left to the caller,
// and bndone resets them right after the call. Negative sizes count as zero, and ipfirst gets one
// entry more than there are batches, for the closing bound.
void allocate_shellpairs(std::int64_t mxineqv, std::int64_t mxprs, type_shellpairs& sp) {
    sp.mxineqv = mxineqv;
    sp.mxprs = mxprs;
    sp.ipfirst.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, mxineqv + 1)), 0);
    sp.ishineq.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, mxineqv)), 0);
    sp.jshpr.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, mxprs)), 0);
    sp.mulpr.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, mxprs)), 0);
}

// clear alone keeps the capacity, so shrink_to_fit follows as the request to give the memory back.
void deallocate_shellpairs(type_shellpairs& sp) {
    sp.ipfirst.clear();
    sp.ishineq.clear();
    sp.jshpr.clear();
    sp.mulpr.clear();
    sp.ipfirst.shrink_to_fit();
    sp.ishineq.shrink_to_fit();
    sp.jshpr.shrink_to_fit();
    sp.mulpr.shrink_to_fit();
    sp.mxineqv = 0;
    sp.mxprs = 0;
}

} // namespace type_shellpairs_ops

namespace {

struct pair_entry {
    std::int64_t i, j, mul;
};

// Index of an unordered pair in the lower triangle, counted from 1: (3,2) and (2,3) both give
// 3*2/2 + 2 = 5. bndone relies on this when it compares a pair with its images, where the two
// shells may come out exchanged.
inline std::int64_t tri_index(std::int64_t a, std::int64_t b) {
    const std::int64_t hi = std::max(a, b), lo = std::min(a, b);
    return hi * (hi - 1) / 2 + lo;
}

} // namespace

void bndone(const basis_view& basis, double thrmu, const shellpair_symmetry& sympr,
            std::span<const double> xyzat, bool lorbit, bool lfull, bool lecp,
            const shellpair_ecp_view* ecppar, tripat_fn tripat, void* tripat_ctx, type_shellpairs& sp) {
    const std::int64_t nshell = basis.nshell(), natoms = basis.natoms;
    const bool sym = sympr.nopgrp >= 2;
    if (sym) {
        // Pairs are numbered i*nshell + j when lfull is set and by triangle otherwise; iprrep must
        // have been filled with the same numbering, which itrig declares.
        if (lfull && sympr.itrig != 0) quit("lfull=.true. requires itrig=0 in bndone");
        if (!lfull && sympr.itrig != 1) quit("lfull=.false. requires itrig=1 in bndone");
    }
    const auto ns = static_cast<std::size_t>(nshell);
    if (xyzat.size() < static_cast<std::size_t>(3 * natoms)) quit("bndone: coordinate table too short");
    if (lecp && ecppar == nullptr) quit("bndone: ECP screening without ECP parameters");
    const std::int64_t nopimg = sympr.nopimg;
    if (sym && (sympr.ishimg.size() < static_cast<std::size_t>(nopimg * nshell) || sympr.ishrep.size() < ns))
        quit("bndone: symmetric shell-pair table too short");
    auto img = [&](std::int64_t g, std::int64_t s) {
        return sympr.ishimg[static_cast<std::size_t>((s - 1) * nopimg + g - 1)];
    };
    auto atom_xyz = [&](std::int64_t at, int d) { return xyzat[static_cast<std::size_t>(3 * (at - 1) + d)]; };
    for (std::size_t s = 0; s < ns; ++s)
        if (basis.shell2atom[s] < 1 || basis.shell2atom[s] > natoms)
            quit("bndone: shell on an atom outside the structure");

    const std::int64_t F = 1, L = nshell;
    std::vector<pair_entry> pairs;
    pairs.reserve(static_cast<std::size_t>(lfull ? nshell * (L - F + 1) : L * (L + 1) / 2 - F * (F - 1) / 2));
    std::vector<std::int64_t> batch_start;               // first pair (0-based) of each batch
    std::vector<std::int64_t> shell_first_batch(ns + 1); // 0-based batch index of each shell's first batch

    // ECP atom representatives, recomputed when the pair of centres changes
    const bool use_rep = lecp && sym && ecppar->iatecp.size() >= 2 && natoms >= 4 && tripat != nullptr;
    std::vector<std::int64_t> rep;
    std::int64_t rep_a = -1, rep_b = -1;

    auto dist2 = [&](std::int64_t ia, std::int64_t ib) {
        double r2 = 0.0;
        for (int d = 0; d < 3; ++d) {
            const double x = atom_xyz(ia, d) - atom_xyz(ib, d);
            r2 += x * x;
        }
        return r2;
    };

    // returns the number of criteria met (0: dropped)
    auto screen = [&](std::int64_t i, std::int64_t j) -> std::int64_t {
        const std::int64_t ia = basis.shell2atom[static_cast<std::size_t>(i - 1)],
                           ib = basis.shell2atom[static_cast<std::size_t>(j - 1)];
        const double al = basis.min_alpha[static_cast<std::size_t>(i - 1)],
                     be = basis.min_alpha[static_cast<std::size_t>(j - 1)];
        // mu comes from the most diffuse primitives, so exp(-mu R^2) bounds the decay of the
        // tighter ones too. Exponents 0.2 and 0.3 give mu = 0.06/0.5 = 0.12, and R^2 = 100 gives
        // arg = 12.
        const double mu = al * be / (al + be);
        const double arg = mu * dist2(ia, ib);
        if (!lecp) return (ia == ib || arg <= thrmu) ? 1 : 0;
        if (use_rep && (ia != rep_a || ib != rep_b)) {
            rep.assign(static_cast<std::size_t>(natoms), 0);
            tripat(ia, ib, rep, tripat_ctx);
            rep_a = ia;
            rep_b = ib;
        }
        std::int64_t hits = 0;
        for (std::size_t k = 0; k < ecppar->iatecp.size(); ++k) {
            const std::int64_t c = ecppar->iatecp[k];
            // One atom of a symmetry orbit stands for the others, so an entry on another member
            // would repeat the same test.
            if (use_rep && rep[static_cast<std::size_t>(c - 1)] != c) continue;
            if (arg <= thrmu && !ecppar->first_range_empty[k]) ++hits;
            if (ecppar->idistc[k] != 0) {
                // By the triangle inequality d is at most |A - B|, so this test can pass where the
                // one above fails: A and B 10 apart but both 6 away from C give d = 0 and a hit.
                const double d = std::sqrt(dist2(c, ia)) - std::sqrt(dist2(c, ib));
                if (mu * d * d <= thrmu) ++hits;
            }
        }
        return hits;
    };

    std::vector<std::int64_t> cand;
    std::vector<pair_entry> chunk;
    for (std::int64_t i = F; i <= L; ++i) {
        // Noted before the skip below, so that a shell without batches gets an empty range and the
        // copy loop passes over it.
        shell_first_batch[static_cast<std::size_t>(i - 1)] = static_cast<std::int64_t>(batch_start.size());
        double cost = 0.0;
        bool new_batch = true;
        if (sym && i < sympr.ishrep[static_cast<std::size_t>(i - 1)]) continue;
        const std::int64_t last = lfull ? nshell : i;
        for (std::int64_t o = 1; o <= last; ++o) {
            cand.assign(1, o);
            if (lorbit && sym) {
                bool skip = false;
                for (std::int64_t g = 2; g <= nopimg && !skip; ++g) {
                    const std::int64_t r = img(g, o);
                    if (!(r <= i || lfull)) continue;
                    // A larger image in range means that the orbit is taken up when o gets there,
                    // so it is collected once. For an orbit 2, 5, 7 with i = 6 in the triangular
                    // case, o = 2 is skipped and o = 5 gives cand = {5, 2}; 7 lies beyond i.
                    if (r > o) {
                        skip = true;
                    } else if (std::find(cand.begin(), cand.end(), r) == cand.end()) {
                        cand.push_back(r);
                    }
                }
                if (skip) continue;
            }
            chunk.clear();
            std::int64_t hits = 0;
            for (std::int64_t r : cand) {
                std::int64_t mul = nopimg;
                if (sym) {
                    const std::int64_t u = lfull ? i * nshell + r : tri_index(i, r);
                    // The table is addressed by u itself, not u - 1, so it must hold more than u
                    // elements.
                    if (sympr.iprrep.size() <= static_cast<std::size_t>(u))
                        quit("bndone: pair table too short");
                    if (u < sympr.iprrep[static_cast<std::size_t>(u)]) continue;
                    mul = 1;
                    // Operation 1 is counted beforehand as the identity. In the triangular
                    // numbering an operation that swaps the two shells counts as well: if it maps
                    // (2,1) to (1,2), both have index 2 and mul becomes 2.
                    for (std::int64_t g = 2; g <= nopimg; ++g) {
                        const std::int64_t gi = img(g, i), gr = img(g, r);
                        const std::int64_t v = lfull ? gi * nshell + gr : tri_index(gi, gr);
                        if (v == u) ++mul;
                    }
                }
                const std::int64_t h = screen(i, r);
                if (h > 0) {
                    chunk.push_back({i, r, mul});
                    hits += h;
                }
            }
            if (chunk.empty()) continue;
            const std::int64_t rl = cand.back();
            // Images of one shell agree in size and primitive count, so the last candidate serves
            // for the whole group. An s-s pair of single primitives with one hit costs 2*2 = 4, so
            // a batch of such pairs closes after 26 of them, at 104.
            cost += static_cast<double>(hits) *
                    static_cast<double>(std::max<std::int64_t>(2, basis[i].cartesian_size())) *
                    static_cast<double>(std::max<std::int64_t>(2, basis[rl].cartesian_size())) *
                    static_cast<double>(basis[i].nprim()) * static_cast<double>(basis[rl].nprim());
            // A batch is opened when there is a chunk to put in it, so none is empty, and a chunk
            // goes in whole.
            if (new_batch) {
                batch_start.push_back(static_cast<std::int64_t>(pairs.size()));
                new_batch = false;
            }
            pairs.insert(pairs.end(), chunk.begin(), chunk.end());
            if (cost > 100.0) {
                cost = 0.0;
                new_batch = true;
            }
        }
    }
    shell_first_batch[ns] = static_cast<std::int64_t>(batch_start.size());
    // Closing entry, so that batch b ends at batch_start[b + 1] for the last batch too.
    batch_start.push_back(static_cast<std::int64_t>(pairs.size()));

    const std::int64_t mxineqv =
        shell_first_batch[static_cast<std::size_t>(L)] - shell_first_batch[static_cast<std::size_t>(F - 1)];
    const std::int64_t mxprs = static_cast<std::int64_t>(pairs.size());
    type_shellpairs_ops::allocate_shellpairs(mxineqv, mxprs, sp);
    sp.nineqv = 0;
    sp.nprs = 0;
    for (std::int64_t s = F; s <= L; ++s) {
        for (std::int64_t b = shell_first_batch[static_cast<std::size_t>(s - 1)];
             b < shell_first_batch[static_cast<std::size_t>(s)]; ++b) {
            sp.ipfirst[static_cast<std::size_t>(sp.nineqv)] = sp.nprs + 1;
            sp.ishineq[static_cast<std::size_t>(sp.nineqv)] = s;
            ++sp.nineqv;
            for (std::int64_t p = batch_start[static_cast<std::size_t>(b)];
                 p < batch_start[static_cast<std::size_t>(b + 1)]; ++p) {
                sp.jshpr[static_cast<std::size_t>(sp.nprs)] = pairs[static_cast<std::size_t>(p)].j;
                sp.mulpr[static_cast<std::size_t>(sp.nprs)] = pairs[static_cast<std::size_t>(p)].mul;
                ++sp.nprs;
            }
        }
    }
    if (sp.nineqv != mxineqv) quit("nineqv != mxineqv");
    if (sp.nprs != mxprs) quit("nprs != mxprs");
    sp.ishfirst = F;
    sp.ishlast = L;
    // Closing bound read by loops over the last batch; with no pairs it is the sole entry and
    // equals 1.
    sp.ipfirst[static_cast<std::size_t>(sp.nineqv)] = sp.nprs + 1;
    sp.fnops = static_cast<double>(nopimg);
}

} // namespace qx
