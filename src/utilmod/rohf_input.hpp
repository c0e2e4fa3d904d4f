#pragma once
// Coupling data of a restricted open-shell run: one a and b from $roothaan, or a and b for every pair
// of open-shell orbitals from $rohf, reduced to shells of equal coupling.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pdummylib/mpiparam.hpp"

namespace qx {

namespace type_rohfinf {
struct rohfinf {
    bool general = false;
    std::int64_t nopen = 0;
    std::int64_t nshls = 0;
    std::int64_t size = 0;
    // Roothaan's a and b as the open-shell Fock build takes them, in the units of the closed set (Coulomb
    // factor 4, exchange 1): alpha = factor (1 - a), beta = 1 - b of the one a and b ($roothaan, or
    // $rohf pairs that all agree); with $rohf the matrices A = factor (1 - a_kl), B = 1 - b_kl over
    // the open shells, square (nshls - 1) x (nshls - 1). The factor is 4.
    double alpha = 0.0, beta = 0.0;
    std::vector<double> a, b;
    std::vector<std::int64_t> irrep;   // per irrep
    std::vector<std::int64_t> orbital; // per MO
};
void allocate_rohfinf(rohfinf& r, std::int64_t size, std::int64_t nirrep, std::int64_t nmo);
} // namespace type_rohfinf

using type_rohfinf::rohfinf;

// nsets in: from the occupation reader; out: nshls. occ: nmo rows, ncol columns.
void rohfin(rohfinf& r, std::int64_t& nsets, double factor, const std::vector<std::int64_t>& nmos,
            const std::vector<std::string>& labels, const double* occ, std::int64_t ncol,
            std::string_view control, const mpiparam& mpinodes, std::ostream& out);

// Pair data of the open orbitals (packed: (k, l), k <= l, at l(l-1)/2 + k, from 1).
struct rohf_pairs {
    std::vector<std::int64_t> count;
    std::vector<double> a, b;
};
// One definition from line: 1 read, 0 empty line, -1 error, -2 unreadable a or b value.
std::int64_t jgetab(std::string& line, const std::vector<std::int64_t>& nmos,
                    const std::vector<std::string>& labels, const std::vector<std::int64_t>& open_per_irrep,
                    const std::vector<std::int64_t>& number, rohf_pairs& p, std::int64_t iprint,
                    std::ostream& out);
// Reduces the pair data to shells. open_per_irrep out: shells per irrep; number out: shell per MO.
void rohfcm(std::int64_t nopen, std::vector<std::int64_t>& open_per_irrep, std::vector<std::int64_t>& number,
            const std::vector<std::int64_t>& nmos, rohf_pairs& p, double& a1, double& b1, std::int64_t& nshls,
            std::int64_t& ierr, std::ostream& out);
std::int64_t nnofdg(std::int64_t nshls, const std::vector<std::int64_t>& nmos,
                    const std::vector<std::int64_t>& open_irrep, const std::vector<std::int64_t>& type);
std::int64_t irrind(std::string_view label, const std::vector<std::string>& labels);

// Whether Roothaan's functional of the record's couplings is the energy of the high-spin determinant of its
// orbitals: every open orbital holds one electron, two open orbitals couple with a = 1 and b = 2, and an
// orbital of a shell of its own with itself by 2 a - b = 0 (its only term). open_occ: per MO the
// occupation of its open shell (read only for the open orbitals of the record's shell codes); true for a
// run without open shells.
bool high_spin_couplings(const rohfinf& r, const double* open_occ, std::int64_t nmo);

} // namespace qx
