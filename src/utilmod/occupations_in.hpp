#pragma once
// Parts of the occupation input shared by the readers: the open-shell coupling group $roothaan and the
// classification of every orbital as closed, open or empty.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pdummylib/mpiparam.hpp"
#include "utilib/quantity.hpp"

namespace qx {

// A coupling coefficient a or b of Roothaan's functional, from $roothaan or a $rohf pair. The couplings of
// real states are small fractions; the bound keeps every energy of a pass inside its printed field, which
// a coefficient of 1e7 already overflows (rows roothaan_a_huge and rohf_b_huge of the SCF number tables).
inline const quantity roothaan_coupling{.name = "coupling",
                                        .domain = number_domain::finite().narrowed_to_at_least(-1.0e6).at_most(1.0e6)};

// Reads $roothaan from the control file open on unit: nsets (1 + open shells), 1 - a and 1 - b.
void alpbet(std::int64_t unit, std::int64_t& nsets, double& oma, double& omb, std::int64_t& ierr,
            std::ostream& out);

// occ: nmo rows, columns 1.. (closed, open 1, open 2). Shell type per orbital: 1 closed, 2 and 3 open,
// 0 empty; open flag per irrep.
void nopdef(const double* occ, std::int64_t nmo, std::int64_t nsets, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_irrep, std::vector<std::int64_t>& type);
// Open-shell numbering per orbital: -1 closed, k > 0 the k-th open orbital, 0 empty.
void nopset(const double* occ, std::int64_t nmo, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_per_irrep, std::vector<std::int64_t>& number,
            std::int64_t& nopen);

// What the occupation reader hands back besides the occupation array.
struct occnum_result {
    std::vector<std::int64_t> nocc; // highest occupied MO per irrep
    std::vector<std::int64_t> cnt;  // per irrep and column (irrep fastest): occupations above the threshold
    std::int64_t nocctot = 0, maxnocc = 0, nbf = 0;
    std::int64_t nsets = 1;
    double oma = 0.0, omb = 0.0;
    std::int64_t ierr = 0;
    // The print level the call ended with: a caller that reads a second set of occupations (the quantum
    // nuclei after the electrons) starts it from here, so that a level raised by '?' holds for both.
    std::int64_t iprint = 0;
};

// Reads the occupation groups of the control file into occ (nmo rows, ncol columns, zeroed first).
// iprint is raised by the '?' of the group lines.
void occnum(std::string_view control, const mpiparam& mpinodes, std::int64_t ncol, std::int64_t nmo,
            const std::vector<std::string>& labels, const std::vector<std::int64_t>& deg,
            const std::vector<std::int64_t>& nmos, std::vector<double>& occ, double threshold, bool uhf,
            bool nuclear, std::int64_t& iprint, occnum_result& r, std::ostream& out);
// The same on a control file already open on unit, with nsets already known.
void numocc(std::int64_t unit, bool uhf, bool nuclear, std::int64_t ncol, std::int64_t nmo,
            const std::vector<std::string>& labels, const std::vector<std::int64_t>& deg,
            const std::vector<std::int64_t>& nmos, std::vector<double>& occ, double threshold,
            std::int64_t& iprint, occnum_result& r, std::ostream& out);

} // namespace qx
