#pragma once
// The symmetry reductions of the loops over canonical shell quartets (i >= j, k <= i, l up to j or k): a
// shell, pair, triple or quartet is treated only when it stands first in its orbit under the operations,
// and a quartet then carries one over the number of operations that map it onto itself. Without
// symmetry (no record, or one operation) every test passes with weight 1.
#include "symlib/symrecords.hpp"

#include <cstdint>
#include <vector>

namespace qx {

class quartet_symmetry {
  public:
    explicit quartet_symmetry(const type_symshell::symshell* sym);
    bool active() const { return sym_ != nullptr; }
    std::int64_t operations() const { return nop_; }
    // Shell i as a bra shell; pair ij (packed index) as a bra pair.
    bool shell(std::int64_t i) const { return sym_ == nullptr || i >= sym_->ishrep[std::size_t(i - 1)]; }
    bool pair(std::int64_t ij) const { return sym_ == nullptr || ij >= sym_->pairrep[std::size_t(ij - 1)]; }
    // The tables of the bra pair (i, j) for the triples and quartets that follow.
    void start_pair(std::int64_t i, std::int64_t j, std::int64_t ij);
    // Whether the triple (ij, k) is treated (after start_pair for ij).
    bool triple(std::int64_t k, std::int64_t i);
    // Whether the quartet (ij|kl) is treated (after triple for k), and its weight. Inline for the case
    // without symmetry, which every quartet of a C1 run meets.
    bool quartet(std::int64_t k, std::int64_t l, std::int64_t ij, std::int64_t kl, double& weight) {
        if (sym_ == nullptr) {
            weight = 1.0;
            return true;
        }
        return quartet_in_orbit(k, l, ij, kl, weight);
    }

  private:
    bool quartet_in_orbit(std::int64_t k, std::int64_t l, std::int64_t ij, std::int64_t kl, double& weight);
    const type_symshell::symshell* sym_;
    std::int64_t nop_ = 1;
    std::vector<std::int64_t> korbit_, kpos_, krep_, oplist_, pairimg_, counters_, koptab_;
    std::int64_t nops_ = 0, kstab_ = 0, kfirst_ = 0;
};

} // namespace qx
