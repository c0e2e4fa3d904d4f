#pragma once
// Symmetry-adapted orbitals of a basis set: shell orbits, SAOs by projection per irrep and partner, their
// expression over Cartesian functions, $saodel, the listing, and the set-up driver of one basis set.
#include "symlib/point_group.hpp"
#include "symlib/saoao_tran.hpp"
#include "symlib/symrecords.hpp"
#include "utilmod/basis_set.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Per-shell data of a basis set as the symmetry code reads it (arrays over shells counted from 1 in the
// formulas, stored from 0 here), built from the basis view by shells_of.
struct sym_shells {
    std::int64_t nshell = 0;
    std::vector<std::int64_t> lang;  // angular-momentum index l+1 (1 = s)
    std::vector<std::int64_t> atom;  // atom number; negative marks the second shell set
    std::vector<std::int64_t> iprim; // primitive offset: equal offsets mean the same contracted shell type
    std::vector<std::int64_t> icart; // first Cartesian function (1-based)
    std::vector<std::int64_t> ncart; // Cartesian count
    std::vector<std::int64_t> ifunc; // functions before the shell, nshell+1 entries
};

// Everything the SAO construction returns for one basis set.
struct sao_data {
    std::vector<std::int64_t> iso, isonxt, isopos; // iso: ntrans x nshell
    std::vector<std::int64_t> nsaoir, isaotyp, isaodel;
    std::int64_t nsaodel = 0, nsaotri = 0, nsaosq = 0, nsaotot = 0, nsaosum = 0, mxsaoent = 0;
    saoaotran saoao, saocao;
};

// What the SAO driver reads: the nuclear exchange table (leading dimension ldnuc), the shells, the atom
// labels, the real-representation matrices of the angular momenta up to L, the function count of each
// angular-momentum index (nfunc), the $saodel switch and the SAO threshold.
struct defsao_args {
    const std::int64_t* nucimage = nullptr;
    std::int64_t ldnuc = 0;
    const sym_shells* shells = nullptr;
    const std::vector<std::string>* atom_labels = nullptr;
    std::int64_t natoms = 0, nbf = 0;
    const type_redreps::redreps* real = nullptr;
    std::int64_t L = 0, delswitch = 0;
    double thrsao = 0.0;
    const std::int64_t* nfunc = nullptr;
    std::int64_t iprint = 0;
    std::string_view controlfile;
    const mpiparam* process = nullptr;
};
// The SAO driver: group irdim and iepair are updated by the merge of complex-pair e irreps; nsymbf
// receives the number of SAOs kept.
void defsao(point_group& group, const defsao_args& args, std::int64_t& nsymbf, sao_data& res,
            std::ostream& out);

// Shell exchange table (fatal when a shell has no image).
void getiso(const sym_shells& sh, std::int64_t* iso, const std::int64_t* nucimage, std::int64_t ntrans,
            std::int64_t ldnuc, std::int64_t ldiso, bool print, std::ostream& out);
void seqiso(std::int64_t* isonxt, std::int64_t* isopos, const std::int64_t* iso, std::int64_t nshell,
            std::int64_t ntrans, std::int64_t ldiso);

// SAOs of saoao (nsaos rows, isaoshl the largest orbit member of each) over Cartesian functions into
// saocao, at most mxcao entries (returned as the count used); option gives the tables the metric in place.
void makcao(const sym_shells& sh, const std::vector<std::int64_t>& isonxt, std::int64_t L, double thr,
            const saoaotran& saoao, const std::vector<std::int64_t>& isaoshl, std::int64_t nsaos,
            saoaotran& saocao, std::int64_t& mxcao, std::int64_t iprint, bool option, std::ostream& out);

// SAO listing over AO (switch 0) or Cartesian (switch 1) functions on standard output.
void infsao(const saoaotran& tran, const point_group& group, const std::vector<std::int64_t>& nsaoir,
            std::int64_t iprint, const sym_shells& sh, const std::vector<std::string>& atom_labels,
            std::int64_t aocao, std::int64_t L, const std::int64_t* nfunc, std::ostream& out);

// The 20-character label of function ibfoff.
std::string helpme(std::int64_t ibfoff, const sym_shells& sh, const std::vector<std::string>& atom_labels,
                   std::int64_t aocao, std::int64_t L, const std::int64_t* nfunc, std::ostream& out);

// Reads $saodel and removes the flagged SAOs from tran (SAO orientation, per-SAO isaoshl alongside).
void delsao(saoaotran& tran, const point_group& group, std::vector<std::int64_t>& nsaoir,
            std::vector<std::int64_t>& isaoshl, std::int64_t nsymbf, std::int64_t iprint,
            std::vector<std::int64_t>& isaodel, std::int64_t& nsaodel, std::string_view controlfile,
            const mpiparam& process, std::ostream& out);

// The set-up of one basis set: nuclear exchange, representation records, SAOs and the shell record.
// Coordinates are 3 per atom; charges and labels keep atoms of different elements apart.
void hisym(point_group& group, std::string_view controlfile, const mpiparam& process, std::int64_t L,
           type_redreps::redreps& real, type_redreps::redreps& cart, const std::int64_t* nfunc,
           std::int64_t nbf, std::int64_t& nsymbf, std::int64_t natoms, const double* coord,
           const double* charges, const std::vector<std::string>& atom_labels, const sym_shells& shells,
           type_symshell::symshell& symshell, type_symnuc::symnuc& symnuc, sao_data& sao,
           std::int64_t delswitch, std::int64_t quiet, std::ostream& out);

// The per-shell data of a basis view. Shells with equal l, exponents and coefficients are one contracted
// shell type: they share the offset of their primitives in the list of the distinct types, in the order
// of first appearance.
sym_shells shells_of(const basis_view& v);

// hisym on the run's records: the structure's coordinates, charges and element labels and the shells of
// the basis record's view; nsymbf of the basis record is lowered by the SAOs that $saodel removes.
void hisym(point_group& group, std::string_view controlfile, const mpiparam& process,
           type_redreps::redreps& real, type_redreps::redreps& cart, const std::int64_t* nfunc,
           const sys_struct::structure& mol, basis_set::basis& bas, type_symshell::symshell& symshell,
           type_symnuc::symnuc& symnuc, sao_data& sao, std::int64_t delswitch, std::int64_t quiet,
           std::ostream& out);

} // namespace qx
