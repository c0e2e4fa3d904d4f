#pragma once
// Symmetry-unique shell pairs, pair-plus-centre triples and quartets: a pair or quartet is computed when
// its index is the largest in its orbit, and its contribution is weighted.
#include "symlib/symrecords.hpp"

#include <cstdint>

namespace qx {

// Unordered pair index m(m-1)/2 + n of two shells (m the larger).
constexpr std::int64_t shell_pair_index(std::int64_t i, std::int64_t j) {
    return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

// Fills npair and pairrep of the shell record (itrig 1: unordered pairs, 0: ordered pairs).
void smpair(type_symshell::symshell& rec);

// Stops the run when the pair table of smpair for nshell shells cannot fit in memory. A program may ask
// before its set-up does work that grows faster than the shells (the SAOs, the nuclear repulsion), so
// that a structure far beyond the machine is refused in moments rather than after hours.
void require_pair_table_memory(std::int64_t nshell, std::int64_t itrig);

// Representative centres and weights for the atom pair (a, b): for all nat centres (mode != 1) or the
// nlist centres of list (mode 1).
void tripat(std::int64_t a, std::int64_t b, std::int64_t nat, std::int64_t ntrans, std::int64_t ld,
            const std::int64_t* nucimage, std::int64_t* irepc, double* wcent, const std::int64_t* list,
            std::int64_t nlist, std::int64_t mode);

// Stabiliser data of the canonical bra pair (i, j), i >= j, ij its index; N = i.
void pairsm(std::int64_t i, std::int64_t j, std::int64_t ij, std::int64_t ntrans, std::int64_t ldiso,
            std::int64_t* korbit, std::int64_t* kpos, std::int64_t* krep, const std::int64_t* iso,
            std::int64_t* oplist, std::int64_t* pairimg, const std::int64_t* ishrep, std::int64_t& nops,
            std::int64_t N);

// Third shell k <= i: status 0 treat, -1 skip. koptab holds kstab rows per orbit member.
void tripsm(std::int64_t k, std::int64_t i, const std::int64_t* iso, const std::int64_t* ishrep,
            const std::int64_t* krep, const std::int64_t* kpos, std::int64_t* counters,
            const std::int64_t* oplist, std::int64_t* koptab, const std::int64_t* invop, std::int64_t ldiso,
            std::int64_t nops, std::int64_t& kstab, std::int64_t& kfirst, std::int64_t& status);

// Final test of the quartet (ij|kl): status 0 compute with weight, -1 skip; returns the count of
// operations that map the quartet onto itself.
std::int64_t quadsm(std::int64_t k, std::int64_t l, std::int64_t ij, std::int64_t kl, std::int64_t ldiso,
                    std::int64_t ntrans, const std::int64_t* iso, const std::int64_t* pairrep,
                    const std::int64_t* krep, const std::int64_t* kpos, const std::int64_t* koptab,
                    const std::int64_t* pairimg, std::int64_t nops, std::int64_t kstab, std::int64_t kfirst,
                    std::int64_t mode, std::int64_t& status, double& weight);

} // namespace qx
