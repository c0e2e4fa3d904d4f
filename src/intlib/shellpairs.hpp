#pragma once
// The screened shell-pair list of the integral loops and the symmetry tables it reads.
#include <cstdint>
#include <span>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// Screened shell-pair list: batches of pairs (i, j) with a common first shell i; arrays numbered from 1
// are stored here from 0 (batch b of 1..nineqv at ipfirst[b-1]).
struct type_shellpairs {
    std::int64_t ishfirst = 0, ishlast = 0;
    std::int64_t mxineqv = 0, nineqv = 0;
    std::int64_t mxprs = 0, nprs = 0;
    std::vector<std::int64_t>
        ipfirst; // mxineqv + 1 entries: first pair (1-based) of each batch, then nprs + 1
    std::vector<std::int64_t> ishineq; // shell i of each batch (1-based)
    std::vector<std::int64_t> jshpr;   // partner shell j of each pair (1-based)
    std::vector<std::int64_t> mulpr;   // operations mapping the pair onto itself
    double fnops = 1.0;
};

// Visits the pairs of the list in order as f(ia, ib, w): shells counted from 1, w the symmetry weight of the
// pair (group order over the number of operations that map the pair onto itself).
template <class F> void for_each_shellpair(const type_shellpairs& sp, double group_order, F&& f) {
    for (std::int64_t bt = 0; bt < sp.nineqv; ++bt) {
        const std::int64_t ia = sp.ishineq[static_cast<std::size_t>(bt)];
        for (std::int64_t p = sp.ipfirst[static_cast<std::size_t>(bt)]; p < sp.ipfirst[static_cast<std::size_t>(bt + 1)];
             ++p)
            f(ia, sp.jshpr[static_cast<std::size_t>(p - 1)],
              group_order / static_cast<double>(sp.mulpr[static_cast<std::size_t>(p - 1)]));
    }
}

namespace type_shellpairs_ops {
void allocate_shellpairs(std::int64_t mxineqv, std::int64_t mxprs, type_shellpairs& sp);
void deallocate_shellpairs(type_shellpairs& sp);
} // namespace type_shellpairs_ops

// The symmetric shell-pair table the point-group layer fills. Without symmetry (nopgrp = 1) only nopimg and
// itrig are read. Shell and pair indices 1-based; ishimg(g, s) at ishimg[(s-1)*nopimg + g-1].
struct shellpair_symmetry {
    std::int64_t nopgrp = 1;
    std::int64_t nopimg = 1;
    std::int64_t itrig = 1;
    std::vector<std::int64_t> ishimg;
    std::vector<std::int64_t> ishrep; // per shell
    std::vector<std::int64_t> iprrep; // per pair index
};

// What the ECP variant of the screening reads of the ECP parameters: per entry its atom, distance flag and
// whether its first term range is a single zero term.
struct shellpair_ecp_view {
    std::vector<std::int64_t> iatecp; // 1-based atoms
    std::vector<std::int64_t> idistc;
    std::vector<bool> first_range_empty; // itermb(1,k) = iterme(1,k) and cecp(itermb(1,k)) = 0
};

// Atom representatives of the ECP variant (the point-group layer's TRIPAT over all atoms for the pair of
// centres ia, ib): rep[e-1] = representative of atom e. Empty when no symmetry layer is present.
using tripat_fn = void (*)(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep, void* ctx);

// Fills sp with the symmetry-unique shell pairs that pass the screening at the bound thrmu on mu |A - B|^2
// (one process: all first shells), mu from the smallest exponents of the two shells. xyzat holds the
// coordinates of every atom of the structure (3 per atom), the ECP centres' among them.
void bndone(const basis_view& basis, double thrmu, const shellpair_symmetry& sympr,
            std::span<const double> xyzat, bool lorbit, bool lfull, bool lecp,
            const shellpair_ecp_view* ecppar, tripat_fn tripat, void* tripat_ctx, type_shellpairs& sp);

} // namespace qx
