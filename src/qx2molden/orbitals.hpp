#pragma once
// The orbitals of one spin set moved from symmetry-adapted orbitals to the program's Cartesian functions,
// in the column order every writer of qx2molden uses: the occupied columns first, irrep by irrep, then the
// virtual ones, irrep by irrep; an orbital of a degenerate irrep takes one column per partner; orbitals
// frozen through $freeze are left out.
#include <cstdint>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"

namespace qx::molden {

// The irreps as the writers see them: label, degeneracy and, per spin set, the counts of orbitals that take
// part (all, occupied).
struct irrep_table {
    std::vector<std::string> label;
    std::vector<std::int64_t> deg;
    std::vector<std::int64_t> nmo;  // orbitals that take part (one per partner set)
    std::vector<std::int64_t> nocc; // occupied orbitals that take part
};

// One spin set in column order.
struct mo_columns {
    std::int64_t ncao = 0, nout = 0, nocc = 0; // rows, columns, occupied columns
    std::vector<double> coef;                  // ncao x nout, column-major
    std::vector<double> energy, occupation;    // one per column
    irrep_table irreps;
    double frozen_electrons = 0.0;
};

// The orbitals that take part: frozen flags from $freeze in the control file (0 takes part, 1 frozen), one
// per MO slot of the spin set (irreps in order). energy and electrons are per slot; the messages of the
// selection go to standard output.
struct frozen_selection {
    std::vector<std::int64_t> flag;
    std::int64_t print_level = 0;
};
frozen_selection frier(const std::string& control, const std::vector<std::string>& labels,
                       const std::vector<std::int64_t>& nmo, const std::vector<std::int64_t>& deg,
                       const std::vector<double>& energy);
// Automatic choice: the ncore lowest and nvirt highest orbitals (degeneracy-weighted counts).
void frzaut(std::int64_t ncore, std::int64_t nvirt, const std::vector<double>& energy,
            const std::vector<std::string>& labels, const std::vector<std::int64_t>& nmo,
            const std::vector<std::int64_t>& deg, std::vector<std::int64_t>& flag, std::int64_t print_level);

// The occupied orbitals of each irrep for spin set `spin` of an unrestricted run: the irrep's occupation
// numbers summed into an integer count that is cut to an integer after every addition, so fractional
// occupations count as the occupation reader's integer electron counts do.
std::vector<std::int64_t> uhf_occupied(const calculation& c, int spin);

// The orbitals of spin set `spin` (0 alpha or closed shells, 1 beta) of c over the Cartesian functions.
// The first nocc[k] orbitals of irrep k are its occupied ones (the occupation reader's counts for a
// restricted run, uhf_occupied for an unrestricted one), whatever their occupation numbers.
mo_columns tracao(const calculation& c, int spin, const std::vector<std::int64_t>& nocc, bool trafdebug);

// The five-column printer of the program, installed as the matrix printer for the whole run.
void matprt5(const double* a, std::int64_t n, std::int64_t m);

} // namespace qx::molden
