#pragma once
// One Gaussian basis set of one kind for one molecule: basis types (distinct names), their contractions
// and primitives, and the shells placed on the atoms. Arrays keep the 1-based numbering of their
// elements: element 0 of a 1-based array is unused, basnam and nconbas use element 0.
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

namespace basis_set {

// Counts n... and capacities mx...; per-atom, per-contraction, per-primitive and per-shell arrays are
// numbered from 1 (element 0 unused) unless said otherwise. "l + 1" counts s as 1.
struct basis {
    std::int64_t natoms = 0;  // atoms of the molecule the record covers
    std::int64_t mxatoms = 0; // capacity of the per-atom and per-basis-type arrays
    std::int64_t nbfao = 0;   // Cartesian basis functions of the molecule
    std::int64_t mxbfao = 0;  // capacity of bflabel
    std::int64_t nshell = 0;  // shells (contractions placed on atoms)
    std::int64_t mxshell = 0; // capacity of the per-shell arrays
    std::int64_t nsymbf = 0;  // SCF-basis functions: spherical ones when spherical, else nbfao
    std::int64_t nbastyp = 0; // basis types (distinct basis names of this kind)
    std::int64_t ncons = 0;   // contractions stored, over all basis types
    std::int64_t mxcons = 0;  // capacity of the per-contraction arrays
    std::int64_t npt = 0;     // primitives stored, over all contractions
    std::int64_t mxpt = 0;    // capacity of the per-primitive arrays (and of iopt, ifixc)
    std::int64_t nprimax = 0; // most primitives in one contraction
    std::int64_t lmaxp1 = 0;  // largest l + 1; also the length of nsfl
    bool lsorted = false;     // shells ordered by l first (then atom), else atom by atom
    bool spherical = false;   // the SCF basis has 2l + 1 spherical functions per shell
    double scalfac = 1.0;     // factor on every exponent read with normalisation ($global for $basis)
    std::vector<std::string> basnam;  // [0..mxatoms] name of each basis type; element 0 "none" once filled
    std::vector<std::string> bflabel; // [1..mxbfao] printable label of each Cartesian function
    std::vector<double> ex;           // [1..mxpt] exponent as used (scaled when read with normalisation)
    std::vector<double> cs;           // [1..mxpt] coefficient as used (normalised when read so)
    std::vector<double> exinp;        // [1..mxpt] exponent as given (or its optimisation value), written back
    std::vector<double> csinp;        // [1..mxpt] coefficient as given (or its optimisation value)
    std::vector<double> exmin;        // [1..mxshell] smallest exponent of each shell
    std::vector<std::int64_t> iatbas;  // [1..mxatoms] basis type of each atom (index into basnam), 0 none
    std::vector<std::int64_t> nconbas; // [0..mxatoms] contractions of each basis type; element 0 stays 0
    std::vector<std::int64_t> iconu;   // [1..mxcons] primitives of each contraction
    std::vector<std::int64_t> lmnp1;   // [1..mxcons] l + 1 of each contraction
    std::vector<std::int64_t> ipt1;    // [1..mxcons] first primitive of each contraction
    std::vector<std::int64_t> iopt;    // [contraction, capacity mxpt] optimisation mode 0..5 (none, scaling,
                                       //   one exponent, exponents, coefficients, both)
    std::vector<std::int64_t> ifixc;   // [contraction, capacity mxpt] 1 "fix", -1 "keep", 0 neither
    std::vector<std::int64_t> ifixp;   // [1..mxpt] the same flag per primitive
    std::vector<std::int64_t> iatsh;   // [1..mxshell] atom of each shell
    std::vector<std::int64_t> lsh;     // [1..mxshell] l + 1 of each shell
    std::vector<std::int64_t> iptsh;   // [1..mxshell] first primitive of each shell (its contraction's ipt1)
    std::vector<std::int64_t> ibfsh;   // [1..mxshell+1] first Cartesian function of each shell, from 1;
                                       //   entry nshell+1 holds nbfao+1
    std::vector<std::int64_t> icmp1;   // [1..mxshell] first Cartesian component of l in the list over all l,
                                       //   l(l+1)(l+2)/6 + 1
    std::vector<std::int64_t> icmp2;   // [1..mxshell] last component, (l+1)(l+2)(l+3)/6
    std::vector<std::int64_t> iconsh;  // [1..mxshell] contraction of each shell
    std::vector<std::int64_t> nprsh;   // [1..mxshell] primitives of each shell
    std::vector<std::int64_t> ncfsh;   // [1..mxshell] Cartesian functions of each shell, (l+1)(l+2)/2
    std::vector<std::int64_t> isbfsh;  // [1..mxshell+1] SCF functions before each shell (offset from 0);
                                       //   entry nshell+1 holds nsymbf
    std::vector<std::int64_t> litmax;  // [1..mxatoms] per basis type the largest admitted l + 1 (10 by default)
    std::vector<std::int64_t> nsfl;    // [1..lmaxp1] SCF functions of l + 1: 2l + 1 spherical, else Cartesian
    bool allocated = false;            // the arrays are allocated
};

void allocate_basisset(std::int64_t mxatoms, std::int64_t mxpt, std::int64_t mxbfao, std::int64_t mxcons,
                       std::int64_t mxshell, std::int64_t lmaxp1, basis& b);
void deallocate_basisset(basis& b);
void copy_basisset(const basis& original, basis& image);
void mpi_bcast_basisset(basis& b, const mpiparam& mpinodes, bool skip_shells, bool skip_labels);
std::int64_t sizeof_basisset(const basis& b);

// Grows the per-contraction (iconu, lmnp1, ipt1) or per-primitive arrays (ex, cs, exinp, csinp, iopt,
// ifixc, ifixp) to the new capacity, keeping their contents.
void grow_contractions(basis& b, std::int64_t mxcons);
void grow_primitives(basis& b, std::int64_t mxpt);

} // namespace basis_set

using basis_set::basis;

} // namespace qx
