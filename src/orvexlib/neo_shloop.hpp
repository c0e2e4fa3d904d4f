#pragma once
// The electron-nucleus coupling of the nuclear-electronic SCF: the Coulomb attraction between the
// electron density and the density of the quantum nuclei, built from mixed shell quartets (ij|kl) with
// i, j shells of the orbital basis and k, l shells of the nuclear basis. Each batch is computed (or read
// back from the mixed build's own integral files) and contracted with the nuclear density into the
// electronic matrix and with the electron density into the nuclear one.
//
// Matrices are over the Cartesian functions of each basis in the shell-blocked packed storage of
// shell_blocked_ipq, as the electronic Fock build keeps them: densities hold the matrix elements at the
// stored places, and a result W stands for the symmetric matrix W + W^T, so that the electronic result
// adds straight onto the electronic two-particle build. The results are -J_e[Dn] (mu nu) =
// -sum_PQ (mu nu|PQ) Dn(PQ) and -J_n[De] (PQ) = -sum_mu nu (mu nu|PQ) De(mu nu).
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "symlib/symrecords.hpp"
#include "utilib/intfil.hpp"
#include "utilmod/shells.hpp"

#include <cstdint>
#include <iosfwd>

namespace qx {

struct neo_counters {
    std::int64_t npair_incl = 0;  // electronic shell pairs treated
    std::int64_t nbatch = 0;      // mixed batches contracted
    std::int64_t nbatch_file = 0; // batches that belong on the integral files
};

struct neo_shloop_args {
    const basis_view* basis_el = nullptr;
    const basis_view* basis_nuc = nullptr;
    const std::int64_t* ipq_el = nullptr; // shell-blocked row offsets, ncart + 1 entries
    const std::int64_t* ipq_nuc = nullptr;
    // Matrices per kind: 1, or 2 for two spin channels (densities total and spin, Fock matrices alpha and
    // beta). The coupling sees the total density only and goes into every Fock matrix of the kind.
    std::int64_t nset_el = 1, nset_nuc = 1;
    const double* dens_el = nullptr; // (ipq_el[ncart], nset_el)
    const double* dens_nuc = nullptr;
    double* fock_el = nullptr; // cleared, then the coupling
    double* fock_nuc = nullptr;
    double* pairmax_el = nullptr; // per shell pair: ln of the largest |D| of its block (written)
    double* pairmax_nuc = nullptr;
    const double* bound_el = nullptr; // per shell pair: ln sqrt max |(ab|ab)| (cartesian_pair_bounds)
    const double* bound_nuc = nullptr;
    double lnthr = 0.0; // -ln(neglect threshold) less the start offset
    // The mixed build's own integral files and file state (null, or a buffer with maxbuf 0: direct). The
    // first build writes the batches whose bound and cost pass the storage thresholds, later builds read
    // them back in the same order.
    thrrec* rec = nullptr;
    intfil* files = nullptr;
    type_intbuf::intbuf* buffer = nullptr;
    // Point-group symmetry of the shells of each basis, the operations numbered alike (null, or one
    // operation for the electrons: none). With symmetry only the symmetry-unique quartets are treated,
    // each weighted by one over the number of operations that map both of its pairs onto themselves, so
    // that each result summed over the operations, sum_g R_g W R_g^T, is the build without symmetry; both
    // densities must be totally symmetric. A null nuclear record with an electronic one: every nuclear
    // shell is its own image.
    const type_symshell::symshell* sym_el = nullptr;
    const type_symshell::symshell* sym_nuc = nullptr;
    std::ostream* out = nullptr; // build protocol; null: none
    double tcpu0 = 0.0;          // cpu time at the end of the previous build (in/out)
};

void neo_shloop(neo_shloop_args& a, neo_counters& cnt);

} // namespace qx
