/*
 * Binds one symmetry set-up to the integral passes: the constructor checks the records, expands
 * the SAOs over Cartesian functions and lays out the packed triangles. The block transfers then
 * reuse that expansion and those offsets on each call, while the remaining methods forward to the
 * symmetry routines or repackage the stored records. Apart from a call counter, nothing in the
 * layer changes after construction.
 */
#include "calculation/point_group_layer.hpp"

#include <span>

#include "symlib/transfers.hpp"
#include "symlib/unique_pairs.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

point_group_layer::point_group_layer(const point_group& g, const sao_data& sao,
                                     const type_symshell::symshell& symshell,
                                     const type_symnuc::symnuc* symnuc, std::int64_t ncart, bool spherical)
    : g_(g), sao_(sao), sh_(symshell), nuc_(symnuc) {
    // The upper bound of 16 also protects the fixed select array below, and the size test covers
    // the reads of nsaoir in the offset loop.
    if (g_.nsym < 1 || g_.nsym > 16 || std::int64_t(sao_.nsaoir.size()) < g_.nsym)
        quit("point_group_layer: the symmetry set-up has not been run");
    // For example, 3 shells need 3 * 4 / 2 = 6 entries in pairrep.
    if (sh_.itrig != 1 || std::int64_t(sh_.pairrep.size()) < sh_.nshell * (sh_.nshell + 1) / 2)
        quit("point_group_layer: the shell record holds no table of unordered pairs");
    bool select[16];
    for (std::int64_t i = 0; i < g_.nsym; ++i)
        select[i] = true;
    getaosao(ao_, spherical ? sao_.saocao : sao_.saoao, std::span<const bool>(select, std::size_t(g_.nsym)),
             0, sao_.nsaoir.data(), ncart, 10, g_);
    // Start of each irrep's packed lower triangle, counted from 0: with 3 and 2 SAOs the offsets
    // are 0 and 6, and the whole target holds 9 values. An irrep without SAOs takes no space and
    // shares its offset with the next.
    std::int64_t off = 0;
    for (std::int64_t i = 0; i < g_.nsym; ++i) {
        irroff_.push_back(off);
        const std::int64_t n = sao_.nsaoir[std::size_t(i)];
        off += n * (n + 1) / 2;
    }
}

// The target is never resized here, so the caller must size it for all triangles beforehand.
void point_group_layer::saoijsh(std::vector<double>& target, const double* block, std::int64_t rf,
                                std::int64_t rl, std::int64_t cf, std::int64_t cl, bool same,
                                double scale) const {
    // Every partner of a degenerate irrep adds its own copy of the block; divided by the irrep's dimension
    // the triangle is one partner's block, the matrix the orbitals of the MO files are normalised with.
    qx::saoijsh(target.data(), irroff_.data(), block, ao_, 1, 1.0, rf, rl, cf, cl, same, scale, g_.nsym,
                g_.irdim.data());
}

// Differs from saoijsh only in passing transposed_sign where that method passes a fixed 1.0.
void point_group_layer::saoijsh_signed(std::vector<double>& target, const double* block, std::int64_t rf,
                                       std::int64_t rl, std::int64_t cf, std::int64_t cl, bool same, double scale,
                                       double transposed_sign) const {
    qx::saoijsh(target.data(), irroff_.data(), block, ao_, 1, transposed_sign, rf, rl, cf, cl, same, scale, g_.nsym,
                g_.irdim.data());
}

void point_group_layer::syredu(double* mat) const {
    if (g_.iepair == 0) return;
    // iflag 1 restores the blocks without the check, so nothing is printed
    qx::syredu(1, g_.nsym, g_.irlab, g_.irdim.data(), sao_.nsaoir.data(), mat, fio::output_stream());
}

// On false, rep and orb keep their old contents, so the caller must test the result before using
// them.
bool point_group_layer::tripat(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep,
                               std::vector<double>& orb) const {
    if (nuc_ == nullptr) return false;
    rep.assign(std::size_t(nuc_->nat), 0);
    orb.assign(std::size_t(nuc_->nat), 0.0);
    qx::tripat(ia, ib, nuc_->nat, nuc_->ntrans, nuc_->maxnat, nuc_->nucimage.data(), rep.data(), orb.data(),
               nullptr, 0, 0);
    ++tripat_calls_;
    return true;
}

shellpair_symmetry point_group_layer::shell_pair_table() const {
    shellpair_symmetry t;
    t.nopgrp = g_.ntrans;
    t.nopimg = sh_.ntrans;
    t.itrig = sh_.itrig;
    t.ishimg = sh_.iso;
    t.ishrep = sh_.ishrep;
    // The leading 0 shifts the table by one, so pairrep[0] becomes iprrep[1] and pairs are counted
    // from 1.
    t.iprrep.assign(1, 0);
    t.iprrep.insert(t.iprrep.end(), sh_.pairrep.begin(), sh_.pairrep.end());
    return t;
}

} // namespace qx
