#pragma once
// Open-shell coupling data of a converged restricted open-shell run for the gradient programs: the
// off-diagonal Lagrange multipliers between orbitals of different shell types ($off-diagonal lagrange
// multipliers) and the open-shell off-diagonal matrices in the orbital basis (the file offdia).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Shell types per orbital: 1 closed, k >= 2 open shell k-1, 0 empty; nshls counts closed plus open shells.
struct fofdia_input {
    std::vector<std::int64_t> n;      // order of the matrices of each irrep
    std::vector<std::int64_t> m;      // orbitals of each irrep in the global orbital numbering
    std::vector<std::int64_t> deg;    // degeneracy of each irrep
    std::vector<std::int64_t> nopsym; // open shells with orbitals in each irrep
    const double* coef = nullptr;     // per irrep an n x n block, column-major
    const double* fock =
        nullptr; // nshls sets of packed per-irrep triangles, nt values each: closed, open 1, ...
    const double* a = nullptr; // per orbital: closed-shell weight
    const double* f = nullptr; // per orbital: relative occupation of its open shell
    std::vector<std::int64_t> shell_type;
    std::int64_t nshls = 0, nt = 0;
};

// One orbital pair of different shell types.
struct fofdia_pair {
    std::int64_t occmo = 0, openmo = 0;            // global orbital indices, in the listed order
    double x = 0, y = 0, multiplier = 0;           // the two halves and their mean
    std::int64_t ao_occ = 0, ao_open = 0;          // the same orbitals in the AO-level numbering
    std::int64_t deg = 0, irrep = 0, p = 0, q = 0; // q <= p within the irrep
    bool written = false;                          // |multiplier| > 1e-14
};

// The multipliers of all pairs, irrep by irrep. Stops with " nshls=2 but nopsym>1 " when one open shell is
// declared and an irrep has more.
std::vector<fofdia_pair> fofdia_pairs(const fofdia_input& in);

// The SCF's call: computes the pairs, prints them and rewrites the group in the file that holds it (the
// control file when it is not there yet). Without pairs of different shell types only a notice is printed.
void fofdia(const fofdia_input& in, std::string_view control, std::ostream& out);

// out = C^T A C for each of the nmat sets of packed per-irrep triangles (nt values a set) and each irrep,
// then the whole of out as one unformatted record in the file offdia.
void oppol(const std::vector<std::int64_t>& n, const double* coef, const double* in, double* out,
           std::int64_t nmat, std::int64_t nt, std::string_view file = "offdia");

} // namespace qx
