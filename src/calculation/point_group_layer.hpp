#pragma once
// The point-group layer behind the one-electron passes: the SAOs of a basis over its Cartesian functions
// (the integral engines work on Cartesian shell-pair blocks, also for a spherical basis, whose SAOs are
// expanded over Cartesian functions), the transfer of a block into the per-irrep packed SAO triangles
// (for a degenerate irrep one partner's block: the partners' blocks are equal and their mean is kept),
// the symmetric shell-pair table and the atom representatives of a shell pair.
#include <cstdint>
#include <vector>

#include "intlib/stv.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sao.hpp"
#include "symlib/saoao_tran.hpp"
#include "symlib/symrecords.hpp"

namespace qx {

class point_group_layer : public sao_layer {
  public:
    // The records must outlive the layer. symshell must hold the pair table of unordered pairs (itrig 1,
    // smpair run). ncart: the Cartesian functions of the basis; spherical: the SAOs were built over real
    // spherical functions (their Cartesian form is then taken), else over the Cartesian ones. Without
    // symnuc the layer cannot tell the atom representatives of a pair and the passes then integrate every
    // centre.
    point_group_layer(const point_group& g, const sao_data& sao, const type_symshell::symshell& symshell,
                      const type_symnuc::symnuc* symnuc, std::int64_t ncart, bool spherical);
    std::int64_t nirrep() const override { return g_.nsym; }
    std::int64_t nsao(std::int64_t irrep) const override { return sao_.nsaoir[std::size_t(irrep - 1)]; }
    std::int64_t group_order() const override { return g_.ntrans; }
    void saoijsh(std::vector<double>& target, const double* block, std::int64_t row_first,
                 std::int64_t row_last, std::int64_t col_first, std::int64_t col_last, bool same_shell,
                 double scale) const override;
    void saoijsh_signed(std::vector<double>& target, const double* block, std::int64_t row_first,
                        std::int64_t row_last, std::int64_t col_first, std::int64_t col_last, bool same_shell,
                        double scale, double transposed_sign) const override;
    bool tripat(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep,
                std::vector<double>& orb) const override;
    shellpair_symmetry shell_pair_table() const override;
    const double* symmetry_operations() const override { return g_.symop.data(); }
    // The merged blocks of complex-pair irreps: partner blocks averaged, the coupling block made
    // antisymmetric (the symmetry-unique pairs fill them unevenly).
    void syredu(double* mat) const override;
    // How often tripat answered (the ECP and nuclear passes ask per atom pair).
    std::int64_t tripat_calls() const { return tripat_calls_; }

  private:
    const point_group& g_;
    const sao_data& sao_;
    const type_symshell::symshell& sh_;
    const type_symnuc::symnuc* nuc_;
    saoaotran ao_; // Cartesian-function orientation of the SAOs
    std::vector<std::int64_t> irroff_;
    mutable std::int64_t tripat_calls_ = 0;
};

} // namespace qx
