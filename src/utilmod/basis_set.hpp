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

struct basis {
    std::int64_t natoms = 0, mxatoms = 0, nbfao = 0, mxbfao = 0, nshell = 0, mxshell = 0, nsymbf = 0;
    std::int64_t nbastyp = 0, ncons = 0, mxcons = 0, npt = 0, mxpt = 0, nprimax = 0, lmaxp1 = 0;
    bool lsorted = false, spherical = false;
    double scalfac = 1.0;
    std::vector<std::string> basnam, bflabel;
    std::vector<double> ex, cs, exinp, csinp, exmin;
    std::vector<std::int64_t> iatbas, nconbas, iconu, lmnp1, ipt1, iopt, ifixc, ifixp, iatsh, lsh, iptsh, ibfsh,
        icmp1, icmp2, iconsh, nprsh, ncfsh, isbfsh, litmax, nsfl;
    bool allocated = false;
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
