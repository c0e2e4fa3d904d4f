/*
 * Thins out the loops over shell quartets by symmetry, leaving the orbit tests to symlib routines
 * and keeping their tables between calls. Data flows from start_pair through triple to
 * quartet_in_orbit by way of the member tables, so the calls must nest in that order: a new bra
 * pair or a new k makes the earlier state stale.
 */
#include "orvexlib/fock_symmetry.hpp"

#include "symlib/unique_pairs.hpp"

namespace qx {

namespace {
std::size_t z(std::int64_t v) {
    return static_cast<std::size_t>(v);
}
} // namespace

quartet_symmetry::quartet_symmetry(const type_symshell::symshell* sym)
    : sym_(sym != nullptr && sym->ntrans > 1 ? sym : nullptr) {
    // With a single operation nop_ stays 1 and the tables stay empty, so quartet_in_orbit must be
    // reached only when sym_ is set.
    if (sym_ == nullptr) return;
    nop_ = sym_->ntrans;
    const std::int64_t ns = sym_->nshell;
    korbit_.assign(z(nop_ + 1), 0);
    kpos_.assign(z(ns + 1), 0);
    krep_.assign(z(ns + 1), 0);
    oplist_.assign(z(nop_), 0);
    pairimg_.assign(z(nop_), 0);
    counters_.assign(z(nop_), 0);
    koptab_.assign(z(nop_), 0);
}

void quartet_symmetry::start_pair(std::int64_t i, std::int64_t j, std::int64_t ij) {
    if (sym_ == nullptr) return;
    pairsm(i, j, ij, nop_, nop_, korbit_.data(), kpos_.data(), krep_.data(), sym_->iso.data(), oplist_.data(),
           pairimg_.data(), sym_->ishrep.data(), nops_, i);
}

bool quartet_symmetry::triple(std::int64_t k, std::int64_t i) {
    if (sym_ == nullptr) return true;
    std::int64_t status = 0;
    tripsm(k, i, sym_->iso.data(), sym_->ishrep.data(), krep_.data(), kpos_.data(), counters_.data(),
           oplist_.data(), koptab_.data(), sym_->invop.data(), nop_, nops_, kstab_, kfirst_, status);
    return status == 0;
}

bool quartet_symmetry::quartet_in_orbit(std::int64_t k, std::int64_t l, std::int64_t ij, std::int64_t kl,
                                        double& weight) {
    // The weight enters quadsm as 1/nop_, 0.125 for eight operations; it has no use after a false
    // return.
    weight = 1.0 / double(nop_);
    if (ij < sym_->pairrep[z(kl - 1)]) return false;
    std::int64_t status = 0;
    quadsm(k, l, ij, kl, nop_, nop_, sym_->iso.data(), sym_->pairrep.data(), krep_.data(), kpos_.data(),
           koptab_.data(), pairimg_.data(), nops_, kstab_, kfirst_, 0, status, weight);
    return (status & 1) == 0;
}

} // namespace qx
