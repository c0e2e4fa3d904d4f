#pragma once
// Nuclear repulsion and the overlap and core-Hamiltonian matrices of a basis in the SAO basis.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "intlib/oneint_kernels.hpp"
#include "intlib/shellpairs.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// E = sum over pairs j > k of Z_j Z_k / |R_j - R_k|. Two centres at one position stop the run when both
// carry charge (a pair with a zero charge contributes nothing).
double nucrep(const double* xyz, const double* charges, std::int64_t natoms);

// The point-group layer as the one-electron passes see it: the irreps with their SAO counts, the group
// order, and the transfer of an AO block of a shell pair into the packed SAO triangles of every irrep.
class sao_layer {
  public:
    virtual ~sao_layer() = default;
    virtual std::int64_t nirrep() const = 0;
    virtual std::int64_t nsao(std::int64_t irrep) const = 0; // irrep from 1
    virtual std::int64_t group_order() const = 0;
    // Adds block (row AOs outer, column AOs inner; for one shell with itself its lower triangle only)
    // times scale into the packed triangles of target (irrep g after the offsets of the irreps before it).
    virtual void saoijsh(std::vector<double>& target, const double* block, std::int64_t row_first,
                         std::int64_t row_last, std::int64_t col_first, std::int64_t col_last,
                         bool same_shell, double scale) const = 0;
    // As saoijsh, contributions that land in the transposed position (column SAO above row SAO) taken
    // with transposed_sign: -1 builds the lower triangle of an antisymmetric matrix. A layer that cannot
    // transfer antisymmetric blocks stops the run.
    virtual void saoijsh_signed(std::vector<double>& target, const double* block, std::int64_t row_first,
                                std::int64_t row_last, std::int64_t col_first, std::int64_t col_last,
                                bool same_shell, double scale, double transposed_sign) const;
    // Restores the exact symmetry of one set of per-irrep triangles (complex-pair blocks); none by default.
    virtual void syredu(double*) const {}
    // Atom representatives and orbit weights of every atom under the stabiliser of the atom pair (ia, ib);
    // false when the layer cannot tell, in which case the full nuclear list is used.
    virtual bool tripat(std::int64_t, std::int64_t, std::vector<std::int64_t>&, std::vector<double>&) const {
        return false;
    }
    // The symmetric shell-pair table of a basis (no symmetry by default).
    virtual shellpair_symmetry shell_pair_table() const { return {}; }
    // The 3 x 3 matrices of the operations (9 reals per operation, group_order() of them, column-major),
    // or none when the layer does not carry them.
    virtual const double* symmetry_operations() const { return nullptr; }
    std::int64_t packed_size() const;
};

// No symmetry: one irrep whose SAOs are the AOs.
class c1_sao_layer final : public sao_layer {
  public:
    explicit c1_sao_layer(std::int64_t nao) : nao_(nao) {}
    std::int64_t nirrep() const override { return 1; }
    std::int64_t nsao(std::int64_t) const override { return nao_; }
    std::int64_t group_order() const override { return 1; }
    void saoijsh(std::vector<double>& target, const double* block, std::int64_t row_first,
                 std::int64_t row_last, std::int64_t col_first, std::int64_t col_last, bool same_shell,
                 double scale) const override;
    void saoijsh_signed(std::vector<double>& target, const double* block, std::int64_t row_first,
                        std::int64_t row_last, std::int64_t col_first, std::int64_t col_last, bool same_shell,
                        double scale, double transposed_sign) const override;

  private:
    std::int64_t nao_;
};

// The notice a one-electron pass prints, blank lines around it, before it stops on a basis without
// functions.
void standv_no_functions(std::ostream& out);

// Exponents of the finite (Gaussian) nuclei from the atomic masses of mol, with their protocol lines.
std::vector<double> finite_nucleus_exponents(const structure& mol, std::ostream& out);

// Overlap S and core Hamiltonian H = T + V (or, for the nuclear particle, T / proton_electron_mass_ratio - V)
// added into per-irrep packed SAO triangles over the symmetry-unique shell pairs of the list. The blocks are
// Cartesian (the layer takes them at the shells' first Cartesian functions); V is that of the nuclear
// charges of mol. thr: primitive pairs with mu |A - B|^2 > thr are dropped. Stops on shell types above 10
// (above 8 with finite nuclei) and on a basis without shells; the kernels themselves end at i functions.
void symstandv(bool wants, std::vector<double>* s, bool wanth, std::vector<double>* h, double thr,
               const type_shellpairs& pairs, const basis_view& basis, const structure& mol,
               const sao_layer& sym, bool print, bool finnuc, bool nuclear_particle, std::ostream& out);

// The screened pair list of a basis (lfull false, orbit grouping on). With ecp given, the ECP variant: the
// pairs that some ECP centre can couple, the atom representatives of a pair of centres from tripat.
type_shellpairs screened_shellpairs(const basis_view& basis, const structure& mol, double thrmu,
                                    const shellpair_symmetry& sym, const shellpair_ecp_view* ecp = nullptr,
                                    tripat_fn tripat = nullptr, void* tripat_ctx = nullptr);
inline type_shellpairs c1_shellpairs(const basis_view& basis, const structure& mol, double thrmu) {
    return screened_shellpairs(basis, mol, thrmu, shellpair_symmetry{});
}

} // namespace qx
